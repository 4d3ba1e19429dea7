#include "DemoRules.h"

#include "AppError.h"
#include "GbkCodec.h"

using namespace Qt::StringLiterals;

std::vector<DemoTemplate> DemoTemplates()
{
    static const char16_t *const names[] = {
        u"党员数量及变化情况",   u"党员的性别、民族和学历",
        u"党员的年龄",           u"党员的职业",
        u"发展党员情况",         u"党员减少情况",
        u"党员组织关系转接情况", u"党员受表彰和处分情况",
        u"流动党员情况",         u"入党申请人和积极分子情况",
        u"基层党委基本情况",     u"党总支和党支部情况",
        u"基层党组织书记情况",   u"党员教育培训情况",
        u"党组织换届选举情况",   u"党费收缴情况",
        u"党内表彰情况",         u"党员队伍结构",
        u"党组织设置情况",       u"补充资料",
    };
    std::vector<DemoTemplate> list;
    for (int i = 1; i <= 20; ++i)
        list.push_back(
            {u"1500%1"_s.arg(i * 100, 4, 10, QLatin1Char('0')), u"1500"_s, QString::fromUtf16(names[i - 1])});
    // Not spread over: the attached table does not end in 00, the others are of other types.
    list.push_back({u"15000701"_s, u"1500"_s, u"党员组织关系转接情况附表"_s});
    list.push_back({u"02000200"_s, u"0200"_s, u"党组织基本情况年报"_s});
    list.push_back({u"11001100"_s, u"1100"_s, u"党员信息采集表"_s});
    return list;
}

namespace {

struct RuleRow
{
    const char16_t *rptId;
    int checkId;
    const char16_t *checkType;
    std::vector<const char16_t *> formulas;
};

// The database's own rules. Within-table terms name the rule's own table (R..C..); terms of
// other tables carry the template (T........R..C..). Terms stay shorter than ten characters
// in the first form, as the term import tells the two forms apart by length.
const std::vector<RuleRow> &ruleRows()
{
    static const std::vector<RuleRow> rows = {
        {u"15000400", 1, u"3", {u"R1C1=R2C1+R3C1"}},
        {u"15000400", 2, u"3", {u"R19C2+R19C3+R19C4<=R19C1"}},
        {u"15000400", 3, u"4", {u"T15000400R19C1=T15001400R19C1"}},
        {u"15000400", 4, u"4", {u"T15000400R1C1=T15001500R1C1"}},
        // A rule of another check type: the import must leave it out.
        {u"15000400", 9, u"2", {u"R19C1<R19C2"}},
        {u"15000700", 1, u"3", {u"R1C1=R2C1+R3C1+R4C1+R5C1+R6C1+R7C1+R8C1+R9C1+R10C1+R11C1+R12C1"}},
        {u"15000700", 2, u"3", {u"R13C1<=R2C1+R3C1+R4C1", u"R13C2<=R5C1+R6C1+R7C1"}},
        {u"15000700", 3, u"3", {u"R13C3<=R8C1+R9C1+R10C1", u"R13C4<=R11C1", u"R13C5<=R12C1"}},
        {u"15000700", 4, u"4", {u"T15000700R1C1<=T15000400R19C1"}},
        {u"15000800", 1, u"3", {u"R4C1=R3C1+R2C1-R1C1"}},
        {u"15000800", 2, u"3", {u"R4C2=R3C2+(R2C2-R1C2)"}},
        {u"15000800", 3, u"3", {u"R3C5>=R1C5", u"R3C6>=R1C6"}},
        {u"15001400", 1, u"3", {u"R19C2+R19C3<=R19C1"}},
        {u"15001400", 2, u"3", {u"R19C7+R19C8+R19C9<=R19C1"}},
        {u"15001500", 1, u"3", {u"R1C7<=R1C1", u"R1C2<=R1C1"}},
        {u"15001500", 2, u"3", {u"R16C1<=R15C1", u"R16C2<=R15C2", u"R16C7<=R15C7"}},
        {u"15001500", 3, u"4", {u"T15001500R1C1>=T15001600R4C1+T15001700R4C1"}},
        {u"15001600", 1, u"3", {u"R4C5+R4C7<=R4C1", u"R16C5+R16C7<=R16C1", u"R19C5+R19C7<=R19C1"}},
        {u"15001600", 2, u"4", {u"T15001600R19C1=T15000400R19C1"}},
        {u"15001600", 3, u"4", {u"(T15001600R19C1-T15001600R19C5)>=T15001700R16C1"}},
        {u"15001700", 1, u"3", {u"R4C5+R4C7<=R4C1", u"R14C5+R14C7<=R14C1", u"R16C5+R16C7<=R16C1"}},
        {u"15001700", 2, u"3", {u"R14C1<=R4C1"}},
    };
    return rows;
}

int parseNumber(const QString &text, const QString &expression)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    if (!ok || n <= 0)
        throw AppError(u"公式 %1 中的单元格编号无效"_s.arg(expression));
    return n;
}

} // namespace

