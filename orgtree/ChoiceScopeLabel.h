#pragma once

// The main window's line that says what the next check covers: "校核范围：全部单位", or
// "校核范围：3 个单位：中共甲市委员会、…" with as many whole names as the line's width holds.
// The tool tip lists the names in full (up to a screenful).
// Thread contract: user-interface thread only.

#include <QLabel>
#include <QStringList>

class TChoiceScopeLabel : public QLabel
{
    Q_OBJECT
public:
    explicit TChoiceScopeLabel(QWidget *parent = nullptr);

    // The names of the chosen organizations; empty means every organization.
    void setChoice(const QStringList &names);
    const QStringList &choice() const { return m_names; }

    // The line for the names within width pixels of the font.
    static QString scopeText(const QStringList &names, const QFontMetrics &metrics, int width);

    // However long the choice, the line never widens the window.
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent *event) override;

private:
    void refresh();

    QStringList m_names;
};
