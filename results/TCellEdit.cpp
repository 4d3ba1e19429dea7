// The cell editor of TCell: a plain text editor laid over one cell of the editable column.
#include "TCell.h"

#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QScrollBar>

// Enter keeps, Esc drops, Shift+Enter or Alt+Enter breaks the line; leaving it keeps.
class CellEditor : public QPlainTextEdit
{
public:
    CellEditor(QWidget *parent, std::function<void(bool keep)> done)
        : QPlainTextEdit(parent), m_done(std::move(done))
    {
        setObjectName(QStringLiteral("CellEditor"));
        setFrameShape(QFrame::Box);
        setLineWrapMode(QPlainTextEdit::WidgetWidth);
        setTabChangesFocus(true);
    }
    void close(bool keep)
    {
        if (m_closed)
            return;
        m_closed = true;
        m_done(keep);
    }

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
        if (enter && !(event->modifiers() & (Qt::ShiftModifier | Qt::AltModifier))) {
            close(true);
            return;
        }
        if (enter) {
            insertPlainText(QStringLiteral("\n"));
            return;
        }
        if (event->key() == Qt::Key_Escape) {
            close(false);
            return;
        }
        QPlainTextEdit::keyPressEvent(event);
    }
    void focusOutEvent(QFocusEvent *event) override
    {
        QPlainTextEdit::focusOutEvent(event);
        // A popup (the editor's own context menu) takes the focus for a moment only.
        if (event->reason() != Qt::PopupFocusReason)
            close(true);
    }

private:
    std::function<void(bool)> m_done;
    bool m_closed = false;
};

void TCell::dropEditor()
{
    // Gone with the widget: nothing is emitted any more.
    CellEditor *editor = m_editor;
    m_editor = nullptr;
    delete editor;
}

void TCell::setEditableColumn(int column, std::function<bool(const QPoint &)> canEdit)
{
    finishEdit(false);
    m_editableColumn = column;
    m_canEdit = std::move(canEdit);
}

QWidget *TCell::cellEditor() const
{
    return m_editor;
}

bool TCell::editCell(const QPoint &cell)
{
    if (m_editableColumn < 1 || cell.x() != m_editableColumn || cell.y() <= m_headingRow ||
        cell.y() >= m_model.rows())
        return false;
    // The editor open elsewhere is kept first: canEdit may remember which row is edited.
    finishEdit(true);
    if (m_canEdit && !m_canEdit(cell))
        return false;
    setCurrentCell(cell);
    scrollToCell(cell);
    m_editing = cell;
    m_editor = new CellEditor(viewport(), [this](bool keep) {
        // Called from the editor's own event: it goes once that event has returned.
        CellEditor *editor = m_editor;
        if (!editor)
            return;
        const QPoint cell = m_editing;
        m_editor = nullptr;
        m_editing = {-1, -1};
        const QString text = editor->toPlainText();
        editor->hide();
        editor->deleteLater();
        setFocus();
        if (keep)
            Q_EMIT cellEdited(cell, text);
    });
    m_editor->setFont(m_model.cellFont(cell.x(), cell.y()));
    m_editor->setPlainText(m_model.text(cell.x(), cell.y()));
    m_editor->moveCursor(QTextCursor::End);
    placeEditor();
    m_editor->show();
    m_editor->setFocus();
    return true;
}

void TCell::finishEdit(bool keep)
{
    if (m_editor)
        m_editor->close(keep);
}

void TCell::placeEditor()
{
    if (!m_editor)
        return;
    if (m_seenGeneration != m_model.generation())
        sync();
    const QRectF r = cellRect(m_editing.x(), m_editing.y());
    // At least a few lines high, so that a reply has room to grow while it is typed.
    const double height = std::max(r.height(), 3.0 * QFontMetricsF(m_editor->font()).lineSpacing() + 8);
    m_editor->setGeometry(
        QRectF(formLeft() + r.x(), r.y() - verticalScrollBar()->value(), r.width(), height).toAlignedRect());
}
