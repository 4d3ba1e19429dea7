/*
 * Draws the progress window and feeds it from the running operation. The factory hands the
 * operation a sink, which passes text, range, position and count on to the window, and the window
 * hands them to its labels and gauge. setCancellable starts a 250 ms clock whose tick refreshes
 * the elapsed time and lets the gauge sweep once nothing has moved for a second; without that call
 * the clock stays off. Timers and clicks need the event loop, so long work on the UI thread has to
 * call processEvents.
 */
#include "uProgressBar.h"
#include "NumberText.h"

#include <QApplication>
#include <QEvent>
#include <QFrame>
#include <QLabel>
#include <QLinearGradient>
#include <QPainter>
#include <QPointer>
#include <QPushButton>
#include <QScreen>

using namespace Qt::StringLiterals;

TGauge::TGauge(QWidget *parent) : QWidget(parent)
{
    setObjectName(u"Gauge1"_s);
    QFont f(u"宋体"_s);
    f.setPixelSize(16);
    setFont(f);
    m_sweep.setInterval(40);
    connect(&m_sweep, &QTimer::timeout, this, [this] {
        ++m_sweepStep;
        update();
    });
}

// tick calls this four times a second; the early return keeps a running sweep timer from being
// restarted. The step count survives a stop, so the next sweep goes on from where the band was.
void TGauge::setSweeping(bool on)
{
    if (on == m_sweep.isActive())
        return;
    if (on)
        m_sweep.start();
    else
        m_sweep.stop();
    // Needed when stopping: no further timeout comes to paint the band away.
    update();
}

