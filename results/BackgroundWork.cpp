/*
 * Runs a command's work at once on the calling thread and passes any exception it raised to done
 * as a value.
 */
#include "BackgroundWork.h"

namespace {

// Stands in for the progress when nobody shows it.
class NoProgress : public ProgressSink
{
public:
    void setText(const QString &) override {}
    void setRange(int minimum, int maximum) override
    {
        m_min = minimum;
        m_max = maximum;
    }
    void setMaximum(int maximum) override { m_max = maximum; }
    int position() const override { return m_pos; }
    void setPosition(int position) override
    {
        // Clamped to the range: with 0 to 100, a position of 120 reads back as 100.
        m_pos = position > m_max ? m_max : (position < m_min ? m_min : position);
    }
    void processEvents() override {}

private:
    int m_min = 0, m_max = 100, m_pos = 0;
};

} // namespace

void InlineWork::run(const QString &, Work work, Done done)
{
    const std::atomic_bool never{false};
    std::exception_ptr error;
    {
        // The inner block destroys the sink before done runs, so done never reports while it still
        // exists.
        const std::unique_ptr<ProgressSink> shown = m_progress ? m_progress->create() : nullptr;
        NoProgress none;
        try {
            work(shown ? *shown : none, never);
        } catch (...) {
            error = std::current_exception();
        }
    }
    if (done)
        done(error);
}
