// The text view and input methods (the composing text, commits, replacements, what the
// input method asks), and what assistive tools see of it (the text and editable-text
// interfaces, and the events that let a screen reader follow the caret).
#include "TextViewFixture.h"
#include "document/TextAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QInputMethodEvent>
#include <QInputMethodQueryEvent>
#include <QTextCharFormat>

#include <QtTest>

#include <climits>

using namespace Qt::StringLiterals;

namespace {

QVariant query(TextView& view, Qt::InputMethodQuery q)
{
    // Asked as the input method asks: through the focus object's query event.
    QInputMethodQueryEvent e(q);
    QApplication::sendEvent(&view, &e);
    return e.value(q);
}

// The composing word with a format over it, the input method's cursor at `cursor`.
void sendPreedit(QWidget* to, const QString& preedit, const QTextCharFormat& format,
                 int cursor = -1)
{
    const QList<QInputMethodEvent::Attribute> attributes{
        {QInputMethodEvent::TextFormat, 0, int(preedit.size()), format},
        {QInputMethodEvent::Cursor, cursor < 0 ? int(preedit.size()) : cursor, 1, QVariant()},
    };
    QInputMethodEvent e(preedit, attributes);
    QApplication::sendEvent(to, &e);
}

void sendCommit(QWidget* to, const QString& text, int replaceFrom = 0, int replaceLength = 0)
{
    QInputMethodEvent e;
    e.setCommitString(text, replaceFrom, replaceLength);
    QApplication::sendEvent(to, &e);
}

QTextCharFormat underlined()
{
    QTextCharFormat f;
    f.setFontUnderline(true);
    return f;
}

QString plain(const TextView& view)
{
    return view.buffer().text();
}

// Pixels of the view's area in colour c.
int pixelsOf(TextView& view, QColor c)
{
    const QImage image = view.viewport()->grab().toImage();
    int n = 0;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            n += image.pixelColor(x, y) == c;
    return n;
}

std::vector<std::unique_ptr<QAccessibleEvent>>* events = nullptr;

void recordEvent(QAccessibleEvent* e)
{
    if (!events)
        return;
    if (e->type() == QAccessible::TextInserted) {
        const auto* t = static_cast<QAccessibleTextInsertEvent*>(e);
        events->push_back(std::make_unique<QAccessibleTextInsertEvent>(
            e->object(), t->changePosition(), t->textInserted()));
    } else if (e->type() == QAccessible::TextRemoved) {
        const auto* t = static_cast<QAccessibleTextRemoveEvent*>(e);
        events->push_back(std::make_unique<QAccessibleTextRemoveEvent>(
            e->object(), t->changePosition(), t->textRemoved()));
    } else if (e->type() == QAccessible::TextSelectionChanged) {
        const auto* t = static_cast<QAccessibleTextSelectionEvent*>(e);
        events->push_back(std::make_unique<QAccessibleTextSelectionEvent>(
            e->object(), t->selectionStart(), t->selectionEnd()));
    } else if (e->type() == QAccessible::TextCaretMoved) {
        const auto* t = static_cast<QAccessibleTextCursorEvent*>(e);
        events->push_back(
            std::make_unique<QAccessibleTextCursorEvent>(e->object(), t->cursorPosition()));
    }
}

} // namespace

class TstTextViewInput : public QObject {
    Q_OBJECT
private slots:
    void composesAndCommits_data();
    void composesAndCommits();
    void commitReplacesAroundTheCaret_data();
    void commitReplacesAroundTheCaret();
    void inputMethodPlacesTheCaret();
    void composingTextIsDrawnWithItsFormats();
    void composingEndsWhenTheCaretMoves();
    void answersTheInputMethod();
    void longLineGivesAWindowAroundTheCaret();
    void readOnlyTakesNoInput();
    void accessibleText();
    void accessibleOffsetsBeyondInt();
    void accessibleEdits();
    void accessibleEventsFollowTheCaretAndText();
};

