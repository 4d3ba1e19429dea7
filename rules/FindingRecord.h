#pragma once

#include "FindingDetail.h"
#include "FindingWriter.h"

#include <QString>
#include <optional>
#include <vector>

class TConnection;
class TQuery;

// One Finding as the program holds it after the check: its row of TMP_CONTENT, the facts the
// check wrote beside it into TMP_CONTENTDETAIL (the FindingDetail part, null texts where the
// check wrote none) and what the check result adds: the organization's name and superior from
// D01 and the standing against the last check. The Finding as written is FindingWriter::Finding;
// RecordOfWritten is the one conversion from it, ReadFindingRecords the one from the tables.
struct FindingRecord : FindingDetail
{
    QString id;          // TMP_CONTENT id: the Finding's row and its TMP_CONTENTDETAIL row
    QString rptId;       // RPTID, the report table's code
    QString table;       // RPTSCR, 表号
    QString description; // CONTENTSCR, 问题描述
    QString category;    // CONTENTTYPE, 类别
    QString reply;       // CONTENTREVERT, 回复情况
    // From D01 by orgCode; empty where unknown.
    QString orgName, parentCode, parentName;
    // Against the last check of the same scope: 新发现 or 仍存在 (已改正 for the corrected ones,
    // which are no Findings of this check); empty without a check history.
    QString status;

    // The rule in a few words: "15000700 规则12 公式3", "checkRuler_12.xml 公式“F3”",
    // "内置校核第13项"; empty for a Finding without facts.
    QString ruleText() const;
};

// The Findings of one register in the register's order (表号's code, 类别, 问题描述 as the
// database orders them), owned in one place that the sheet, the filter, the summary and the
// files written after a check all read. Whether the facts were kept (TMP_CONTENTDETAIL
// existed) goes with them: without them a Finding is known by its texts alone.
//
// Reached only through these members so that the way the records are kept can change
// without their readers. One thread at a time: filled in the check's thread, then handed over.
class FindingStore
{
public:
    FindingStore() = default;
    // Records from elsewhere than the tables (a check's writer, the history, a test).
    FindingStore(std::vector<FindingRecord> records, bool withDetail = true)
        : m_records(std::move(records)), m_withDetail(withDetail)
    {
    }

    size_t size() const { return m_records.size(); }
    bool empty() const { return m_records.empty(); }
    const FindingRecord &operator[](size_t i) const { return m_records[i]; }
    const FindingRecord &at(size_t i) const { return m_records.at(i); }
    auto begin() const { return m_records.cbegin(); }
    auto end() const { return m_records.cend(); }

    void reserve(size_t n) { m_records.reserve(n); }
    // Puts the records into a new order: order[i] is the index of the record to stand at i,
    // each index once.
    void reorder(const std::vector<quint32> &order);
    void append(FindingRecord record) { m_records.push_back(std::move(record)); }
    void clear() { m_records.clear(); }
    // The one field that changes after the check: a reply typed, imported or brought back.
    void setReply(size_t i, const QString &reply) { m_records[i].reply = reply; }
    void setStatus(size_t i, const QString &status) { m_records[i].status = status; }
    // Names from D01 for the record's organization.
    void setOrganization(size_t i, const QString &name, const QString &parentCode, const QString &parentName);

    bool withDetail() const { return m_withDetail; }
    void setWithDetail(bool withDetail) { m_withDetail = withDetail; }

private:
    std::vector<FindingRecord> m_records;
    bool m_withDetail = true;
};

// Reads every Finding of TMP_CONTENT with its TMP_CONTENTDETAIL row, in the register's order,
// into store (emptied first), streamed. A database kept from before the detail table existed
// gives the Findings without facts. On an error (AppError) the records read before it stay.
void ReadFindingRecords(TConnection &statistics, FindingStore &store);
// The same through a query of the caller's (the register's Datetocell reads through qry2).
void ReadFindingRecords(TQuery &query, FindingStore &store);
// The Findings of the same table and category as the Finding id (and, with facts, of its
// organization): the few that can share its history key; none when it is gone. Throws AppError.
void ReadFindingRecordsLike(TConnection &statistics, const QString &id, FindingStore &store);
// One Finding by its id, nullopt when TMP_CONTENT no longer holds it. Throws AppError.
std::optional<FindingRecord> ReadFindingRecord(TConnection &statistics, const QString &id);
// How many times ReadFindingRecords has read the Findings in this process: the tests' seam for
// "once per check".
qint64 FindingRecordReads();

// The record of a Finding as the writer was given it, under the id it was written with.
FindingRecord RecordOfWritten(const QString &id, const FindingWriter::Finding &finding);

// Puts the Findings a check wrote, held in the order written, into the register's order as
// the database of statistics orders TMP_CONTENT, and says whether the store holds exactly
// TMP_CONTENT's Findings. SQLite compares the texts as UTF-8 bytes (the columns' BINARY
// collation), which is the order of their code points, so the store is sorted here; a server
// orders by its own collation, so only the ids are read from it in its order. False (the store
// then unchanged) when the table holds other Findings than the store: read them instead.
// Throws AppError.
bool OrderAsRegister(TConnection &statistics, FindingStore &store);
// The order of SQLite's BINARY collation on two texts held as UTF-16: negative, zero or
// positive as a is before, equal to or after b.
int CompareAsUtf8(const QString &a, const QString &b);
