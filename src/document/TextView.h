#pragma once

#include "buffer/TextBuffer.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>
#include <QElapsedTimer>
#include <QInputMethodEvent>
#include <QPointer>
#include <QTextLayout>

#include <memory>
#include <optional>

class QMenu;
class QMimeData;

// The text area: draws a TextBuffer and edits it. Only the lines on screen are laid out,
// each by a QTextLayout of its own, kept in a small cache; lines wrap at the area's width
// with Qt's line breaker (which keeps the kinsoku rules), tab stops every 720 twips.
//
// Offsets are the buffer's (Text() offsets, 64 bits). The caret and the anchor are kept
// here; the buffer tells this of every change (its listener), so the view follows undo,
// redo and changes made by the window's commands too.
//
// Where each part lives:
//   TextView.cpp         the document, caret and selection, the editing operations (insert,
//                        cut, copy, paste, undo ...), read-only, the caret's blink
//   TextViewLayout.cpp   layout of the lines (TextViewLayout.h), drawing, scrolling
//   TextViewMouse.cpp    the mouse, the wheel, the context menu, drags and drops
//   TextViewKeys.cpp     keys: caret moves (character, grapheme cluster, word, line, page,
//                        document), Shift to select, the editing keys; shortcut overrides
//   TextViewInput.cpp    input methods: composing text, commits, inputMethodQuery
//   TextAccessible.cpp   the accessibility interface (text and editable text)
class TextView : public QAbstractScrollArea {
    Q_OBJECT
public:
    explicit TextView(QWidget* parent = nullptr);
    ~TextView() override;

    // The document shown; a new one (after a load) is shown from its start. The one shown
    // before is given back.
    textbuf::TextBuffer& buffer() { return *m_buffer; }
    const textbuf::TextBuffer& buffer() const { return *m_buffer; }
    std::unique_ptr<textbuf::TextBuffer> setBuffer(std::unique_ptr<textbuf::TextBuffer> buffer);

    // The document's default tab stops: every 720 twips, half an inch at the window's
    // resolution (48 pixels at 96 dots per inch).
    static constexpr double kDefaultTabTwips = 720;
    // The resolution text layout measures in; it scales to the device's own.
    static constexpr double kLayoutDpi = 96;

    // Caret and selection.
    textbuf::Offset caret() const { return m_caret; }
    textbuf::Offset anchor() const { return m_anchor; }
    bool hasSelection() const { return m_caret != m_anchor; }
    textbuf::Offset selectionStart() const { return std::min(m_caret, m_anchor); }
    textbuf::Offset selectionEnd() const { return std::max(m_caret, m_anchor); }
    QString selectedText() const;
    // Each end kept within the text, and off the middle of a surrogate pair.
    void setSelection(textbuf::Offset anchor, textbuf::Offset caret);
    void setCaret(textbuf::Offset caret) { setSelection(caret, caret); }
    // Scrolls so that the caret is on screen.
    void ensureCaretVisible();

    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);

    // Editing as the keys and menus do it: typed text replaces the selection (breaks take
    // the document's own end), then the caret follows it.
    void insertText(QStringView text,
                    textbuf::TextBuffer::Merge merge = textbuf::TextBuffer::Merge::Own);
    void deleteSelection();
    void cut();
    void copy() const;
    void paste();
    void selectAll();
    void undo();
    void redo();

    // Geometry, in viewport coordinates: where the caret for offset is drawn, and the
    // offset nearest a point.
    QRect caretRect(textbuf::Offset offset) const;
    QRect caretRect() const { return caretRect(m_caret); }
    textbuf::Offset offsetAt(QPoint viewportPoint) const;
    // The first line (whole or in part) on screen.
    qint64 firstVisibleLine() const;
    // Where the view stands: the selection and the row at its top. Put back over a buffer
    // of the same lines (the whole of a file after its first part, or the document shown
    // before a load), it shows that place again, kept within the text.
    struct Place {
        textbuf::Offset anchor = 0;
        textbuf::Offset caret = 0;
        qint64 topLine = 0;
        qint64 topSegment = 0;
        int topRow = 0;
    };
    Place place() const;
    void setPlace(const Place& place);
    // Visual rows: the [start, end) of the row the offset is drawn in (a caret at a wrap
    // is drawn at the start of the next row), and scrolling by rows (negative: up; false
    // when the view did not move); the rows the area shows whole.
    std::pair<textbuf::Offset, textbuf::Offset> rowAround(textbuf::Offset offset) const;
    bool scrollByRows(qint64 rows);
    int rowsPerPage() const;
    // How many layouts the cache holds now (tests: only the lines on screen are laid out).
    int layoutsCached() const;
    // Whether the caret is drawn at this moment of its blink (never without the focus).
    bool caretShown() const { return m_caretShown; }

    // What an input method asks (public, as in Qt's text widgets), and the text it is
    // composing at the caret now (not in the document until it commits).
    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;
    QString preeditText() const { return m_preedit.text; }

    // The menu the right button opens, with the text widget's entries (元に戻す, やり直す,
    // 切り取り, コピー, 貼り付け, 削除, すべてを選択); the caller owns it.
    QMenu* createStandardContextMenu();