DemoFormula ParseDemoFormula(const QString &rptId, const QString &expression)
{
    DemoFormula f;
    f.rptId = rptId;
    f.expression = expression;
    qsizetype pos = -1;
    for (const QString &sign : {u"<="_s, u">="_s, u"<"_s, u">"_s, u"="_s}) {
        pos = expression.indexOf(sign);
        if (pos > 0) {
            f.relation = sign;
            break;
        }
    }
    if (f.relation.isEmpty())
        throw AppError(u"公式 %1 没有关系符号"_s.arg(expression));
    const QString sides[2] = {expression.left(pos), expression.mid(pos + f.relation.size())};
    for (int side = 0; side < 2; ++side) {
        // A term starts at a sign that follows a complete cell.
        QStringList chunks;
        QString current;
        for (const QChar c : sides[side]) {
            if ((c == u'+' || c == u'-') && current.contains(u'C')) {
                chunks << current;
                current.clear();
            }
            current += c;
        }
        if (!current.isEmpty())
            chunks << current;
        for (const QString &chunk : chunks) {
            DemoTerm t;
            t.text = chunk;
            t.side = side;
            t.op = chunk.startsWith(u'-') ? u"-"_s : chunk.startsWith(u'+') ? u"+"_s : QString();
            t.sign = t.op == u"-"_s ? -1 : 1;
            t.prefix = chunk.contains(u'(') ? u"("_s : QString();
            t.postfix = chunk.contains(u')') ? u")"_s : QString();
            QString cell = chunk;
            cell.remove(u'(').remove(u')').remove(u'+').remove(u'-');
            if (cell.startsWith(u'T')) {
                t.table = cell.mid(1, 8);
                cell = cell.mid(9);
            } else {
                t.table = rptId;
            }
            const qsizetype c = cell.indexOf(u'C');
            if (!cell.startsWith(u'R') || c < 2 || t.table.size() != 8)
                throw AppError(u"公式 %1 的项 %2 不是单元格"_s.arg(expression, chunk));
            t.row = parseNumber(cell.mid(1, c - 1), expression);
            t.col = parseNumber(cell.mid(c + 1), expression);
            f.terms.push_back(t);
        }
    }
    return f;
}

const std::vector<DemoFormula> &DemoRuleFormulas()
{
    static const std::vector<DemoFormula> list = [] {
        std::vector<DemoFormula> out;
        for (const RuleRow &r : ruleRows()) {
            int formulaId = 0;
            for (const char16_t *e : r.formulas) {
                DemoFormula f = ParseDemoFormula(QString::fromUtf16(r.rptId), QString::fromUtf16(e));
                f.checkId = r.checkId;
                f.formulaId = ++formulaId;
                f.checkType = QString::fromUtf16(r.checkType);
                out.push_back(std::move(f));
            }
        }
        return out;
    }();
    return list;
}

const std::vector<DemoFormula> &DemoPlanRelations()
{
    // checkRuler_14.xml: 第16表 A19 - E19 >= 第17表 A16, and 第15表 B16 <= B15.
    static const std::vector<DemoFormula> list = {
        ParseDemoFormula(u"15001600"_s, u"T15001600R19C1-T15001600R19C5>=T15001700R16C1"_s),
        ParseDemoFormula(u"15001500"_s, u"R16C2<=R15C2"_s),
    };
    return list;
}

namespace {

const char16_t kPlan11[] = uR"xml(<?xml version="1.0" encoding="UTF-8"?>
<!-- 不应为零的数据：应有数据而未填报的单元格 -->
<CheckPlan name="不应为零(应该有数据)" year="2013">
  <formula id="F11001" type="11" name="党员总数">
    <content>$D$T 第4表党员总数(A19)不应为零</content>
    <control in="" inrelate="" out1="" out2=""/>
    <item operator="4" expression="T15000400R19C1&gt;0">
      <element itype="0" rptId="15000400" rptDateB="20130101" rptDateE="20131231" row="19" col="1" balance="1"/>
    </item>
  </formula>
  <formula id="F11002" type="11" name="市级党委基层组织数">
    <content>$D 第16表A4为$V 市级党委应填报基层党组织数</content>
    <control in="1" inrelate="11" out1="" out2=""/>
    <item operator="4" expression="T15001600R4C1&gt;0">
      <element itype="0" rptId="15001600" rptDateB="20130101" rptDateE="20131231" row="4" col="1" balance="1"/>
    </item>
  </formula>
  <formula id="F11003" type="11" name="党组织换届">
    <content>$D$T 第15表A15(应换届党组织数)不应为零</content>
    <control in="" inrelate="" out1="00100020001" out2=""/>
    <item operator="4" expression="T15001500R15C1&gt;0">
      <element itype="0" rptId="15001500" rptDateB="20130101" rptDateE="20131231" row="15" col="1" balance="1"/>
    </item>
  </formula>
</CheckPlan>
)xml";

