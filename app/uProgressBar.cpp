#include "uProgressBar.h"

#include <QApplication>
#include <QFrame>
#include <QLabel>
#include <QPainter>
#include <QScreen>

using namespace Qt::StringLiterals;

TGauge::TGauge(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"Gauge1"_s);
    QFont f(u"宋体"_s);
    f.setPixelSize(16);
    setFont(f);
}

int TGauge::clamped(int value) const
{
    // Written out rather than qBound: a caller may briefly give a maximum below the minimum.
    if (value > m_max)
        value = m_max;
    if (value < m_min)
        value = m_min;
    return value;
}

void TGauge::setMinimum(int minimum)
{
    m_min = minimum;
    m_progress = clamped(m_progress);
    update();
}

void TGauge::setMaximum(int maximum)
{
    m_max = maximum;
    m_progress = clamped(m_progress);
    update();
}

void TGauge::setProgress(int progress)
{
    m_progress = clamped(progress);
    update();
}

int TGauge::PercentDone() const
{
    const qint64 span = qint64(m_max) - m_min;
    if (span <= 0)
        return 0;
    return int(qint64(100) * (qint64(m_progress) - m_min) / span);
}

void TGauge::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QRect r = rect();
    p.fillRect(r, Qt::white);
    p.setPen(QColor(0x80, 0x80, 0x80));
    p.drawRect(r.adjusted(0, 0, -1, -1));
    const QRect inner = r.adjusted(1, 1, -1, -1);
    const int filled = inner.width() * PercentDone() / 100;
    const QRect bar(inner.left(), inner.top(), filled, inner.height());
    p.fillRect(bar, Qt::blue);

    // The percentage in blue over the empty part and in white over the bar, as a gauge does.
    const QString text = QString::number(PercentDone()) + u'%';
    p.setFont(font());
    p.setPen(Qt::blue);
    p.drawText(inner, Qt::AlignCenter, text);
    p.setClipRect(bar);
    p.setPen(Qt::white);
    p.drawText(inner, Qt::AlignCenter, text);
}

TFmProgressBar::TFmProgressBar(QWidget *owner)
    : QWidget(owner, Qt::Tool | Qt::FramelessWindowHint), m_owner(owner)
{
    setObjectName(u"FmProgressBar"_s);
    setAttribute(Qt::WA_ShowWithoutActivating);
    setFixedSize(401, 93);
    setAutoFillBackground(true);
    QPalette pal = palette();
    pal.setColor(QPalette::Window, QApplication::palette().color(QPalette::Button));
    setPalette(pal);
    QFont f(u"MS Sans Serif"_s);
    f.setPixelSize(11);
    setFont(f);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(u"Panel1"_s);
    Panel1->setFrameShape(QFrame::Box);
    Panel1->setLineWidth(1);
    Panel1->setGeometry(0, 0, 401, 93);
    Panel1->setContentsMargins(2, 2, 2, 2);

    LabInfo = new QLabel(Panel1);
    LabInfo->setObjectName(u"LabInfo"_s);
    LabInfo->setGeometry(16, 16, 369, 25);
    QFont lf(u"宋体"_s);
    lf.setPixelSize(13);
    LabInfo->setFont(lf);

    Gauge1 = new TGauge(Panel1);
    Gauge1->setGeometry(16, 51, 369, 23);
}

TFmProgressBar::~TFmProgressBar() = default;

void TFmProgressBar::showCentred()
{
    QRect area;
    if (m_owner && m_owner->isVisible())
        area = m_owner->frameGeometry();
    else if (QScreen *s = m_owner && m_owner->screen() ? m_owner->screen() : QGuiApplication::primaryScreen())
        area = s->availableGeometry();
    if (area.isValid())
        move(area.center() - QPoint(width() / 2, height() / 2));
    show();
}

void TFmProgressBar::setText(const QString &text)
{
    LabInfo->setText(text);
}

void TFmProgressBar::setRange(int minimum, int maximum)
{
    // Maximum first when it grows past the old one, so the minimum never passes it.
    Gauge1->setMaximum(qMax(maximum, Gauge1->Maximum()));
    Gauge1->setMinimum(minimum);
    Gauge1->setMaximum(maximum);
}

void TFmProgressBar::setMaximum(int maximum)
{
    Gauge1->setMaximum(maximum);
}

int TFmProgressBar::position() const
{
    return Gauge1->Progress();
}

void TFmProgressBar::setPosition(int position)
{
    Gauge1->setProgress(position);
}

void TFmProgressBar::processEvents()
{
    QCoreApplication::processEvents();
}

std::unique_ptr<ProgressSink> TFmProgressBarFactory::create()
{
    auto w = std::make_unique<TFmProgressBar>(m_owner.data());
    w->showCentred();
    return w;
}
