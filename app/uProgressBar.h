#pragma once

#include "Progress.h"

#include <QPointer>
#include <QWidget>

class QFrame;
class QLabel;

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

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    int clamped(int value) const;
    int m_min = 0;
    int m_max = 100;
    int m_progress = 0;
};

// TFmProgressBar: the borderless window long operations show while they work. It has no
// logic of its own; callers set the text and move the gauge and let messages run.
// Owned by the main window (a tool window above it, off the taskbar, never modal); freed by whoever
// created it when the operation ends. UI thread only.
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

    QFrame *Panel1 = nullptr;
    QLabel *LabInfo = nullptr;
    TGauge *Gauge1 = nullptr;

private:
    QPointer<QWidget> m_owner;
};

// Hands out one progress window per operation, owned by the given window and shown at once.
class TFmProgressBarFactory : public ProgressFactory
{
public:
    explicit TFmProgressBarFactory(QWidget *owner) : m_owner(owner) {}
    std::unique_ptr<ProgressSink> create() override;

private:
    QPointer<QWidget> m_owner;
};
