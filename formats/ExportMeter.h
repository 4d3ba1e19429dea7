#pragma once

#include "AppError.h"

#include <atomic>

class ProgressSink;

// Raised inside an export whose stop was asked for; the export then leaves no file under the
// chosen name (and an existing file as it was).
class ExportCancelled : public AppError
{
public:
    ExportCancelled();
};

// How far one export is, for a progress gauge, and where it stops when asked to. The work is
// counted in units of about one cell's cost in the cheapest step (building the layout); each
// step adds its cells times what one costs there, so the gauge moves evenly over the whole.
// The stop is looked at each time the gauge moves (every thousandth of the work) and by
// checkCancel(). Both the sink and the flag may be null. Used on the exporting thread only.
class ExportMeter
{
public:
    ExportMeter(ProgressSink *sink, const std::atomic_bool *cancel);

    // The work still ahead from now on (replaces the earlier estimate).
    void expect(double remaining);
    // What one unit of add() costs in the step that follows (1: a cell laid out).
    void setUnitCost(double cost) { m_unitCost = cost; }
    void add(double units)
    {
        m_done += units * m_unitCost;
        if (m_done >= m_next)
            moved();
    }
    // Throws ExportCancelled once the stop was asked for.
    void checkCancel() const;
    // All done but the last, instant step: the gauge full.
    void finish();

    static constexpr int kGaugeMaximum = 1000;

private:
    void moved();
    ProgressSink *m_sink;
    const std::atomic_bool *m_cancel;
    double m_done = 0, m_total = 0, m_next = 0, m_unitCost = 1;
    int m_shown = -1;
};
