#pragma once

#include "SettingsLocation.h"

#include <functional>

// The window's start when no statistics.ini was found: it says where it looked and offers to
// write a demo into the user's settings folder with reportcheck-demo. The two steps are
// injectable so that tests answer the question and stand in for the tool.
struct DemoOffer
{
    // Yes or no to the question, which lists the folders looked in.
    std::function<bool(const QString &text)> ask;
    // Writes a demo into the folder; returns the reason of a failure, empty on success.
    std::function<QString(const QString &directory)> writeDemo;
};

// The location to start with: loc itself when it was found or the offer is declined or fails
// (the start-up message follows as before), else the user's folder holding the new demo.
SettingsLocation OfferDemoWhenMissing(const SettingsLocation &loc, const DemoOffer &offer);

// What the start-up failure adds to "由于数据库未启动，程序无法使用！": which statistics.ini was
// used (or where none was found) and what to do about it.
QString StartupFailureAdvice(const SettingsLocation &loc);

// Runs reportcheck-demo on directory: the given tool, else the one beside the program, else
// the one on PATH. Returns the reason of a failure, empty on success.
QString RunDemoTool(const QString &directory, const QString &tool = {});

// The window's arguments: --dir DIR (or --dir=DIR), --version, --help. Returns -1 to go on,
// or the exit status after printing the version, the usage or a usage error.
int ParseProgramArguments(const QStringList &arguments, QString &dir);
