// The view's mouse: clicks, selecting by drags with auto-scroll, words and lines, the
// wheel, the middle button's paste, the context menu, drags out and drops in.
#include "document/TextViewMouse.h"

#include "document/TextViewLayout.h"

#include <QApplication>
#include <QClipboard>
#include <QContextMenuEvent>
#include <QDrag>
#include <QIcon>
#include <QMenu>
#include <QMimeData>
#include <QPointer>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QUrl>

using namespace Qt::StringLiterals;
using textbuf::Offset;

namespace {

// Text from the document for the X primary selection and for drags: read from a snapshot
// only when a program (or a drop) asks for it, so that selecting a gigabyte copies nothing.
class SnapshotText : public QMimeData {
public:
    SnapshotText(textbuf::Snapshot snapshot, Offset from, Offset to)
        : m_snapshot(std::move(snapshot)), m_from(from), m_to(to)
    {
    }
    QStringList formats() const override { return {u"text/plain"_s}; }
    bool hasFormat(const QString& type) const override { return type == u"text/plain"; }

protected:
    QVariant retrieveData(const QString& type, QMetaType as) const override
    {
        if (!type.startsWith(u"text/plain"))
            return {};
        const QString text = m_snapshot.text(m_from, m_to);
        if (as.id() == QMetaType::QByteArray)
            return text.toUtf8();
        return text;
    }

private:
    textbuf::Snapshot m_snapshot;
    Offset m_from, m_to;
};

// Words are looked for this far around a point of a long line.
constexpr Offset kWordReach = 1'000;

// The word (as Qt's word boundaries have them, Japanese included) at offset: the run
// between the boundaries around it; at a line's end, the run before it.
std::pair<Offset, Offset> wordAround(const textbuf::TextBuffer& b, Offset offset)
{
    const qint64 line = b.lineAt(offset);
    const Offset lineStart = b.lineStart(line);
    const Offset from = std::max(lineStart, offset - kWordReach);
    const Offset to = std::min(lineStart + b.lineLength(line), offset + kWordReach);
    const QString text = b.text(from, to);
    if (text.isEmpty())
        return {offset, offset};
    QTextBoundaryFinder words(QTextBoundaryFinder::Word, text);
    const qsizetype at = std::min<qsizetype>(offset - from, text.size() - 1);
    words.setPosition(at + 1);
    qsizetype end = words.isAtBoundary() ? at + 1 : words.toNextBoundary();
    words.setPosition(end);
    qsizetype start = words.toPreviousBoundary();
    if (end < 0)
        end = text.size();
    if (start < 0)
        start = 0;
    return {from + start, from + end};
}

// The line at offset with the break after it.
std::pair<Offset, Offset> lineAround(const textbuf::TextBuffer& b, Offset offset)
{
    const qint64 line = b.lineAt(offset);
    const Offset start = b.lineStart(line);
    return {start, std::min(b.size(), start + b.lineLength(line) + 1)};
}

// Whether a shortcut of the program's would take the key sequence now (an enabled action
// of the active window, or of the application): the text widget's menu then shows none.
bool shortcutTaken(const QKeySequence& sequence)
{
    const QWidget* active = QApplication::activeWindow();
    const auto inActiveWindow = [active](const QObject* o) {
        const QWidget* w = qobject_cast<const QWidget*>(o);
        // A menu's actions belong to the window whose menu bar holds the menu.
        while (qobject_cast<const QMenu*>(w) && w->parentWidget())
            w = w->parentWidget();
        return w && active && w->window() == active;
    };
    for (const QWidget* top : QApplication::topLevelWidgets()) {
        for (const QAction* a : top->findChildren<QAction*>()) {
            if (!a->isEnabled() || !a->shortcuts().contains(sequence))
                continue;
            if (a->shortcutContext() == Qt::ApplicationShortcut)
                return true;
            const QList<QObject*> users = a->associatedObjects();
            if (std::any_of(users.begin(), users.end(), inActiveWindow))
                return true;
        }
    }
    return false;
}

} // namespace