void TstTextViewInput::composesAndCommits_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("preedit");
    QTest::addColumn<QString>("composing"); // the text while composing
    QTest::addColumn<QString>("commit");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("undone"); // the text after each undo
    QTest::newRow("empty document")
        << u"|"_s << u"にほんご"_s << u""_s << u"日本語"_s << u"日本語|"_s << QStringList{u""_s};
    QTest::newRow("inside a line") << u"ab|cd\r\nef"_s << u"じ"_s << u"abcd\nef"_s << u"字"_s
                                   << u"ab字|cd\r\nef"_s << QStringList{u"abcd\nef"_s};
    // Composing starts by taking the selection out, as an edit of its own.
    QTest::newRow("over a selection") << u"a[bc|d"_s << u"かな"_s << u"ad"_s << u"仮名"_s
                                      << u"a仮名|d"_s << QStringList{u"ad"_s, u"abcd"_s};
    QTest::newRow("a commit with a break takes the document's end")
        << u"a|b"_s << u"x"_s << u"ab"_s << u"x\ny"_s << u"ax\r\ny|b"_s << QStringList{u"ab"_s};
}

void TstTextViewInput::composesAndCommits()
{
    QFETCH(QString, before);
    QFETCH(QString, preedit);
    QFETCH(QString, composing);
    QFETCH(QString, commit);
    QFETCH(QString, after);
    QFETCH(QStringList, undone);
    fixture::ShownView v;
    QVERIFY(QTest::qWaitForWindowExposed(&v.view));
    fixture::show(v.view, before);
    QVERIFY(v.view.testAttribute(Qt::WA_InputMethodEnabled));
    QVERIFY(query(v.view, Qt::ImEnabled).toBool());

    sendPreedit(&v.view, preedit, underlined());
    // The word being composed is not text yet; the selection went as it began.
    QCOMPARE(v.view.preeditText(), preedit);
    QCOMPARE(plain(v.view), composing);
    QVERIFY(!v.view.hasSelection());
    sendCommit(&v.view, commit);
    QCOMPARE(fixture::marked(v.view), after);
    QCOMPARE(v.view.preeditText(), QString());
    for (const QString& text : undone) {
        QVERIFY(v.view.buffer().canUndo());
        v.view.undo();
        QCOMPARE(plain(v.view), text);
    }
    QVERIFY(!v.view.buffer().canUndo());
}

void TstTextViewInput::commitReplacesAroundTheCaret_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<int>("from"); // from the caret
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("commit");
    QTest::addColumn<QString>("after");
    // Reconversion: the word before the caret replaced by its kanji.
    QTest::newRow("before the caret") << u"xかんじ|y"_s << -3 << 3 << u"漢字"_s << u"x漢字|y"_s;
    // The caret keeps its place in the text around the characters replaced.
    QTest::newRow("away from the caret") << u"abc|d"_s << -2 << 1 << u"XY"_s << u"aXYc|d"_s;
    QTest::newRow("over the caret") << u"ab|cd"_s << -1 << 2 << u"X"_s << u"aX|d"_s;
    QTest::newRow("taking text only") << u"abc|"_s << -2 << 2 << u""_s << u"a|"_s;
    QTest::newRow("clamped to the text") << u"ab|"_s << -5 << 9 << u"Z"_s << u"Z|"_s;
    // A commit with no composing before it replaces the selection, in one undo step.
    QTest::newRow("over a selection") << u"a[bc|d"_s << 0 << 0 << u"X"_s << u"aX|d"_s;
}

void TstTextViewInput::commitReplacesAroundTheCaret()
{
    QFETCH(QString, before);
    QFETCH(int, from);
    QFETCH(int, length);
    QFETCH(QString, commit);
    QFETCH(QString, after);
    fixture::ShownView v;
    fixture::show(v.view, before);
    sendCommit(&v.view, commit, from, length);
    QCOMPARE(fixture::marked(v.view), after);
    QVERIFY(v.view.buffer().canUndo());
    v.view.undo();
    QCOMPARE(plain(v.view), fixture::bufferOf(before, codec::LineEnd::CRLF)->text());
}

