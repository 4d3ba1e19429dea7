/*
 * Keeps a label's line fitted to its width. The label stores the whole list of names, and both
 * setChoice and each resize run refresh, which rebuilds the text and tool tip from that list, so
 * names dropped while narrow return when there is room.
 */
#include "ChoiceScopeLabel.h"

#include <QResizeEvent>

using namespace Qt::StringLiterals;

namespace {
constexpr int kToolTipNames = 40;
}

TChoiceScopeLabel::TChoiceScopeLabel(QWidget *parent) : QLabel(parent)
{
    setObjectName(u"lblScope"_s);
    setTextFormat(Qt::PlainText);
    setContentsMargins(6, 2, 6, 2);
    refresh();
}

void TChoiceScopeLabel::setChoice(const QStringList &names)
{
    m_names = names;
    refresh();
}

QString TChoiceScopeLabel::scopeText(const QStringList &names, const QFontMetrics &metrics, int width)
{
    if (names.isEmpty())
        return u"校核范围：全部单位"_s;
    const QString head = u"校核范围：%1 个单位："_s.arg(names.size());
    QString text = head + names.first();
    // Whole names while they fit, leaving room for "、…" when some stay out.
    for (qsizetype i = 1; i < names.size(); ++i) {
        const QString longer = text + u'、' + names.at(i);
        // With names A, B, C and room for two, i = 1 accepts "A、B" because "A、B、…" fits, and i = 2
        // fails without a tail. The first name is shown even when too wide.
        const QString tail = i + 1 < names.size() ? u"、…"_s : QString();
        if (metrics.horizontalAdvance(longer + tail) > width)
            return text + u"、…"_s;
        text = longer;
    }
    return text;
}

QSize TChoiceScopeLabel::minimumSizeHint() const
{
    return {0, QLabel::minimumSizeHint().height()};
}

void TChoiceScopeLabel::resizeEvent(QResizeEvent *event)
{
    QLabel::resizeEvent(event);
    refresh();
}

void TChoiceScopeLabel::refresh()
{
    const QMargins m = contentsMargins();
    setText(scopeText(m_names, fontMetrics(), width() - m.left() - m.right()));
    if (m_names.size() <= 1) {
        setToolTip(QString());
        return;
    }
    QStringList shown = m_names.mid(0, kToolTipNames);
    if (m_names.size() > kToolTipNames)
        shown << u"…"_s;
    setToolTip(shown.join(u'\n'));
}
