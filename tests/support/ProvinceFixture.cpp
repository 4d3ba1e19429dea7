/*
 * Builds an ordered tree of organizations from nothing but a count and writes it to D01. Level
 * sizes are fixed first, then the levels are filled from the top down, because a child's code
 * extends its parent's. A depth-first walk finally flattens the tree into code order. One
 * generator state, started at a constant, passes through the whole build by reference, so adding,
 * dropping or reordering a draw changes the names that follow.
 */
#include "ProvinceFixture.h"

#include "Database.h"

#include <QStringList>

#include <algorithm>
#include <array>

using namespace Qt::StringLiterals;

namespace TestSupport {

namespace {

constexpr char16_t kPlaceChars[] =
    u"青川河山平安东西南北江湖林泉石云丰源新兴华阳明光永宁长乐福寿金水桥庄湾岭塘坪溪口";

// Two different characters of the table, drawn by a small fixed generator.
QString place(quint64 &state)
{
    // std::size counts the literal's closing null, which must not be drawn.
    const quint64 n = std::size(kPlaceChars) - 1;
    // The multiplication wraps modulo 2^64 as intended. Both draws below use shifted-down bits,
    // since the low bits of such a generator repeat after short periods.
    state = state * 6364136223846793005ULL + 1442695040888963407ULL;
    const quint64 first = (state >> 33) % n;
    // The offset from first lies between 1 and n - 1, so the wrapped index can't come back to
    // first.
    const quint64 second = (first + 1 + (state >> 17) % (n - 1)) % n;
    return QString(QChar(kPlaceChars[first])) + QChar(kPlaceChars[second]);
}

QString nameOf(int level, qsizetype index, quint64 &state)
{
    static const char16_t *const tops[] = {u"中共江南省委员会", u"江南省直属机关工作委员会",
                                           u"中共江南省国有资产监督管理委员会委员会", u"江南省教育工作委员会",
                                           u"江南省非公有制经济组织和社会组织工作委员会"};
    static const char16_t *const towns[] = {u"镇党委", u"乡党委", u"街道党工委", u"公司党委"};
    static const char16_t *const branches[] = {u"村党支部", u"社区党支部", u"车间党支部", u"机关党支部"};
    switch (level) {
    case 0:
        return index < qsizetype(std::size(tops)) ? QString::fromUtf16(tops[index])
                                                  : u"江南省第%1工作委员会"_s.arg(index + 1);
    case 1:
        return u"中共"_s + place(state) + u"市委员会"_s;
    case 2:
        return u"中共"_s + place(state) + (index % 3 == 0 ? u"区委员会"_s : u"县委员会"_s);
    case 3:
        return place(state) + QString::fromUtf16(towns[index % 4]);
    default:
        return place(state) + QString::fromUtf16(branches[index % 4]);
    }
}

QString fourDigits(qsizetype v)
{
    // Pads but doesn't cut: 12 becomes 0012, while 10000 would keep five digits and break both the
    // fixed code length and the code order.
    return QString::number(v).rightJustified(4, u'0');
}

} // namespace

std::vector<Organization> provinceOrganizations(qsizetype n)
{
    // Level sizes as a province has them: a handful of committees, then each level about ten
    // times the one above; the branches take the rest.
    std::array<qsizetype, 5> sizes{};
    // n must be at least 1, because std::clamp needs a lower bound no greater than its upper one.
    // For 200000 the sizes come to 5, 71, 833 and 16666, leaving 182425 branches.
    sizes[0] = std::min<qsizetype>(5, n);
    sizes[1] = std::clamp<qsizetype>(n / 2800, 1, n);
    sizes[2] = std::clamp<qsizetype>(n / 240, 1, n);
    sizes[3] = std::clamp<qsizetype>(n / 12, 1, n);
    qsizetype left = n;
    for (int l = 0; l < 4; ++l) {
        // Small counts run out early: with n = 3 the top level takes all three and the other
        // levels get 0, so the total is still exactly n.
        sizes[std::size_t(l)] = std::min(sizes[std::size_t(l)], left);
        left -= sizes[std::size_t(l)];
    }
    sizes[4] = left;

    // Level by level, each item under the parent of its turn, so siblings spread evenly.
    quint64 state = 2013;
    std::array<std::vector<Organization>, 5> levels;
    // Children are kept as indices into the next level, which stay valid while that level's vector
    // grows.
    std::array<std::vector<std::vector<qsizetype>>, 5> children;
    for (int l = 0; l < 5; ++l) {
        auto &here = levels[std::size_t(l)];
        children[std::size_t(l)].resize(std::size_t(sizes[std::size_t(l)]));
        for (qsizetype i = 0; i < sizes[std::size_t(l)]; ++i) {
            Organization o;
            o.level = l;
            o.name = nameOf(l, i, state);
            if (l == 0) {
                o.code = u"001"_s + fourDigits(i + 1);
            } else {
                auto &above = levels[std::size_t(l - 1)];
                const qsizetype p = i % qsizetype(above.size());
                auto &siblings = children[std::size_t(l - 1)][std::size_t(p)];
                o.parent = above[std::size_t(p)].code;
                // The running number counts siblings, not the level: the second child of 0010001
                // is 00100010002.
                o.code = o.parent + fourDigits(qsizetype(siblings.size()) + 1);
                siblings.push_back(i);
            }
            here.push_back(std::move(o));
        }
        // A level is empty only once the count is used up, so the deeper ones would be empty too.
        if (here.empty())
            break;
    }

    // Depth first from the top: that is code order.
    std::vector<Organization> out;
    out.reserve(std::size_t(n));
    std::vector<std::pair<int, qsizetype>> stack;
    // Pushed last to first, here and for the children below, so that the stack gives back the
    // lowest code first.
    for (qsizetype i = qsizetype(levels[0].size()) - 1; i >= 0; --i)
        stack.emplace_back(0, i);
    while (!stack.empty()) {
        const auto [l, i] = stack.back();
        stack.pop_back();
        if (l + 1 < 5) {
            const auto &kids = children[std::size_t(l)][std::size_t(i)];
            for (auto k = kids.rbegin(); k != kids.rend(); ++k)
                stack.emplace_back(l + 1, *k);
        }
        out.push_back(levels[std::size_t(l)][std::size_t(i)]);
    }
    return out;
}

void fillD01(TConnection &c, const std::vector<Organization> &orgs)
{
    // Takes a copy because replace changes the string in place. An empty parent is written as ''
    // and not as NULL.
    const auto quote = [](QString v) -> QString { return u'\'' + v.replace(u'\'', u"''"_s) + u'\''; };
    c.beginTransaction();
    QStringList values;
    const auto flush = [&] {
        if (!values.isEmpty())
            c.execute(u"INSERT INTO D01 (D0107, D0101, D0127) VALUES "_s + values.join(u','));
        values.clear();
    };
    for (const Organization &o : orgs) {
        values << u'(' + quote(o.code) + u',' + quote(o.name) + u',' + quote(o.parent) + u')';
        if (values.size() == 500)
            flush();
    }
    // Writes the last rows short of 500; after an exact multiple the list is empty and nothing is
    // sent.
    flush();
    c.commit();
}

qsizetype provinceSize()
{
    // An unset or non-numeric variable reads as 0 and so, like a negative one, gives the default.
    const qsizetype fromEnv = qEnvironmentVariableIntValue("RC_PROVINCE_ORGS");
    return fromEnv > 0 ? fromEnv : 200000;
}

} // namespace TestSupport
