#pragma once

#include "RegisterRows.h"

#include <QTimer>
#include <QWidget>
#include <optional>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class TCell;

// The bar above the register: search, 类别/表号/来源 choices with counts, the switch that hides
// the share advisories, "本单位及下级" and the count of rows shown. It owns the register's rows
// and refills its TCell from the rows shown; the counts follow each keystroke at once, the
// sheet shortly after the typing pauses (a province's register takes a moment to lay out).
// Clicking a heading of the register sorts by that column, again reverses. Beside the form the
// register shows the Findings' numbers and columns of the window only (单位代码, 上级单位 and,
// after a check compared with the history, 状态), which print and export leave out; their
// headings sort too. GUI thread only.
class TRegisterBar : public QWidget
{
    Q_OBJECT
public:
    TRegisterBar(TCell &cell, QWidget *parent = nullptr);

    // A new register: every part of the filter and the sort is reset. organizations (D01) give
    // names, parents and subtrees to the records that know their organization's code.
    void setRecords(std::vector<FindingRecord> records, const std::vector<Organization> &organizations,
                    bool refillSheet = true);
    // The same with rows built elsewhere (in a check's thread: a province's records take a
    // moment to index), their corrected Findings included.
    void setRows(RegisterRows rows, bool refillSheet = true);
    // The comparison with the last check: the Findings it no longer finds (已改正), listed by
    // the button beside the count. Call after setRecords (which empties them).
    void setCorrected(std::vector<FindingRecord> corrected);
    // No register (a check begins): the rows and the filter are emptied, the sheet is left alone.
    void clear();
    const RegisterRows &rows() const { return m_rows; }

    void setFilter(const RegisterFilter &filter);
    void sortBy(RegisterColumn column);
    // "本单位及下级" of the Finding shown in a sheet row; false when its code is unknown.
    bool filterSubtreeOfRow(int sheetRow);
    // The record shown in a sheet row, null for the title, heading and signature rows; valid
    // until the next call.
    const FindingRecord *recordAtRow(int sheetRow) const;
    // A reply stored for the Finding id: its record and, where it is shown, its 回复情况 cell
    // (with the row's height fitted) take it at once.
    void setReply(const QString &id, const QString &reply);
    // The same for many: id -> reply.
    void setReplies(const QHash<QString, QString> &replies);
    // Refills the sheet now when a refill is pending (tests, export and print).
    void flush();
    // Held still while work elsewhere reads the rows and the sheet (an export): the controls are
    // off, and neither filter nor sort changes them (a pending refill is done first). Replies
    // may still be set.
    void setLocked(bool locked);
    bool locked() const { return m_locked; }
    // The filter in words, empty when none is set.
    QString filterWords() const;
    // A further control at the bar's right end, before the count of rows shown.
    void addTool(QWidget *tool);

    QLineEdit *search = nullptr;
    QComboBox *category = nullptr;
    QComboBox *table = nullptr;
    QComboBox *source = nullptr;
    QComboBox *findingStatus = nullptr; // 状态: shown when the records carry one
    QCheckBox *hideShares = nullptr;
    QToolButton *byOrganization = nullptr;
    QLabel *subtree = nullptr;
    QToolButton *clearSubtree = nullptr;
    QLabel *status = nullptr;
    QToolButton *corrected = nullptr; // "已改正 N 条": opens their list
    // A word on the check history (e.g. that it could not be recorded); hidden when empty.
    QLabel *historyNote = nullptr;
    void setHistoryNote(const QString &text, const QString &detail);
    // Added to the register's title whenever it is refilled (kIncompleteNote for the register
    // of a check that did not complete); cleared by clear().
    void setTitleNote(const QString &note);
    // The list of the corrected Findings (also the button's action).
    void showCorrected();

Q_SIGNALS:
    // The rows shown, their order or the records changed (also the corrected ones, so that a
    // summary of rows().statusCounts() and rows().corrected() follows).
    void shownChanged();
    // New rows or a new filter: the counts and the rows shown changed (the sheet may follow
    // later, with shownChanged).
    void countsChanged();

private:
    QString m_titleNote;
    void fromControls();
    void showCounts();
    void resetFilter();
    void refill();
    void scheduleRefill();
    void updateAside();
    void refreshCorrectedList();
    std::optional<QString> asideText(int column, int sheetRow) const;

    TCell &m_cell;
    QWidget *m_end = nullptr; // the counts and notes at the bar's right end
    RegisterRows m_rows;
    mutable std::optional<FindingRecord> m_recordAt; // recordAtRow's answer
    QTimer m_refill;
    bool m_updating = false;
    bool m_locked = false;
    // Records in the sheet's Finding rows, as last filled: the aside columns follow the sheet,
    // also while a refill waits.
    std::vector<int> m_inSheet;
};