signals:
    // After the caret or anchor moved, by anything.
    void caretMoved();
    void selectionChanged();
    // After every change of the text, and after a new document.
    void textChanged();

protected:
    bool event(QEvent* e) override;
    void paintEvent(QPaintEvent* e) override;
    void resizeEvent(QResizeEvent* e) override;
    void scrollContentsBy(int dx, int dy) override;
    void timerEvent(QTimerEvent* e) override;
    void dragLeaveEvent(QDragLeaveEvent* e) override;
    void focusInEvent(QFocusEvent* e) override;
    void focusOutEvent(QFocusEvent* e) override;
    void changeEvent(QEvent* e) override;
    void keyPressEvent(QKeyEvent* e) override;
    void inputMethodEvent(QInputMethodEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override;
    void mouseMoveEvent(QMouseEvent* e) override;
    void mouseReleaseEvent(QMouseEvent* e) override;
    void mouseDoubleClickEvent(QMouseEvent* e) override;
    void wheelEvent(QWheelEvent* e) override;
    void contextMenuEvent(QContextMenuEvent* e) override;
    void dragEnterEvent(QDragEnterEvent* e) override;
    void dragMoveEvent(QDragMoveEvent* e) override;
    void dropEvent(QDropEvent* e) override;
    bool focusNextPrevChild(bool next) override;

private:
    // The accessibility interface reads the rows and the geometry as the keys do.
    friend class TextAccessible;

    // TextView.cpp
    struct Layouts; // the cache of laid-out lines and the scroll position (TextViewLayout.h)
    std::unique_ptr<Layouts> m_layouts;
    void bufferChanged(const textbuf::Change* change);
    void caretAfter(std::optional<textbuf::TextBuffer::Placed> placed);
    void restartBlink();
    // The composing text changed (m_preedit): its line is laid out again.
    void preeditChanged();
    // Lays every line out again (a new width, font or palette).
    void relayout();
    void scrollBarAction(int action);
    void scrollBarMoved(int value);
    // TextViewLayout.cpp: the x of offset within its row's layout, unrounded (the x Up and
    // Down keep, as Qt's text cursors keep it), and the offset at such an x in the row at y
    // (viewport); offsetAt() and caretRect() round these to pixels.
    qreal layoutX(textbuf::Offset offset) const;
    textbuf::Offset offsetAtLayoutX(qreal x, int y) const;

    // TextViewMouse.cpp
    struct Mouse; // a press, a drag of the selection, auto-scroll
    std::unique_ptr<Mouse> m_mouse;
    void autoScroll();
    // Extends the selection to at, by the unit the press chose (character, word, line).
    void selectTo(textbuf::Offset at);
    void dragOut();
    // A drag of the selection dropped at: the text moves there, as one step of undo.
    void moveSelection(textbuf::Offset at);
    // Where a drag over the area would drop its text, while one is there.
    std::optional<textbuf::Offset> dropCaret() const;
    // The X primary selection follows the selection (once the mouse button is up).
    void selectionToPrimary();

    // TextViewKeys.cpp
    // event() hands it every ShortcutOverride: true when it decided the event.
    bool handleShortcutOverride(QKeyEvent* e);
    bool moveByKey(QKeyEvent* e);
    bool editByKey(QKeyEvent* e);
    // The x (viewport) Up, Down and the page keys keep while they move the caret, for as
    // long as it stays where the last of them put it.
    struct GoalX {
        textbuf::Offset at = -1;
        qreal x = 0; // layoutX()
    };
    GoalX m_goalX;

    // TextViewInput.cpp: the input method's composing text, drawn at the caret.
    // The constructor and setReadOnly() call applyInputSettings() (input methods only while
    // editable; the accessibility interface); bufferChanged() calls inputFollowsChange()
    // (the composing text ends with a change of the text; assistive tools are told).
    void applyInputSettings();
    void inputFollowsChange(const textbuf::Change* change);
    // The caret moved by anything but the input method while it composes (a click, undo):
    // the input method commits what it composed there, or the composing text goes.
    void commitPreedit();
    // The caret's line is laid out with m_preedit.text as its preedit area at the caret
    // (QTextLayout::setPreeditArea) and these formats (setFormats(), `at` the preedit
    // area's position in the layout); the caret is drawn at at + m_preedit.cursor, and
    // not at all while !m_preedit.cursorShown.
    QList<QTextLayout::FormatRange> preeditFormats(int at) const;
    struct Preedit {
        QString text;
        QList<QInputMethodEvent::Attribute> attributes;
        int cursor = 0;
        bool cursorShown = true;
        textbuf::Offset at = 0; // the caret it composes at
    };
    Preedit m_preedit;

    std::unique_ptr<textbuf::TextBuffer> m_buffer;
    int m_listener = -1;
    textbuf::Offset m_caret = 0;
    textbuf::Offset m_anchor = 0;
    // Where the last change's inserted text ends: the caret after an edit.
    textbuf::Offset m_editEnd = 0;
    // Changes of the text so far: whether a command changed anything.
    quint64 m_changes = 0;
    bool m_readOnly = false;
    bool m_caretShown = true;
    QBasicTimer m_blink;
};