// The input method may move the caret, or select, in the text it was told of: the caret's
// line.
void TstTextViewInput::inputMethodPlacesTheCaret()
{
    fixture::ShownView v;
    fixture::show(v.view, u"one\r\ntw|o\r\nthree"_s);
    const QList<QInputMethodEvent::Attribute> attributes{
        {QInputMethodEvent::Selection, 1, 2, QVariant()}};
    QInputMethodEvent e(QString(), attributes);
    e.setCommitString(u"X"_s);
    QApplication::sendEvent(&v.view, &e);
    QCOMPARE(fixture::marked(v.view), u"one\r\nt[wX|o\r\nthree"_s);
}

// The composing text is drawn in place, with the formats the input method gives it.
void TstTextViewInput::composingTextIsDrawnWithItsFormats()
{
    fixture::ShownView v;
    QVERIFY(QTest::qWaitForWindowExposed(&v.view));
    fixture::show(v.view, u"ab|"_s);
    const QColor marker(255, 0, 255);
    QCOMPARE(pixelsOf(v.view, marker), 0);
    const QRect caret = v.view.caretRect().translated(v.view.viewport()->pos());
    QTextCharFormat f;
    f.setBackground(marker);
    sendPreedit(&v.view, u"へんかん"_s, f, 2);
    QTRY_VERIFY(pixelsOf(v.view, marker) > 100);
    // The candidate window goes where the composing text's cursor is: after its first two
    // characters, on the caret's row.
    const QRect at = query(v.view, Qt::ImCursorRectangle).toRect();
    QCOMPARE(at, v.view.caretRect().translated(v.view.viewport()->pos()));
    QCOMPARE(at.top(), caret.top());
    QVERIFY(at.left() > caret.left() + v.view.fontMetrics().horizontalAdvance(u"へ"_s));
    // Another format in its place; then the end of composing takes the drawing away.
    f.setBackground(Qt::transparent);
    f.setFontUnderline(true);
    sendPreedit(&v.view, u"へんかん"_s, f);
    QTRY_COMPARE(pixelsOf(v.view, marker), 0);
    QCOMPARE(plain(v.view), u"ab"_s);
    sendPreedit(&v.view, u"へ"_s, underlined());
    QInputMethodEvent end;
    QApplication::sendEvent(&v.view, &end);
    QCOMPARE(plain(v.view), u"ab"_s);
    QVERIFY(!v.view.buffer().canUndo());
}

// A commit with more composing after it keeps that; the caret moved by anything else ends
// the composing (here with no input method to commit it, the composing text goes).
void TstTextViewInput::composingEndsWhenTheCaretMoves()
{
    fixture::ShownView v;
    QVERIFY(QTest::qWaitForWindowExposed(&v.view));
    fixture::show(v.view, u"ab|"_s);
    const QColor marker(255, 0, 255);
    QTextCharFormat f;
    f.setBackground(marker);
    sendPreedit(&v.view, u"にほんご"_s, f);
    QInputMethodEvent next(u"ご"_s, {{QInputMethodEvent::TextFormat, 0, 1, f}});
    next.setCommitString(u"日本"_s);
    QApplication::sendEvent(&v.view, &next);
    QCOMPARE(fixture::marked(v.view), u"ab日本|"_s);
    QTRY_VERIFY(pixelsOf(v.view, marker) > 20);
    v.view.setCaret(1);
    QTRY_COMPARE(pixelsOf(v.view, marker), 0);
    QCOMPARE(fixture::marked(v.view), u"a|b日本"_s);
    QCOMPARE(query(v.view, Qt::ImCursorRectangle).toRect(),
             v.view.caretRect().translated(v.view.viewport()->pos()));
}