int TGauge::clamped(int value) const
{
    // Written out rather than qBound: a caller may briefly give a maximum below the minimum.
    if (value > m_max)
        value = m_max;
    // Tested last, so the minimum wins in an inverted range: with minimum 50 and maximum 10, every
    // value becomes 50.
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
    // Narrowing the range loses progress for good: 80 under a maximum of 50 becomes 50 and stays
    // 50 when the maximum returns to 100.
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
    // 64-bit, since the span of two ints and the product with 100 can both pass the int range. An
    // empty or inverted range stops before the division. With range 0 to 3 and progress 2, 200 / 3
    // gives 66.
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
    // A one-pixel pen draws the right and bottom edges one pixel outside the rectangle, hence the
    // reduction.
    p.drawRect(r.adjusted(0, 0, -1, -1));
    const QRect inner = r.adjusted(1, 1, -1, -1);
    // Uses the cut percentage, so bar and text agree and the bar moves in whole percents: 367
    // pixels at 66% fill 242.
    const int filled = inner.width() * PercentDone() / 100;
    const QRect bar(inner.left(), inner.top(), filled, inner.height());
    p.fillRect(bar, Qt::blue);
    if (m_sweep.isActive()) {
        // A soft band, one sixth of the bar wide, crossing it in about two seconds.
        const int band = qMax(20, inner.width() / 6);
        const int travel = inner.width() + band;
        // Each 50 steps carry the band from just left of the bar to its right end. At width 367
        // the band is 61 and the travel 428, so step 25 puts x 153 pixels past the left edge.
        const int x = inner.left() - band + (m_sweepStep * travel / 50) % travel;
        QLinearGradient g(x, 0, x + band, 0);
        g.setColorAt(0, QColor(120, 160, 255, 0));
        g.setColorAt(0.5, QColor(120, 160, 255, 150));
        g.setColorAt(1, QColor(120, 160, 255, 0));
        p.fillRect(QRect(x, inner.top(), band, inner.height()).intersected(inner), g);
    }

    // The percentage in blue over the empty part and in white over the bar, as a gauge does.
    const QString text = QString::number(PercentDone()) + u'%';
    p.setFont(font());
    p.setPen(Qt::blue);
    p.drawText(inner, Qt::AlignCenter, text);
    // The same text again, clipped to the bar, so a digit lying across the bar's end is part
    // white, part blue.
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

// Call once per window: each call builds new labels and a new button.
void TFmProgressBar::setCancellable(std::function<void()> onCancel)
{
    m_onCancel = std::move(onCancel);
    setFixedSize(401, 135);
    Panel1->setGeometry(0, 0, 401, 135);
    LabInfo->setGeometry(16, 12, 369, 25);
    Gauge1->setGeometry(16, 43, 369, 23);
    QFont lf(u"宋体"_s);
    lf.setPixelSize(13);
    LabTime = new QLabel(Panel1);
    LabTime->setObjectName(u"LabTime"_s);
    LabTime->setFont(lf);
    LabTime->setGeometry(16, 74, 180, 20);
    LabCount = new QLabel(Panel1);
    LabCount->setObjectName(u"LabCount"_s);
    LabCount->setFont(lf);
    LabCount->setGeometry(196, 74, 189, 20);
    LabCount->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    btnCancel = new QPushButton(u"取消"_s, Panel1);
    btnCancel->setObjectName(u"btnCancel"_s);
    btnCancel->setFont(lf);
    btnCancel->setGeometry(310, 100, 75, 25);
    connect(btnCancel, &QPushButton::clicked, this, [this] {
        // Disabled before the callback runs, so a second click cannot call it again.
        btnCancel->setEnabled(false);
        btnCancel->setText(u"正在取消…"_s);
        if (m_onCancel)
            m_onCancel();
    });
    // The window is already shown: children added to it now are hidden until shown.
    for (QWidget *w : {static_cast<QWidget *>(LabTime), static_cast<QWidget *>(LabCount),
                       static_cast<QWidget *>(btnCancel)})
        w->show();
    setFindingCount(0);
    // Both clocks must run before tick reads them; the direct call to tick fills in the time
    // without waiting for the first timeout.
    m_elapsed.start();
    m_sinceMove.start();
    tick();
    m_clock.setInterval(250);
    connect(&m_clock, &QTimer::timeout, this, &TFmProgressBar::tick);
    m_clock.start();
    // The window has grown from 93 to 135 pixels in height, so its old place is no longer central.
    centre();
}

QString TFmProgressBar::elapsedText(qint64 ms)
{
    // Part seconds are dropped: 65000 ms reads 1:05 and 3725000 ms reads 1:02:05.
    const qint64 s = ms / 1000;
    if (s >= 3600)
        return u"%1:%2:%3"_s.arg(s / 3600)
            .arg(s / 60 % 60, 2, 10, QChar(u'0'))
            .arg(s % 60, 2, 10, QChar(u'0'));
    return u"%1:%2"_s.arg(s / 60).arg(s % 60, 2, 10, QChar(u'0'));
}

void TFmProgressBar::tick()
{
    if (LabTime)
        LabTime->setText(u"已用时间 "_s + elapsedText(m_elapsed.elapsed()));
    Gauge1->setSweeping(m_sinceMove.isValid() && m_sinceMove.elapsed() > 1000);
}

void TFmProgressBar::setStage(const QString &stage)
{
    // Only a changed text counts as a move; repeating the stage leaves the sweep alone. After a
    // change, the next tick ends the sweep.
    if (LabInfo->text() != stage)
        m_sinceMove.restart();
    setText(stage);
}

void TFmProgressBar::setFindingCount(qint64 count)
{
    if (LabCount)
        LabCount->setText(u"已查出问题 "_s + GroupedCount(count) + u" 条"_s);
}

void TFmProgressBar::centre()
{
    QRect area;
    if (m_owner && m_owner->isVisible())
        area = m_owner->frameGeometry();
    else if (QScreen *s = m_owner && m_owner->screen() ? m_owner->screen() : QGuiApplication::primaryScreen())
        area = s->availableGeometry();
    // Without a visible owner or a screen the area stays invalid and the window is left where it
    // is.
    if (area.isValid())
        move(area.center() - QPoint(width() / 2, height() / 2));
}

void TFmProgressBar::showCentred()
{
    // Placed before it is shown, so that it does not appear elsewhere and jump.
    centre();
    if (m_owner)
        m_owner->installEventFilter(this);
    show();
}

bool TFmProgressBar::eventFilter(QObject *watched, QEvent *event)
{
    // A tool window keeps its place on the screen; this one goes where the main window goes.
    if (watched == m_owner && (event->type() == QEvent::Move || event->type() == QEvent::Resize ||
                               event->type() == QEvent::Show || event->type() == QEvent::WindowStateChange))
        centre();
    // The event is only watched; the owner still handles it.
    return QWidget::eventFilter(watched, event);
}

void TFmProgressBar::setText(const QString &text)
{
    LabInfo->setText(text);
}

void TFmProgressBar::setRange(int minimum, int maximum)
{
    // Maximum first when it grows past the old one, so the minimum never passes it.
    Gauge1->setMaximum(qMax(maximum, Gauge1->Maximum()));
    // Progress is kept where it fits, not reset: going from 0–100 at 40 to 200–300 leaves 200, and
    // to 0–10 leaves 10.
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
    const int before = Gauge1->Progress();
    Gauge1->setProgress(position);
    // Compared after clamping, so a position beyond the maximum is no move once the gauge is full.
    // A real move ends the sweep at once instead of at the next tick.
    if (Gauge1->Progress() != before && m_sinceMove.isValid()) {
        m_sinceMove.restart();
        Gauge1->setSweeping(false);
    }
}

void TFmProgressBar::processEvents()
{
    QCoreApplication::processEvents();
}

namespace {

// The operation's hold on its progress window. The window is also a child of its owner, so
// it goes with the owner even while an operation still reports to it; the sink then passes
// nothing on and has nothing left to delete.
class ProgressWindowSink : public ProgressSink
{
public:
    explicit ProgressWindowSink(TFmProgressBar *window) : m_window(window) {}
    ~ProgressWindowSink() override { delete m_window.data(); }
    void setText(const QString &text) override
    {
        if (m_window)
            m_window->setText(text);
    }
    void setRange(int minimum, int maximum) override
    {
        if (m_window)
            m_window->setRange(minimum, maximum);
    }
    void setMaximum(int maximum) override
    {
        if (m_window)
            m_window->setMaximum(maximum);
    }
    int position() const override { return m_window ? m_window->position() : 0; }
    void setPosition(int position) override
    {
        if (m_window)
            m_window->setPosition(position);
    }
    // Goes to the application directly, so events are still handled after the window is gone. The
    // cancel callback can run inside this call.
    void processEvents() override { QCoreApplication::processEvents(); }
    void setStage(const QString &stage) override
    {
        if (m_window)
            m_window->setStage(stage);
    }
    void setFindingCount(qint64 count) override
    {
        if (m_window)
            m_window->setFindingCount(count);
    }
    TFmProgressBar *window() const { return m_window.data(); }

private:
    QPointer<TFmProgressBar> m_window;
};

} // namespace

std::unique_ptr<ProgressSink> TFmProgressBarFactory::create()
{
    auto *w = new TFmProgressBar(m_owner.data());
    // The sink takes the window before it is shown, so an exception from there on still frees it.
    auto sink = std::make_unique<ProgressWindowSink>(w);
    w->showCentred();
    return sink;
}

TFmProgressBar *TFmProgressBarFactory::windowOf(ProgressSink *sink)
{
    // Gives null for a null sink too, and for a TFmProgressBar passed directly, which is a
    // ProgressSink but not this wrapper.
    const auto *ours = dynamic_cast<const ProgressWindowSink *>(sink);
    return ours ? ours->window() : nullptr;
}
