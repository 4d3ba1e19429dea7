#pragma once

#include "Progress.h"

#include <QElapsedTimer>
#include <QPointer>
#include <QTimer>
#include <QWidget>
#include <functional>

class QFrame;
class QLabel;
class QPushButton;

// The gauge of the progress window: a horizontal bar with the percentage done as text.
// A progress outside [Minimum, Maximum] is stored as the nearest bound; the percentage is
// 100 * (Progress - Minimum) / (Maximum - Minimum) cut to a whole number, 0 for an empty range.
class TGauge : public QWidget
{
    Q_OBJECT
public:
    explicit TGauge(QWidget *parent = nullptr);

    int Minimum() const { return m_min; }
    int Maximum() const { return m_max; }
    int Progress() const { return m_progress; }
    void setMinimum(int minimum);
    void setMaximum(int maximum);
    void setProgress(int progress);
    int PercentDone() const;
    // While the progress stands still for longer than a second (one long statement), a
    // light band sweeps across the bar, so that the window never looks hung.
    void setSweeping(bool on);
    bool sweeping() const { return m_sweep.isActive(); }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int clamped(int value) const;
    int m_min = 0;
    int m_max = 100;
    int m_progress = 0;
    QTimer m_sweep;
    int m_sweepStep = 0;
};

// TFmProgressBar: the borderless window long operations show while they work. It has no
// logic of its own; callers set the text and move the gauge.
// Owned by the main window: a tool window above it, off the taskbar, never modal, kept at
// the centre of the main window when that moves or changes size; freed by whoever created
// it when the operation ends. UI thread only.
// A check's window (setCancellable) also shows the time since it opened, the Findings so far
// and 取消; the time moves every second whatever the check is doing.
class TFmProgressBar : public QWidget, public ProgressSink
{
    Q_OBJECT
public:
    explicit TFmProgressBar(QWidget *owner);
    ~TFmProgressBar() override;

    // Shows the window without making it modal, centred on its owner, or on the screen
    // while the owner is not yet visible (start-up).
    void showCentred();

    void setText(const QString &text) override;
    void setRange(int minimum, int maximum) override;
    void setMaximum(int maximum) override;
    int position() const override;
    void setPosition(int position) override;
    void processEvents() override;
    void setStage(const QString &stage) override;
    void setFindingCount(qint64 count) override;

    // Shows the time, the count and 取消, which calls onCancel once and then reads 正在取消….
    void setCancellable(std::function<void()> onCancel);
    // The elapsed time as shown: m:ss, or h:mm:ss past an hour.
    static QString elapsedText(qint64 ms);

    QFrame *Panel1 = nullptr;
    QLabel *LabInfo = nullptr;
    TGauge *Gauge1 = nullptr;
    QLabel *LabTime = nullptr;
    QLabel *LabCount = nullptr;
    QPushButton *btnCancel = nullptr;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    void centre();
    void tick();
    QPointer<QWidget> m_owner;
    std::function<void()> m_onCancel;
    QElapsedTimer m_elapsed;
    QElapsedTimer m_sinceMove;
    QTimer m_clock;
};

// Hands out one progress window per operation, shown at once: a child of the given window,
// and freed when the operation drops its sink or with the owner, whichever comes first.
class TFmProgressBarFactory : public ProgressFactory
{
public:
    explicit TFmProgressBarFactory(QWidget *owner) : m_owner(owner) {}
    std::unique_ptr<ProgressSink> create() override;
    // The window behind a sink of create() (null for another sink, or once the owner took the
    // window along), for what only the window offers, such as setCancellable.
    static TFmProgressBar *windowOf(ProgressSink *sink);

private:
    QPointer<QWidget> m_owner;
};
