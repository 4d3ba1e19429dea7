#pragma once

#include <QString>
#include <memory>

// What long operations report to: the progress window, the batch tool's terminal bar, or a
// test recorder. The gauge stores a position outside its range as the nearest bound.
class ProgressSink
{
public:
    virtual ~ProgressSink() = default;
    virtual void setText(const QString &text) = 0;
    virtual void setRange(int minimum, int maximum) = 0;
    virtual void setMaximum(int maximum) = 0;
    virtual int position() const = 0;
    virtual void setPosition(int position) = 0;
    // Let pending window messages run (nothing for non-GUI sinks).
    virtual void processEvents() = 0;

    // The check's stage (准备规则, 读取报表数据, 校核规则, 内置校核, 写入问题, 生成登记表) and the
    // number of Findings so far; sinks that show neither keep these defaults.
    virtual void setStage(const QString &stage) { setText(stage); }
    virtual void setFindingCount(qint64 count) { (void)count; }

    // The common step: position plus n, then let messages run.
    void advance(int n)
    {
        setPosition(position() + n);
        processEvents();
    }
};

// Creates one progress window per operation; destroying the sink frees the window.
class ProgressFactory
{
public:
    virtual ~ProgressFactory() = default;
    virtual std::unique_ptr<ProgressSink> create() = 0;
};
