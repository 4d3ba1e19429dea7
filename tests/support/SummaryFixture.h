#pragma once

// A small register over a D01 of two tops, a subtree, an organization outside every scope and
// a loop of superiors, for the summary's tests.
#include "RegisterRows.h"

namespace SummaryFixture {

using namespace Qt::StringLiterals;

// P 省委 ─ A 甲市委 ─ A1 甲一县委 ─ A1x 甲一支部
//                   └ A2 甲二县委
//        └ B 乙市委
// Q 直属工委 ─ Q1 工委支部
// L1 and L2 name each other as superior.
inline std::vector<Organization> orgs()
{
    return {{u"P"_s, u"省委"_s, QString()},     {u"A"_s, u"甲市委"_s, u"P"_s},
            {u"A1"_s, u"甲一县委"_s, u"A"_s},   {u"A1x"_s, u"甲一支部"_s, u"A1"_s},
            {u"A2"_s, u"甲二县委"_s, u"A"_s},   {u"B"_s, u"乙市委"_s, u"P"_s},
            {u"Q"_s, u"直属工委"_s, QString()}, {u"Q1"_s, u"工委支部"_s, u"Q"_s},
            {u"L1"_s, u"环一"_s, u"L2"_s},      {u"L2"_s, u"环二"_s, u"L1"_s}};
}

inline FindingRecord rec(const QString &id, const QString &org, const QString &table, const QString &cat)
{
    FindingRecord r;
    r.id = id;
    r.orgCode = org;
    r.table = table;
    r.rptId = table;
    r.category = cat;
    r.description = org + u" 的问题"_s;
    r.source = cat == u"比重大的要审核"_s ? u"内置校核"_s : u"规则表"_s;
    return r;
}

// One Finding per organization, P twice, one without organization; in the register's order.
inline std::vector<FindingRecord> records()
{
    return {rec(u"1"_s, u"A1x"_s, u"第4表"_s, u"逻辑错误"_s),
            rec(u"2"_s, u"P"_s, u"第4表"_s, u"逻辑错误"_s),
            rec(u"3"_s, u"A1"_s, u"第4表"_s, u"比重大的要审核"_s),
            rec(u"4"_s, u"A2"_s, u"第7表"_s, u"逻辑错误"_s),
            rec(u"5"_s, u"B"_s, u"第7表"_s, u"提示"_s),
            rec(u"6"_s, u"Q1"_s, u"第7表"_s, u"提示"_s),
            rec(u"7"_s, u"A"_s, u"第8表"_s, u"比重大的要审核"_s),
            rec(u"8"_s, u"L1"_s, u"第8表"_s, u"提示"_s),
            rec(u"9"_s, QString(), u"第8表"_s, u"提示"_s),
            rec(u"10"_s, u"P"_s, u"第8表"_s, u"提示"_s)};
}

} // namespace SummaryFixture