void TextView::mousePressEvent(QMouseEvent* e)
{
    Mouse& m = *m_mouse;
    const QPoint pos = e->position().toPoint();
    if (e->button() == Qt::MiddleButton) {
        // The X primary selection goes in where the middle button was pressed.
        QClipboard* clipboard = QGuiApplication::clipboard();
        if (!m_readOnly && clipboard->supportsSelection()) {
            const QString text = clipboard->text(QClipboard::Selection);
            if (!text.isEmpty()) {
                m_buffer->endStep();
                setCaret(offsetAt(pos));
                insertText(text);
            }
        }
        e->accept();
        return;
    }
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    m_buffer->endStep();
    const Offset at = offsetAt(pos);
    const bool triple =
        m.doubleClicked.isValid() &&
        m.doubleClicked.elapsed() < QApplication::doubleClickInterval() &&
        (pos - m.doubleClickedAt).manhattanLength() < QApplication::startDragDistance();
    m.doubleClicked.invalidate();
    m.dragFrom.reset();
    m.at = pos;
    if (triple) {
        std::tie(m.unitFrom, m.unitTo) = lineAround(*m_buffer, at);
        // An empty last line is no unit: moves and Shift select by characters from it.
        m.unit = m.unitFrom < m.unitTo ? Mouse::Unit::Line : Mouse::Unit::Character;
        m.selecting = true;
        setSelection(m.unitFrom, m.unitTo);
        return;
    }
    const bool shift = e->modifiers() & Qt::ShiftModifier;
    if (!shift && hasSelection() && at >= selectionStart() && at <= selectionEnd()) {
        // Maybe the start of a drag of the selection: the release tells.
        m.dragFrom = pos;
        return;
    }
    m.selecting = true;
    if (shift && m.unit != Mouse::Unit::Character) {
        // After a double or triple click, Shift+click extends the selection by its words
        // (lines), from the one first selected, until a click places the caret, as in Qt's
        // text widgets.
        selectTo(at);
    } else {
        m.unit = Mouse::Unit::Character;
        setSelection(shift ? m_anchor : at, at);
    }
    ensureCaretVisible();
}

void TextView::mouseMoveEvent(QMouseEvent* e)
{
    Mouse& m = *m_mouse;
    const QPoint pos = e->position().toPoint();
    if (!(e->buttons() & Qt::LeftButton))
        return;
    if (m.dragFrom) {
        if ((pos - *m.dragFrom).manhattanLength() >= QApplication::startDragDistance()) {
            m.dragFrom.reset();
            dragOut();
        }
        return;
    }
    if (!m.selecting)
        return;
    m.at = pos;
    selectTo(offsetAt(pos));
    // Outside the area, the text scrolls towards the pointer for as long as it stays there.
    if (viewport()->rect().contains(pos))
        m.autoScroll.stop();
    else if (!m.autoScroll.isActive())
        m.autoScroll.start(50, this);
}

void TextView::selectTo(Offset at)
{
    const Mouse& m = *m_mouse;
    std::pair<Offset, Offset> unit{at, at};
    switch (m.unit) {
    case Mouse::Unit::Character:
        setSelection(m_anchor, at);
        return;
    default:
        // Within the word (line) first selected, its edges too, that one stays selected, as
        // in Qt's text widgets: the start of the next line does not take that line yet.
        if (at >= m.unitFrom && at <= m.unitTo) {
            setSelection(m.unitFrom, m.unitTo);
            return;
        }
        break;
    }
    switch (m.unit) {
    case Mouse::Unit::Character:
        break;
    case Mouse::Unit::Word:
        unit = wordAround(*m_buffer, at);
        break;
    case Mouse::Unit::Line:
        unit = lineAround(*m_buffer, at);
        break;
    }
    // Whole words (lines) from the first one selected to the one at the pointer.
    if (unit.first < m.unitFrom)
        setSelection(m.unitTo, unit.first);
    else
        setSelection(m.unitFrom, std::max(unit.second, m.unitTo));
}

void TextView::autoScroll()
{
    Mouse& m = *m_mouse;
    // A drag scrolls while over the area's edge, a selection while outside the area.
    const int edge = m.dropAt ? std::min(20, viewport()->height() / 3) : 0;
    const QRect area = viewport()->rect().adjusted(0, edge, 0, -edge);
    const int row = std::max(1, QFontMetrics(font()).height());
    int rows = 0;
    if (m.at.y() < area.top())
        rows = -(1 + (area.top() - m.at.y()) / row);
    else if (m.at.y() > area.bottom())
        rows = 1 + (m.at.y() - area.bottom()) / row;
    if (!(m.selecting || m.dropAt) || rows == 0) {
        m.autoScroll.stop();
        return;
    }
    scrollByRows(rows);
    if (m.dropAt) {
        m.dropAt = offsetAt(m.at);
        viewport()->update();
        return;
    }
    const QPoint inside(std::clamp(m.at.x(), area.left(), area.right()),
                        std::clamp(m.at.y(), area.top(), area.bottom()));
    selectTo(offsetAt(inside));
}

