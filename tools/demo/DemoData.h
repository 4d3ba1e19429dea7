#pragma once

#include <QString>
#include <QStringList>
#include <functional>

// Writes the demo of reportcheck-demo: an SQLite statistics database, the rule files and a
// GBK statistics.ini that points at the database. The same options give the same files.

struct DemoOptions
{
    QString directory;
    int organizations = 600;
    quint64 seed = 2013;
    // About 24 Findings per organization, as a province's first check of the year finds,
    // instead of a few: most organizations break many rules. For the benchmarks.
    bool manyFindings = false;
};

inline constexpr int kDemoMinOrganizations = 20;
inline constexpr int kDemoMaxOrganizations = 5000000;

struct DemoSummary
{
    qint64 organizations = 0;
    int levels = 0;
    qint64 withoutReports = 0;
    qint64 reports = 0;
    qint64 reports2012 = 0;
    qint64 cells = 0;
    int rules = 0;
    int formulas = 0;
    int terms = 0;
    int planFormulas = 0;
};

// The files the demo consists of, relative to its directory.
QStringList DemoOutputFiles();

// step: a short text of what runs; percent 0..100 of that step.
using DemoProgress = std::function<void(const QString &step, int percent)>;

// Writes all files into options.directory, which must exist and be writable; existing files
// are replaced. The database is built under a temporary name and renamed at the end, so a
// failed run leaves no half-written demo.db. Throws AppError with the file and the reason.
DemoSummary WriteDemo(const DemoOptions &options, const DemoProgress &progress = {});
