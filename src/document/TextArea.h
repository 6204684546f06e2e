#pragma once

#include "document/DocumentModel.h"

#include <QElapsedTimer>
#include <QPlainTextEdit>

#include <functional>
#include <initializer_list>
#include <optional>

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

    // The context menu's Cut and Delete.
    void cutSelection();
    void deleteSelection();

protected:
    bool event(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void insertFromMimeData(const QMimeData* source) override;
    QMimeData* createMimeDataFromSelection() const override;

private:
    bool handleLineKeys(QKeyEvent* e);
    bool handleWordKeys(QKeyEvent* e);
    void selectLineAt(int clickedAt);
    void dragBegins();
    void dragEnded();
    QElapsedTimer m_lastDoubleClick;
    DocumentModel m_model;
    // A drag of the selection, from the press in it until the drag is over.
    bool m_pressInSelection = false;
    bool m_inMouseMove = false;
    struct Drag {
        int from, to;   // the dragged text
        int unpackedAt; // the undo history's length once its blocks were unpacked
        bool droppedHere = false;
    };
    std::optional<Drag> m_drag;
    // A run of Backspace (or Delete) presses, each taking one character (no break), that
    // began among lines sharing a block: Qt merges such a run into one undo step, so the
    // presses after the first join the first one's step, which holds the unpacking too.
    struct Removal {
        bool backward;
        QTextCharFormat format; // of the characters taken
        int at;                 // the cursor's place after the last press
        int steps;              // the undo history's length after it
    };
    std::optional<Removal> m_removal;
    // The removal a Backspace or Delete press would make at the cursor, if it takes one
    // character and no break; `at` and `steps` not yet known.
    std::optional<Removal> singleRemoval(const QKeyEvent* e) const;
};