void TstTextViewInput::answersTheInputMethod()
{
    fixture::ShownView v;
    QVERIFY(QTest::qWaitForWindowExposed(&v.view));
    fixture::show(v.view, u"first\r\nse[con|d\r\nthird"_s);
    QCOMPARE(query(v.view, Qt::ImSurroundingText).toString(), u"second"_s);
    QCOMPARE(query(v.view, Qt::ImCursorPosition).toInt(), 5);
    QCOMPARE(query(v.view, Qt::ImAnchorPosition).toInt(), 2);
    QCOMPARE(query(v.view, Qt::ImCurrentSelection).toString(), u"con"_s);
    QCOMPARE(query(v.view, Qt::ImAbsolutePosition).toInt(), 11);
    QCOMPARE(query(v.view, Qt::ImFont).value<QFont>(), v.view.font());
    QVERIFY(query(v.view, Qt::ImMaximumTextLength).isNull());
    QVERIFY(!query(v.view, Qt::ImReadOnly).toBool());
    // The caret's rectangle, in the view's own coordinates, for the candidate window.
    const QRect r = query(v.view, Qt::ImCursorRectangle).toRect();
    QCOMPARE(r, v.view.caretRect().translated(v.view.viewport()->pos()));
    QVERIFY(v.view.rect().contains(r.center()));
    QCOMPARE(query(v.view, Qt::ImAnchorRectangle).toRect(),
             v.view.caretRect(v.view.anchor()).translated(v.view.viewport()->pos()));
    // A selection over lines: the anchor's place is kept within the caret's line.
    v.view.setSelection(1, 11);
    QCOMPARE(query(v.view, Qt::ImAnchorPosition).toInt(), 0);
    QCOMPARE(query(v.view, Qt::ImCurrentSelection).toString(), u"secon"_s);
}

void TstTextViewInput::longLineGivesAWindowAroundTheCaret()
{
    fixture::ShownView v;
    QString line;
    for (int i = 0; i < 3000; ++i)
        line += u"%1 "_s.arg(i % 10);
    fixture::show(v.view, u"x\n"_s + line + u"\ny"_s);
    const textbuf::Offset caret = 2 + 4000;
    v.view.setCaret(caret);
    const QString around = query(v.view, Qt::ImSurroundingText).toString();
    const int at = query(v.view, Qt::ImCursorPosition).toInt();
    QVERIFY(around.size() < line.size());
    QVERIFY(around.size() >= 1000);
    QVERIFY(at > 0 && at < around.size());
    // The window is the line's own text, the caret at its place in it.
    QCOMPARE(around, line.mid(4000 - at, around.size()));
    // At the line's end, the window ends there.
    v.view.setCaret(2 + line.size());
    QCOMPARE(query(v.view, Qt::ImCursorPosition).toInt(),
             query(v.view, Qt::ImSurroundingText).toString().size());
    QVERIFY(query(v.view, Qt::ImSurroundingText).toString().endsWith(u"9 "_s));
}

void TstTextViewInput::readOnlyTakesNoInput()
{
    fixture::ShownView v;
    fixture::show(v.view, u"ab|"_s);
    // Composing ends as the text becomes read-only.
    sendPreedit(&v.view, u"じ"_s, underlined());
    QCOMPARE(v.view.preeditText(), u"じ"_s);
    v.view.setReadOnly(true);
    QCOMPARE(v.view.preeditText(), QString());
    QVERIFY(!v.view.testAttribute(Qt::WA_InputMethodEnabled));
    QVERIFY(!query(v.view, Qt::ImEnabled).toBool());
    QVERIFY(query(v.view, Qt::ImReadOnly).toBool());
    sendPreedit(&v.view, u"じ"_s, underlined());
    sendCommit(&v.view, u"字"_s);
    QCOMPARE(fixture::marked(v.view), u"ab|"_s);
    v.view.setReadOnly(false);
    QVERIFY(v.view.testAttribute(Qt::WA_InputMethodEnabled));
    sendCommit(&v.view, u"字"_s);
    QCOMPARE(fixture::marked(v.view), u"ab字|"_s);
}

