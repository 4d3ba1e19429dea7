#pragma once

#include "RegisterRows.h"

#include <QTimer>
#include <QWidget>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QToolButton;
class TCell;

// The bar above the register: search, 类别/表号/来源 choices with counts, the switch that hides
// the share advisories, "本单位及下级" and the count of rows shown. It owns the register's rows
// and refills its TCell from the rows shown; the counts follow each keystroke at once, the
// sheet shortly after the typing pauses (a province's register takes a moment to lay out).
// Clicking a heading of the register sorts by that column, again reverses. GUI thread only.
class TRegisterBar : public QWidget
{
    Q_OBJECT
public:
    TRegisterBar(TCell &cell, QWidget *parent = nullptr);

    // A new register: every part of the filter and the sort is reset. organizations (D01) give
    // names, parents and subtrees to the records that know their organization's code.
    void setRecords(std::vector<RegisterRecord> records,
                    const std::vector<RegisterOrganization> &organizations, bool refillSheet = true);
    // No register (a check begins): the rows and the filter are emptied, the sheet is left alone.
    void clear();
    const RegisterRows &rows() const { return m_rows; }

    void setFilter(const RegisterFilter &filter);
    void sortBy(RegisterColumn column);
    // "本单位及下级" of the Finding shown in a sheet row; false when its code is unknown.
    bool filterSubtreeOfRow(int sheetRow);
    // The record shown in a sheet row, null for the title, heading and signature rows.
    const RegisterRecord *recordAtRow(int sheetRow) const;
    // Refills the sheet now when a refill is pending (tests, export and print).
    void flush();
    // The filter in words, empty when none is set.
    QString filterWords() const;

    QLineEdit *search = nullptr;
    QComboBox *category = nullptr;
    QComboBox *table = nullptr;
    QComboBox *source = nullptr;
    QCheckBox *hideShares = nullptr;
    QToolButton *byOrganization = nullptr;
    QLabel *subtree = nullptr;
    QToolButton *clearSubtree = nullptr;
    QLabel *status = nullptr;

Q_SIGNALS:
    void shownChanged();

private:
    void fromControls();
    void showCounts();
    void resetFilter();
    void refill();
    void scheduleRefill();

    TCell &m_cell;
    RegisterRows m_rows;
    QTimer m_refill;
    bool m_updating = false;
};