void TextView::mouseReleaseEvent(QMouseEvent* e)
{
    Mouse& m = *m_mouse;
    if (e->button() != Qt::LeftButton)
        return;
    m.autoScroll.stop();
    if (m.dragFrom) {
        // A click in the selection, not a drag: the caret goes there.
        m.dragFrom.reset();
        setCaret(offsetAt(e->position().toPoint()));
    }
    m.selecting = false;
    selectionToPrimary();
}

void TextView::mouseDoubleClickEvent(QMouseEvent* e)
{
    Mouse& m = *m_mouse;
    if (e->button() != Qt::LeftButton) {
        e->ignore();
        return;
    }
    m_buffer->endStep();
    const QPoint pos = e->position().toPoint();
    std::tie(m.unitFrom, m.unitTo) = wordAround(*m_buffer, offsetAt(pos));
    m.unit = m.unitFrom < m.unitTo ? Mouse::Unit::Word : Mouse::Unit::Character;
    m.selecting = true;
    m.dragFrom.reset();
    m.doubleClicked.start();
    m.doubleClickedAt = pos;
    setSelection(m.unitFrom, m.unitTo);
}

void TextView::selectionToPrimary()
{
    QClipboard* clipboard = QGuiApplication::clipboard();
    if (!hasSelection() || m_mouse->selecting || !clipboard->supportsSelection())
        return;
    clipboard->setMimeData(new SnapshotText(m_buffer->snapshot(), selectionStart(), selectionEnd()),
                           QClipboard::Selection);
}

void TextView::wheelEvent(QWheelEvent* e)
{
    Mouse& m = *m_mouse;
    // Ctrl zooms the text that cannot be edited, as the text widget does.
    if (m_readOnly && (e->modifiers() & Qt::ControlModifier)) {
        QFont f = font();
        f.setPointSizeF(std::max(1.0, f.pointSizeF() + e->angleDelta().y() / 120.0));
        setFont(f);
        e->accept();
        return;
    }
    // Eighths of a degree, 120 a notch; a notch scrolls the style's lines (with Ctrl or
    // Shift a page, as a scroll bar takes it), and the small steps of a touchpad add up.
    const int perNotch = e->modifiers() & (Qt::ControlModifier | Qt::ShiftModifier)
                             ? rowsPerPage()
                             : QApplication::wheelScrollLines();
    m.wheel += e->angleDelta().y() * perNotch;
    const int rows = m.wheel / 120;
    m.wheel -= rows * 120;
    if (rows != 0)
        scrollByRows(-rows);
    e->accept();
}

QMenu* TextView::createStandardContextMenu()
{
    // The entries of Qt's own text widgets, in their words, which Qt's Japanese catalogue
    // translates (元に戻す(&U) ...), with their shortcuts where the window has none of its
    // own for them.
    auto* menu = new QMenu(this);
    const auto add = [&](const char* text, QKeySequence::StandardKey key, const QString& name,
                         bool enabled, auto triggered) {
        QString label = QCoreApplication::translate("QWidgetTextControl", text);
        const QKeySequence shortcut(key);
        if (!shortcut.isEmpty() && !shortcutTaken(shortcut) &&
            !QCoreApplication::testAttribute(Qt::AA_DontShowShortcutsInContextMenus) &&
            QGuiApplication::styleHints()->showShortcutsInContextMenus())
            label += u'\t' + shortcut.toString(QKeySequence::NativeText);
        QAction* a = menu->addAction(label, this, triggered);
        a->setEnabled(enabled);
        a->setObjectName(name);
        if (QIcon::hasThemeIcon(name))
            a->setIcon(QIcon::fromTheme(name));
    };
    const bool selection = hasSelection();
    if (!m_readOnly) {
        add("&Undo", QKeySequence::Undo, u"edit-undo"_s, m_buffer->canUndo(), [this] { undo(); });
        add("&Redo", QKeySequence::Redo, u"edit-redo"_s, m_buffer->canRedo(), [this] { redo(); });
        menu->addSeparator();
        add("Cu&t", QKeySequence::Cut, u"edit-cut"_s, selection, [this] { cut(); });
    }
    add("&Copy", QKeySequence::Copy, u"edit-copy"_s, selection, [this] { copy(); });
    if (!m_readOnly) {
        const QMimeData* clip = QGuiApplication::clipboard()->mimeData();
        add("&Paste", QKeySequence::Paste, u"edit-paste"_s, clip && clip->hasText(),
            [this] { paste(); });
        add("Delete", QKeySequence::UnknownKey, u"edit-delete"_s, selection,
            [this] { deleteSelection(); });
    }
    menu->addSeparator();
    add("Select All", QKeySequence::SelectAll, u"select-all"_s, m_buffer->size() > 0,
        [this] { selectAll(); });
    return menu;
}