const char16_t kPlan12[] = uR"xml(<?xml version="1.0" encoding="UTF-8"?>
<CheckPlan name="不应有数据" year="2013">
  <!-- 没有 rptId：对所有 1500 类报表逐表检查 -->
  <formula id="F12001" type="12" name="备用行">
    <content>$D$T 本表第30行为备用行，不应有数据</content>
    <control in="" inrelate="" out1="" out2=""/>
    <item operator="2" expression="R30C1=0">
      <element itype="0" rptId="" rptDateB="20130101" rptDateE="20131231" row="30" col="1" balance="1"/>
    </item>
  </formula>
  <formula id="F12002" type="12" name="第8表D列">
    <content>$D 第8表D列合计为$V 本列不应填报</content>
    <control in="" inrelate="" out1="" out2=""/>
    <item operator="2" expression="T15000800R1C4+T15000800R2C4+T15000800R3C4+T15000800R4C4=0">
      <element itype="0" rptId="15000800" rptDateB="20130101" rptDateE="20131231" row="1" col="4" balance="1"/>
      <element itype="0" rptId="15000800" rptDateB="20130101" rptDateE="20131231" row="2" col="4" balance="1"/>
      <element itype="0" rptId="15000800" rptDateB="20130101" rptDateE="20131231" row="3" col="4" balance="1"/>
      <element itype="0" rptId="15000800" rptDateB="20130101" rptDateE="20131231" row="4" col="4" balance="1"/>
    </item>
  </formula>
</CheckPlan>
)xml";

// Written in GBK with its declaration, as the legacy files are.
const char16_t kPlan13[] = uR"xml(<?xml version="1.0" encoding="GBK"?>
<CheckPlan name="需报说明" year="2013">
  <formula id="F13001" type="13" name="党员增长">
    <content>$D 第4表党员总数比上年增长$V</content>
    <control in="" inrelate="" out1="" out2=""/>
    <item operator="1" expression="T15000400R19C1(2013)&lt;=T15000400R19C1(2012)">
      <element itype="0" rptId="15000400" rptDateB="20130101" rptDateE="20131231" row="19" col="1" balance="1"/>
      <element itype="1" rptId="15000400" rptDateB="20120101" rptDateE="20121231" row="19" col="1" balance="1"/>
    </item>
  </formula>
  <formula id="F13002" type="13" name="第17表E16">
    <Content>$D 第17表E16为$V 请报送说明</Content>
    <Control In="" InRelate="" Out1="" Out2=""/>
    <Item Operator="2" Expression="T15001700R16C5=0">
      <Element IType="0" RptId="15001700" RptDateB="20130101" RptDateE="20131231" Row="16" Col="5" Balance="1"/>
    </Item>
  </formula>
</CheckPlan>
)xml";

const char16_t kPlan14[] = uR"xml(<?xml version="1.0" encoding="UTF-8"?>
<CheckPlan name="校核未通过" year="2013">
  <formula id="F14001" type="14" name="第16表与第17表">
    <content>$D 第16表A19减E19为$V 应不小于第17表A16</content>
    <control in="" inrelate="" out1="" out2=""/>
    <item operator="3" expression="T15001600R19C1-T15001600R19C5&gt;=T15001700R16C1">
      <element itype="0" rptId="15001600" rptDateB="20130101" rptDateE="20131231" row="19" col="1" balance="1"/>
      <element itype="0" rptId="15001600" rptDateB="20130101" rptDateE="20131231" row="19" col="5" balance="-1"/>
      <element itype="1" rptId="15001700" rptDateB="20130101" rptDateE="20131231" row="16" col="1" balance="1"/>
    </item>
  </formula>
  <formula id="F14002" type="14" name="第15表B16（一个市）">
    <content>$D$T 第15表B16不应大于B15</content>
    <control in="00100010001" inrelate="2" out1="" out2=""/>
    <item operator="1" expression="T15001500R16C2&lt;=T15001500R15C2">
      <element itype="0" rptId="15001500" rptDateB="20130101" rptDateE="20131231" row="16" col="2" balance="1"/>
      <element itype="1" rptId="15001500" rptDateB="20130101" rptDateE="20131231" row="15" col="2" balance="1"/>
    </item>
  </formula>
</CheckPlan>
)xml";

QByteArray windowsLines(const QString &text)
{
    QString t = text;
    t.replace(u"\n"_s, u"\r\n"_s);
    return t.toUtf8();
}

} // namespace

std::vector<std::pair<QString, QByteArray>> DemoRuleFiles()
{
    QString gbkText = QString::fromUtf16(kPlan13);
    gbkText.replace(u"\n"_s, u"\r\n"_s);
    return {
        {u"checkRuler_11.xml"_s, windowsLines(QString::fromUtf16(kPlan11))},
        {u"checkRuler_12.xml"_s, windowsLines(QString::fromUtf16(kPlan12))},
        {u"checkRuler_13.xml"_s, Gbk::encode(gbkText)},
        {u"checkRuler_14.xml"_s, windowsLines(QString::fromUtf16(kPlan14))},
    };
}