void TstTextViewInput::accessibleText()
{
    fixture::ShownView v;
    QVERIFY(QTest::qWaitForWindowExposed(&v.view));
    fixture::show(v.view, u"hello world\r\n日本語の|テキスト\r\n"_s);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(&v.view);
    QVERIFY(a);
    QCOMPARE(a->role(), QAccessible::EditableText);
    QVERIFY(a->state().editable && a->state().multiLine);
    QAccessibleTextInterface* t = a->textInterface();
    QVERIFY(t);
    QCOMPARE(t->characterCount(), 21);
    QCOMPARE(t->text(0, 21), u"hello world\n日本語のテキスト\n"_s);
    QCOMPARE(t->cursorPosition(), 16);
    QCOMPARE(t->selectionCount(), 0);
    v.view.setSelection(6, 11);
    QCOMPARE(t->selectionCount(), 1);
    int from = -1, to = -1;
    t->selection(0, &from, &to);
    QCOMPARE(std::pair(from, to), std::pair(6, 11));
    QCOMPARE(t->cursorPosition(), 11);

    // Characters, words and lines at an offset.
    QCOMPARE(t->textAtOffset(7, QAccessible::CharBoundary, &from, &to), u"o"_s);
    QCOMPARE(std::pair(from, to), std::pair(7, 8));
    QCOMPARE(t->textAtOffset(8, QAccessible::WordBoundary, &from, &to), u"world"_s);
    QCOMPARE(std::pair(from, to), std::pair(6, 11));
    QCOMPARE(t->textAtOffset(17, QAccessible::WordBoundary, &from, &to), u"テキスト"_s);
    QCOMPARE(t->textAtOffset(14, QAccessible::LineBoundary, &from, &to), u"日本語のテキスト\n"_s);
    QCOMPARE(std::pair(from, to), std::pair(12, 21));
    QCOMPARE(t->textAfterOffset(3, QAccessible::LineBoundary, &from, &to), u"日本語のテキスト\n"_s);
    QCOMPARE(t->textBeforeOffset(14, QAccessible::LineBoundary, &from, &to), u"hello world\n"_s);
    QCOMPARE(t->textBeforeOffset(8, QAccessible::WordBoundary, &from, &to), u" "_s);

    // Where a character is drawn, and back.
    const QRect r = t->characterRect(13);
    QVERIFY(r.isValid());
    QVERIFY(QRect(v.view.mapToGlobal(QPoint(0, 0)), v.view.size()).contains(r.center()));
    QCOMPARE(t->offsetAtPoint(r.center() - QPoint(r.width() / 4, 0)), 13);
    QVERIFY(t->characterRect(12).left() < r.left());
    QCOMPARE(t->offsetAtPoint(v.view.mapToGlobal(QPoint(-50, -50))), -1);

    // The caret and the selection set from outside.
    t->setCursorPosition(3);
    QCOMPARE(v.view.caret(), 3);
    QVERIFY(!v.view.hasSelection());
    t->setSelection(0, 2, 5);
    QCOMPARE(v.view.selectedText(), u"llo"_s);
    t->removeSelection(0);
    QVERIFY(!v.view.hasSelection());
}

