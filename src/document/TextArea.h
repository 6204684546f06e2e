#pragma once

#include "document/DocumentModel.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>

#include <functional>
#include <utility>

// The editing widget itself. It gives the window's shortcut keys (Ctrl+Z, Ctrl+C …)
// back to the window's menu, and takes typed, pasted and dropped text through its
// document's model, so that every break keeps its own line end.
class TextArea : public QPlainTextEdit {
    Q_OBJECT
public:
    explicit TextArea(QWidget* parent = nullptr);

    // The document's default tab stops: every 720 twips, half an inch at the window's
    // resolution (48 pixels at 96 dots per inch).
    static constexpr double kDefaultTabTwips = 720;
    // The resolution Qt's text layout measures in; it scales to the device's own.
    static constexpr double kLayoutDpi = 96;

    // Shows doc (made elsewhere, now owned here) in place of the current document;
    // lineEnd is the document's own line end.
    void adopt(QTextDocument* doc, const QString& lineEnd);
    const DocumentModel& model() const { return m_model; }
    void setLineEnd(const QString& lineEnd) { m_model = DocumentModel(document(), lineEnd); }

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;
    void dropEvent(QDropEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    // The document positions a key press may edit between, or (-1, -1).
    std::pair<int, int> editedBy(const QKeyEvent* e) const;
    // Runs edit on a copy of the widget's cursor, where it changes the text between
    // from and to, after giving the lines of packed blocks there blocks of their own, as
    // one undo step with it; false (and edit not run) when there is nothing to unpack.
    bool editUnpacked(int from, int to, const std::function<void(QTextCursor&)>& edit);
    // What typing, Tab, Enter, Backspace or Delete does at c.
    void typeKey(const QKeyEvent* e, QTextCursor& c) const;
    bool handleLineKeys(QKeyEvent* e);
    bool handleWordKeys(QKeyEvent* e);
    void selectLineAt(int clickedAt);
    QElapsedTimer m_lastDoubleClick;
    DocumentModel m_model;
};
