/*
 * Maps the work done onto a gauge of 0 to 1000 and throws ExportCancelled from moved(), which
 * add() reaches once m_next is passed and expect() calls directly.
 */
#include "ExportMeter.h"

#include "Progress.h"

#include <algorithm>

using namespace Qt::StringLiterals;

ExportCancelled::ExportCancelled() : AppError(u"导出已取消，没有写出文件"_s) {}

ExportMeter::ExportMeter(ProgressSink *sink, const std::atomic_bool *cancel) : m_sink(sink), m_cancel(cancel)
{
    if (m_sink) {
        m_sink->setRange(0, kGaugeMaximum);
        m_sink->setPosition(0);
        m_shown = 0;
    }
}

void ExportMeter::expect(double remaining)
{
    m_total = m_done + std::max(0.0, remaining);
    moved();
}

void ExportMeter::checkCancel() const
{
    if (m_cancel && m_cancel->load(std::memory_order_relaxed))
        throw ExportCancelled();
}

void ExportMeter::moved()
{
    checkCancel();
    // A total of 50,000 units gives steps of 50; a small total is held at one unit. m_next is set
    // before the return below, so the cancel flag is polled at this pace without a sink too.
    const double step = std::max(1.0, m_total / kGaugeMaximum);
    m_next = m_done + step;
    if (!m_sink || m_total <= 0)
        return;
    // The estimate of what is left may shrink once the layout is known: the gauge never goes back.
    const int at = int(std::min<double>(kGaugeMaximum, kGaugeMaximum * m_done / m_total));
    if (at <= m_shown)
        return;
    m_shown = at;
    m_sink->setPosition(at);
}

void ExportMeter::finish()
{
    if (m_sink && m_shown < kGaugeMaximum) {
        m_shown = kGaugeMaximum;
        m_sink->setPosition(kGaugeMaximum);
    }
}