void TextView::contextMenuEvent(QContextMenuEvent* e)
{
    QMenu* menu = createStandardContextMenu();
    menu->setAttribute(Qt::WA_DeleteOnClose);
    menu->popup(e->globalPos());
}

void TextView::dragOut()
{
    Mouse& m = *m_mouse;
    const Offset from = selectionStart();
    const Offset to = selectionEnd();
    QPointer<QDrag> drag = new QDrag(viewport());
    drag->setMimeData(new SnapshotText(m_buffer->snapshot(), from, to));
    m.dragging = true;
    m.droppedHere = false;
    const Qt::DropActions actions =
        m_readOnly ? Qt::CopyAction : Qt::DropActions(Qt::CopyAction | Qt::MoveAction);
    const Qt::DropAction done = drag->exec(actions, Qt::MoveAction);
    m.dragging = false;
    // Moved into another program: the text leaves its place here. A move within the
    // view was the drop's own.
    if (done == Qt::MoveAction && !m.droppedHere && !m_readOnly) {
        m_buffer->endStep();
        m_buffer->replace(from, to, QStringView());
        setCaret(from);
    }
}

std::optional<Offset> TextView::dropCaret() const
{
    return m_mouse->dropAt;
}

namespace {

bool takesDrop(const QDropEvent* e, bool readOnly)
{
    // Files are the window's (its FileDrop watches the area and opens them); text, and a
    // link from a browser, go into the text.
    const QMimeData* data = e->mimeData();
    if (readOnly || !data || !data->hasText())
        return false;
    const QList<QUrl> urls = data->urls();
    return std::none_of(urls.begin(), urls.end(), [](const QUrl& u) { return u.isLocalFile(); });
}

} // namespace

void TextView::dragEnterEvent(QDragEnterEvent* e)
{
    if (!takesDrop(e, m_readOnly)) {
        e->ignore();
        return;
    }
    e->acceptProposedAction();
    dragMoveEvent(e);
}

void TextView::dragMoveEvent(QDragMoveEvent* e)
{
    if (!takesDrop(e, m_readOnly)) {
        e->ignore();
        return;
    }
    Mouse& m = *m_mouse;
    m.at = e->position().toPoint();
    m.dropAt = offsetAt(m.at);
    if (!m.autoScroll.isActive())
        m.autoScroll.start(50, this);
    // Text dragged within the view moves, unless Ctrl asks for a copy.
    if (e->source() == viewport() && (e->possibleActions() & Qt::MoveAction) &&
        !(e->modifiers() & Qt::ControlModifier)) {
        e->setDropAction(Qt::MoveAction);
        e->accept();
    } else {
        e->acceptProposedAction();
    }
    viewport()->update();
}

void TextView::dragLeaveEvent(QDragLeaveEvent* e)
{
    m_mouse->dropAt.reset();
    m_mouse->autoScroll.stop();
    viewport()->update();
    e->accept();
}

void TextView::dropEvent(QDropEvent* e)
{
    Mouse& m = *m_mouse;
    m.dropAt.reset();
    m.autoScroll.stop();
    viewport()->update();
    if (!takesDrop(e, m_readOnly)) {
        e->ignore();
        return;
    }
    const Offset at = offsetAt(e->position().toPoint());
    m_buffer->endStep();
    if (e->source() == viewport()) {
        m.droppedHere = true;
        if (e->dropAction() == Qt::MoveAction) {
            moveSelection(at);
            e->accept();
            return;
        }
    }
    setCaret(at);
    insertText(e->mimeData()->text());
    e->acceptProposedAction();
}

void TextView::moveSelection(Offset at)
{
    const Offset from = selectionStart();
    const Offset to = selectionEnd();
    if (at >= from && at <= to)
        return; // onto itself
    // The text leaves its place and goes in at the drop as one step of undo; it is taken
    // as the document's own pieces, so its breaks keep their ends and its characters
    // their bytes.
    const textbuf::Span moved = m_buffer->span(from, to);
    const Offset into = at > to ? at - (to - from) : at;
    m_buffer->replace(from, to, QStringView());
    m_buffer->replace(into, into, moved, textbuf::TextBuffer::Merge::Join);
    setCaret(into + moved.size());
    ensureCaretVisible();
}
