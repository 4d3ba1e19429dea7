#pragma once

#include "RegisterRows.h"

#include <QDialog>
#include <vector>

class QLabel;
class QTableWidget;

// The Findings of the last check that this one no longer finds (已改正): a list beside the
// register, not modal, so the clerk can keep it open while working through the rows. Shows
// 表号, 问题描述, 类别 and 单位代码; 复制 puts them on the clipboard as tab-separated lines.
// GUI thread only.
class TCorrectedList : public QDialog
{
    Q_OBJECT
public:
    explicit TCorrectedList(QWidget *parent = nullptr);
    void setFindings(const std::vector<FindingRecord> &corrected);
    // The list as tab-separated lines, headings first.
    QString text() const;

    QLabel *summary = nullptr;
    QTableWidget *table = nullptr;
};

// Opens the list (or brings the one already open to the front with these Findings).
TCorrectedList *ShowCorrectedList(QWidget *parent, const std::vector<FindingRecord> &corrected);