// In a document longer than an int counts, the offsets count from a window that holds the
// caret: what is read at the caret is the text there.
void TstTextViewInput::accessibleOffsetsBeyondInt()
{
    // Chunks that share one text and its index of lines: two thousand million characters
    // in little memory.
    textbuf::Chunk shared;
    for (int i = 0; i < 50'000; ++i)
        shared.text += u"%1 line of the text\n"_s.arg(i % 1000, 3, 10, QChar(u'0'));
    shared.index();
    const QString& text = shared.text;
    textbuf::TextBuffer::Builder builder(codec::LineEnd::LF);
    qint64 size = 0;
    while (size <= qint64(INT_MAX) + 100'000'000) {
        size += text.size();
        builder.append(textbuf::Chunk(shared));
    }
    fixture::ShownView v;
    v.view.setBuffer(builder.finish());
    const textbuf::TextBuffer& b = v.view.buffer();
    QCOMPARE(b.size(), size);
    QAccessibleTextInterface* t = QAccessible::queryAccessibleInterface(&v.view)->textInterface();
    const textbuf::Offset caret = b.lineStart(b.lineCount() - 3) + 4;
    v.view.setCaret(caret);
    QCOMPARE(t->characterCount(), INT_MAX);
    const int at = t->cursorPosition();
    QVERIFY(at > 0 && at < INT_MAX);
    int from = 0, to = 0;
    QCOMPARE(t->textAtOffset(at, QAccessible::ParagraphBoundary, &from, &to),
             b.text(b.lineStart(b.lineCount() - 3), b.lineStart(b.lineCount() - 2)));
    QCOMPARE(t->text(at, at + 4), b.text(caret, caret + 4));
    t->setCursorPosition(at + 2);
    QCOMPARE(v.view.caret(), caret + 2);
    // Near the start, the window starts at the document's.
    v.view.setCaret(5);
    QCOMPARE(t->cursorPosition(), 5);
    QCOMPARE(t->text(0, 7), text.left(7));
}

void TstTextViewInput::accessibleEdits()
{
    fixture::ShownView v;
    fixture::show(v.view, u"abc\r\ndef|"_s);
    QAccessibleEditableTextInterface* e =
        QAccessible::queryAccessibleInterface(&v.view)->editableTextInterface();
    QVERIFY(e);
    e->insertText(1, u"X"_s);
    QCOMPARE(fixture::marked(v.view), u"aX|bc\r\ndef"_s);
    e->deleteText(3, 6);
    QCOMPARE(fixture::marked(v.view), u"aXb|ef"_s);
    e->replaceText(0, 2, u"1\n2"_s);
    QCOMPARE(fixture::marked(v.view), u"1\r\n2|bef"_s);
    v.view.setReadOnly(true);
    QVERIFY(QAccessible::queryAccessibleInterface(&v.view)->state().readOnly);
    e->insertText(0, u"no"_s);
    e->deleteText(0, 2);
    QCOMPARE(fixture::marked(v.view), u"1\r\n2|bef"_s);
}

void TstTextViewInput::accessibleEventsFollowTheCaretAndText()
{
    fixture::ShownView v;
    fixture::show(v.view, u"ab|c"_s);
    QVERIFY(QAccessible::queryAccessibleInterface(&v.view));
    std::vector<std::unique_ptr<QAccessibleEvent>> seen;
    events = &seen;
    TextAccessible::eventSink = recordEvent;
    v.view.setCaret(1);
    v.view.insertText(u"XY");
    v.view.setSelection(0, 2);
    v.view.setCaret(1);
    v.view.setSelection(0, 2);
    v.view.deleteSelection();
    TextAccessible::eventSink = nullptr;
    events = nullptr;

    const auto find = [&](QAccessible::Event type, int index = 0) -> QAccessibleEvent* {
        for (const auto& e : seen)
            if (e->type() == type && index-- == 0)
                return e.get();
        return nullptr;
    };
    auto* moved = static_cast<QAccessibleTextCursorEvent*>(find(QAccessible::TextCaretMoved));
    QVERIFY(moved);
    QCOMPARE(moved->cursorPosition(), 1);
    // A selection made, then none: at the caret.
    QList<std::pair<int, int>> selections;
    for (const auto& e : seen)
        if (e->type() == QAccessible::TextSelectionChanged) {
            const auto* t = static_cast<QAccessibleTextSelectionEvent*>(e.get());
            selections.append({t->selectionStart(), t->selectionEnd()});
        }
    const qsizetype made = selections.indexOf(std::pair(0, 2));
    QVERIFY(made >= 0 && made + 1 < selections.size());
    QCOMPARE(selections.at(made + 1), std::pair(1, 1));
    auto* inserted = static_cast<QAccessibleTextInsertEvent*>(find(QAccessible::TextInserted));
    QVERIFY(inserted);
    QCOMPARE(inserted->changePosition(), 1);
    QCOMPARE(inserted->textInserted(), u"XY"_s);
    auto* removed = static_cast<QAccessibleTextRemoveEvent*>(find(QAccessible::TextRemoved));
    QVERIFY(removed);
    QCOMPARE(removed->changePosition(), 0);
    QCOMPARE(removed->textRemoved(), u"aX"_s);
    QCOMPARE(plain(v.view), u"Ybc"_s);
}

QTEST_MAIN(TstTextViewInput)
#include "tst_textviewinput.moc"
