// The text view's keys: caret moves, selecting with Shift, the editing keys and their undo
// steps, the clipboard keys, read-only, and the keys it leaves to the window's menu.
#include "TextViewFixture.h"

#include <QAction>
#include <QApplication>
#include <QClipboard>
#include <QMainWindow>
#include <QScrollBar>

#include <QtTest>

using namespace Qt::StringLiterals;
using codec::LineEnd;

namespace {

// Presses each key of keys: a key sequence in Qt's words ("Ctrl+Right"), or "type:" and
// the text typed.
void press(QWidget* w, const QStringList& keys)
{
    for (const QString& key : keys) {
        if (key.startsWith(u"type:")) {
            // A key event a character, with its text, as a keyboard layout sends them.
            const QString text = key.mid(5);
            for (qsizetype i = 0; i < text.size(); ++i) {
                const qsizetype n = text.at(i).isHighSurrogate() ? 2 : 1;
                QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, text.mid(i, n),
                                    Qt::NoModifier);
                i += n - 1;
            }
            continue;
        }
        const QKeyCombination k = QKeySequence(key)[0];
        QTest::keyClick(w, k.key(), k.keyboardModifiers());
    }
}

} // namespace

class TstTextViewKeys : public QObject {
    Q_OBJECT
private slots:
    void keys_data();
    void keys();
    void keysKeepEachLinesEnd();
    void undoSteps_data();
    void undoSteps();
    void rowsOfAWrappedLine();
    void keyScriptsAgainstAModel();
    void pageKeysMoveByTheRowsShown();
    void clipboardKeys_data();
    void clipboardKeys();
    void readOnlyMovesAndCopiesOnly();
    void menuTakesItsShortcuts();
};

void TstTextViewKeys::keys_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("after");
    const QString longWord(40'000, u'a');

    // Moves by character: a grapheme cluster, a surrogate pair, a break (CRLF one).
    QTest::newRow("right over a combining mark")
        << u"|e\u0301x"_s << QStringList{u"Right"_s} << u"e\u0301|x"_s;
    QTest::newRow("left over a combining mark")
        << u"e\u0301|x"_s << QStringList{u"Left"_s} << u"|e\u0301x"_s;
    QTest::newRow("right over a surrogate pair")
        << u"|\U0001F600x"_s << QStringList{u"Right"_s} << u"\U0001F600|x"_s;
    QTest::newRow("left over CRLF") << u"a\r\n|b"_s << QStringList{u"Left"_s} << u"a|\r\nb"_s;
    QTest::newRow("right over CR, then LF")
        << u"a|\rb\nc"_s << QStringList{u"Right"_s, u"Right"_s, u"Right"_s} << u"a\rb\n|c"_s;
    QTest::newRow("right stops at the end") << u"ab|"_s << QStringList{u"Right"_s} << u"ab|"_s;
    QTest::newRow("left stops at the start") << u"|ab"_s << QStringList{u"Left"_s} << u"|ab"_s;
    // Shift selects; a selection not extended gives way to its edge.
    QTest::newRow("shift+right selects clusters")
        << u"|e\u0301xy"_s << QStringList{u"Shift+Right"_s, u"Shift+Right"_s} << u"[e\u0301x|y"_s;
    QTest::newRow("shift+left from a selection's caret")
        << u"a[bc|d"_s << QStringList{u"Shift+Left"_s} << u"a[b|cd"_s;
    QTest::newRow("left ends a selection at its start")
        << u"a[bc|d"_s << QStringList{u"Left"_s} << u"a|bcd"_s;
    QTest::newRow("right ends a selection at its end")
        << u"a|bc[d"_s << QStringList{u"Right"_s} << u"abc|d"_s;

    // Words, as the plain-text widget moves over them: spaces and ASCII punctuation part
    // them; a run of Japanese without either is one.
    QTest::newRow("ctrl+right to the next word")
        << u"|hello world"_s << QStringList{u"Ctrl+Right"_s} << u"hello |world"_s;
    QTest::newRow("ctrl+right over punctuation")
        << u"hello|, world"_s << QStringList{u"Ctrl+Right"_s} << u"hello, |world"_s;
    QTest::newRow("ctrl+left to the word's start")
        << u"hello wor|ld"_s << QStringList{u"Ctrl+Left"_s} << u"hello |world"_s;
    QTest::newRow("ctrl+right over a Japanese phrase")
        << u"|今日は良い天気です 明日も"_s << QStringList{u"Ctrl+Right"_s}
        << u"今日は良い天気です |明日も"_s;
    QTest::newRow("ctrl+left over a Japanese phrase")
        << u"日本語の テキスト|"_s << QStringList{u"Ctrl+Left"_s} << u"日本語の |テキスト"_s;
    QTest::newRow("ctrl+right at a line's end takes the break")
        << u"ab|\r\ncd"_s << QStringList{u"Ctrl+Right"_s} << u"ab\r\n|cd"_s;
    QTest::newRow("ctrl+left at a line's start takes the break")
        << u"ab\n|cd"_s << QStringList{u"Ctrl+Left"_s} << u"ab|\ncd"_s;
    QTest::newRow("ctrl+shift+right selects a word")
        << u"|hello world"_s << QStringList{u"Ctrl+Shift+Right"_s} << u"[hello |world"_s;
    QTest::newRow("ctrl+right over a 40,000-character word")
        << u"|"_s + longWord + u" b"_s << QStringList{u"Ctrl+Right"_s} << longWord + u" |b"_s;

    // Rows: Up and Down keep the x; Home and End; the document's ends.
    QTest::newRow("down keeps the x over a shorter line")
        << u"aa|a\r\na\r\naaa"_s << QStringList{u"Down"_s, u"Down"_s} << u"aaa\r\na\r\naa|a"_s;
    QTest::newRow("up keeps the x")
        << u"aaa\naaa\naa|a"_s << QStringList{u"Up"_s, u"Up"_s} << u"aa|a\naaa\naaa"_s;
    QTest::newRow("up on the first row stays")
        << u"a|b\ncd"_s << QStringList{u"Up"_s} << u"a|b\ncd"_s;
    QTest::newRow("down on the last row stays")
        << u"ab\nc|d"_s << QStringList{u"Down"_s} << u"ab\nc|d"_s;
    QTest::newRow("shift+down selects")
        << u"a|b\ncd"_s << QStringList{u"Shift+Down"_s} << u"a[b\nc|d"_s;
    QTest::newRow("end") << u"a|bc\r\nd"_s << QStringList{u"End"_s} << u"abc|\r\nd"_s;
    QTest::newRow("home") << u"a\r\nbc|d"_s << QStringList{u"Home"_s} << u"a\r\n|bcd"_s;
    QTest::newRow("shift+home") << u"a\r\nbc|d"_s << QStringList{u"Shift+Home"_s}
                                << u"a\r\n|bc[d"_s;
    QTest::newRow("ctrl+end") << u"a|b\r\ncd"_s << QStringList{u"Ctrl+End"_s} << u"ab\r\ncd|"_s;
    QTest::newRow("ctrl+home") << u"ab\r\nc|d"_s << QStringList{u"Ctrl+Home"_s} << u"|ab\r\ncd"_s;
    QTest::newRow("ctrl+shift+end")
        << u"a|b\ncd"_s << QStringList{u"Ctrl+Shift+End"_s} << u"a[b\ncd|"_s;
    QTest::newRow("ctrl+a") << u"a|b\ncd"_s << QStringList{u"Ctrl+A"_s} << u"[ab\ncd|"_s;

    // Backspace takes a character, a surrogate pair whole, a break whole.
    QTest::newRow("backspace") << u"ab|c"_s << QStringList{u"Backspace"_s} << u"a|c"_s;
    QTest::newRow("backspace one mark of a cluster")
        << u"e\u0301|x"_s << QStringList{u"Backspace"_s} << u"e|x"_s;
    QTest::newRow("backspace a surrogate pair")
        << u"a\U0001F600|"_s << QStringList{u"Backspace"_s} << u"a|"_s;
    QTest::newRow("backspace CRLF") << u"a\r\n|b"_s << QStringList{u"Backspace"_s} << u"a|b"_s;
    QTest::newRow("backspace CR") << u"a\r|b\nc"_s << QStringList{u"Backspace"_s} << u"a|b\nc"_s;
    QTest::newRow("backspace at the start") << u"|ab"_s << QStringList{u"Backspace"_s} << u"|ab"_s;
    QTest::newRow("backspace a selection")
        << u"a[bc|d"_s << QStringList{u"Backspace"_s} << u"a|d"_s;
    // Delete takes a grapheme cluster, a break whole.
    QTest::newRow("delete a cluster") << u"|e\u0301x"_s << QStringList{u"Del"_s} << u"|x"_s;
    QTest::newRow("delete a surrogate pair")
        << u"|\U0001F600a"_s << QStringList{u"Del"_s} << u"|a"_s;
    QTest::newRow("delete CRLF") << u"a|\r\nb"_s << QStringList{u"Del"_s} << u"a|b"_s;
    QTest::newRow("delete at the end") << u"ab|"_s << QStringList{u"Del"_s} << u"ab|"_s;
    QTest::newRow("delete a selection") << u"a|bc[d"_s << QStringList{u"Del"_s} << u"a|d"_s;
    // The word keys, over any length of line.
    QTest::newRow("ctrl+backspace")
        << u"hello world|"_s << QStringList{u"Ctrl+Backspace"_s} << u"hello |"_s;
    QTest::newRow("ctrl+delete") << u"|hello world"_s << QStringList{u"Ctrl+Del"_s} << u"|world"_s;
    QTest::newRow("ctrl+delete at a line's end takes the break")
        << u"ab|\r\ncd"_s << QStringList{u"Ctrl+Del"_s} << u"ab|cd"_s;
    QTest::newRow("ctrl+delete in a 40,000-character line")
        << u"x\r\n|"_s + longWord + u" b\r\ny"_s << QStringList{u"Ctrl+Del"_s} << u"x\r\n|b\r\ny"_s;
    QTest::newRow("ctrl+backspace in a 40,000-character line")
        << u"x\r\nb "_s + longWord + u"|\r\ny"_s << QStringList{u"Ctrl+Backspace"_s}
        << u"x\r\nb |\r\ny"_s;
    QTest::newRow("ctrl+k takes the rest of the line")
        << u"a|bc\r\nd"_s << QStringList{u"Ctrl+K"_s} << u"a|\r\nd"_s;

    // Enter, Tab and typed text.
    QTest::newRow("enter") << u"ab|c"_s << QStringList{u"Return"_s} << u"ab\r\n|c"_s;
    QTest::newRow("shift+enter makes a line too")
        << u"ab|c"_s << QStringList{u"Shift+Return"_s} << u"ab\r\n|c"_s;
    QTest::newRow("enter over a selection")
        << u"a[bc|d"_s << QStringList{u"Enter"_s} << u"a\r\n|d"_s;
    QTest::newRow("tab") << u"a|b"_s << QStringList{u"Tab"_s} << u"a\t|b"_s;
    QTest::newRow("typed") << u"a|b"_s << QStringList{u"type:xyz"_s} << u"axyz|b"_s;
    QTest::newRow("typed surrogate pair")
        << u"a|b"_s << QStringList{u"type:\U0001F600"_s} << u"a\U0001F600|b"_s;
    QTest::newRow("typed over a selection") << u"a[bc|d"_s << QStringList{u"type:x"_s} << u"ax|d"_s;
    QTest::newRow("typed U+2028 is a character")
        << u"a|b"_s << QStringList{u"type:\u2028"_s} << u"a\u2028|b"_s;
    QTest::newRow("ctrl with a letter types nothing")
        << u"a|b"_s << QStringList{u"Ctrl+Q"_s} << u"a|b"_s;
}

void TstTextViewKeys::keys()
{
    QFETCH(QString, before);
    QFETCH(QStringList, keys);
    QFETCH(QString, after);
    fixture::ShownView v;
    QVERIFY(QTest::qWaitForWindowExposed(&v.view));
    fixture::show(v.view, before);
    press(&v.view, keys);
    QCOMPARE(fixture::marked(v.view), after);
}

// A break typed takes the document's own end, and the lines around keep theirs.
void TstTextViewKeys::keysKeepEachLinesEnd()
{
    fixture::ShownView v;
    QVERIFY(QTest::qWaitForWindowExposed(&v.view));
    fixture::show(v.view, u"a\rb\r\nc|\nd"_s, LineEnd::LF);
    press(&v.view, {u"Return"_s, u"Up"_s, u"Up"_s, u"End"_s, u"Return"_s});
    QCOMPARE(fixture::marked(v.view), u"a\rb\n|\r\nc\n\nd"_s);
    press(&v.view, {u"Backspace"_s, u"Backspace"_s});
    QCOMPARE(fixture::marked(v.view), u"a\r|\r\nc\n\nd"_s);
}

void TstTextViewKeys::undoSteps_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QStringList>("undone"); // the text after each Ctrl+Z, to the first

    QTest::newRow("typing is one step")
        << u"a|b"_s << QStringList{u"type:xyz"_s} << QStringList{u"ab"_s};
    QTest::newRow("a move ends the step")
        << u"a|b"_s << QStringList{u"type:xy"_s, u"Left"_s, u"type:z"_s}
        << QStringList{u"axyb"_s, u"ab"_s};
    QTest::newRow("backspaces are one step")
        << u"abcd|"_s << QStringList{u"Backspace"_s, u"Backspace"_s, u"Backspace"_s}
        << QStringList{u"abcd"_s};
    QTest::newRow("deletes are one step")
        << u"|abcd"_s << QStringList{u"Del"_s, u"Del"_s} << QStringList{u"abcd"_s};
    QTest::newRow("a word deleted is a step of its own")
        << u"one two|"_s << QStringList{u"Ctrl+Backspace"_s, u"Ctrl+Backspace"_s}
        << QStringList{u"one "_s, u"one two"_s};
    QTest::newRow("enter is a step of its own")
        << u"a|"_s << QStringList{u"type:b"_s, u"Return"_s, u"type:c"_s}
        << QStringList{u"ab\r\n"_s, u"ab"_s, u"a"_s};
}

void TstTextViewKeys::undoSteps()
{
    QFETCH(QString, before);
    QFETCH(QStringList, keys);
    QFETCH(QStringList, undone);
    fixture::ShownView v;
    fixture::show(v.view, before);
    const textbuf::TextBuffer& b = v.view.buffer();
    const auto text = [&b] { return b.span(0, b.size()).textWithLineEnds(); };
    const QString original = text();
    press(&v.view, keys);
    const QString edited = text();
    for (const QString& expected : undone) {
        QVERIFY(b.canUndo());
        press(&v.view, {u"Ctrl+Z"_s});
        QCOMPARE(text(), expected);
    }
    QVERIFY(!b.canUndo());
    QCOMPARE(undone.last(), original);
    // Redo takes the first step again, by either of its keys.
    const QString firstStep = undone.size() > 1 ? undone.at(undone.size() - 2) : edited;
    press(&v.view, {u"Ctrl+Y"_s});
    QCOMPARE(text(), firstStep);
    press(&v.view, {u"Ctrl+Z"_s, u"Ctrl+Shift+Z"_s});
    QCOMPARE(text(), firstStep);
}

// In a line wrapped into rows, Home and End keep to the caret's row (End before the space
// the row wrapped at), and Up and Down go from row to row at the same x.
void TstTextViewKeys::rowsOfAWrappedLine()
{
    fixture::ShownView v;
    QVERIFY(QTest::qWaitForWindowExposed(&v.view));
    QString line; // words of the same width
    for (int i = 0; i < 60; ++i)
        line += u"w%1 "_s.arg(i, 2, 10, QChar(u'0'));
    fixture::show(v.view, u"|"_s + line + u"\r\nnext"_s);
    const textbuf::TextBuffer& b = v.view.buffer();
    const auto [start, end] = v.view.rowAround(0);
    QCOMPARE(start, 0);
    QVERIFY(end > 8 && end < line.size());
    QCOMPARE(b.at(end - 1), u' ');
    press(&v.view, {u"End"_s});
    QCOMPARE(v.view.caret(), end - 1);
    press(&v.view, {u"Home"_s});
    QCOMPARE(v.view.caret(), 0);
    press(&v.view, {u"Right"_s, u"Right"_s, u"Right"_s, u"Right"_s, u"Right"_s, u"Down"_s});
    QCOMPARE(v.view.caret(), end + 5);
    QCOMPARE(v.view.rowAround(v.view.caret()).first, end);
    press(&v.view, {u"Shift+Home"_s});
    QCOMPARE(fixture::marked(v.view).indexOf(u'|'), end);
    press(&v.view, {u"Up"_s});
    QCOMPARE(v.view.caret(), 0);
    // Down row by row reaches the next line, and stays on its last row.
    for (int i = 0; i < 100 && b.lineAt(v.view.caret()) == 0; ++i)
        press(&v.view, {u"Down"_s});
    QCOMPARE(b.lineAt(v.view.caret()), 1);
    press(&v.view, {u"Down"_s, u"End"_s});
    QCOMPARE(v.view.caret(), b.size());
}

namespace {

// The text as a file holds it: a character or a break with its own end, each.
struct Model {
    QList<QString> units;
    qsizetype caret = 0, anchor = 0;
    QString saved() const { return units.join(QString()); }
    qsizetype from() const { return std::min(caret, anchor); }
    qsizetype to() const { return std::max(caret, anchor); }
    void removeSelection()
    {
        units.remove(from(), to() - from());
        caret = anchor = from();
    }
    void insert(const QString& unit)
    {
        removeSelection();
        units.insert(caret, unit);
        caret = anchor = caret + 1;
    }
};

} // namespace

// Random key scripts over documents of mixed line ends, against a model of the text as a
// file holds it: after every key the saved text and the caret are the model's (untouched
// breaks keep their ends, typed ones take the document's own); undoing all gives the file
// back, redoing all the edited text.
void TstTextViewKeys::keyScriptsAgainstAModel()
{
    const QStringList ends{u"\r\n"_s, u"\n"_s, u"\r"_s};
    for (quint32 seed = 1; seed <= 40; ++seed) {
        QRandomGenerator random(seed);
        Model m;
        for (int line = 0, lines = random.bounded(1, 6); line < lines; ++line) {
            // (A line after a CR is not empty: CR and LF at once would read as CRLF.)
            const bool afterCR = !m.units.isEmpty() && m.units.last() == u"\r";
            for (int i = 0, n = random.bounded(afterCR ? 1 : 0, 8); i < n; ++i)
                m.units.append(QString(QChar(u'a' + random.bounded(0, 5))));
            if (line + 1 < lines)
                m.units.append(ends.at(random.bounded(0, 3)));
        }
        const QString original = m.saved();
        fixture::ShownView v;
        fixture::show(v.view, u"|"_s + original, LineEnd::LF);
        const textbuf::TextBuffer& b = v.view.buffer();
        QString script;
        for (int step = 0; step < 60; ++step) {
            const int k = random.bounded(0, 10);
            const qsizetype size = m.units.size();
            QString key;
            switch (k) {
            case 0:
                key = u"Left"_s;
                m.caret = m.caret != m.anchor ? m.from() : std::max<qsizetype>(m.caret - 1, 0);
                m.anchor = m.caret;
                break;
            case 1:
                key = u"Right"_s;
                m.caret = m.caret != m.anchor ? m.to() : std::min(m.caret + 1, size);
                m.anchor = m.caret;
                break;
            case 2:
                key = u"Shift+Left"_s;
                m.caret = std::max<qsizetype>(m.caret - 1, 0);
                break;
            case 3:
                key = u"Shift+Right"_s;
                m.caret = std::min(m.caret + 1, size);
                break;
            case 4:
                key = u"Backspace"_s;
                if (m.caret == m.anchor && m.caret > 0)
                    m.anchor = m.caret - 1;
                m.removeSelection();
                break;
            case 5:
                key = u"Del"_s;
                if (m.caret == m.anchor && m.caret < size)
                    m.anchor = m.caret + 1;
                m.removeSelection();
                break;
            case 6:
                key = u"Return"_s;
                m.insert(u"\n"_s);
                break;
            case 7:
                key = random.bounded(0, 2) ? u"Ctrl+Home"_s : u"Ctrl+End"_s;
                m.caret = m.anchor = key == u"Ctrl+Home" ? 0 : size;
                break;
            default: {
                const QString c(QChar(u'v' + random.bounded(0, 4)));
                key = u"type:"_s + c;
                m.insert(c);
            }
            }
            script += key + u' ';
            press(&v.view, {key});
            QCOMPARE(b.span(0, b.size()).textWithLineEnds(), m.saved());
            QVERIFY2(v.view.caret() == m.caret && v.view.anchor() == m.anchor,
                     qPrintable(u"seed %1: %2"_s.arg(seed).arg(script)));
        }
        const QString edited = m.saved();
        while (b.canUndo())
            press(&v.view, {u"Ctrl+Z"_s});
        QCOMPARE(b.span(0, b.size()).textWithLineEnds(), original);
        while (b.canRedo())
            press(&v.view, {u"Ctrl+Shift+Z"_s});
        QCOMPARE(b.span(0, b.size()).textWithLineEnds(), edited);
    }
}

// PageDown and PageUp move the caret by the rows the area shows, keeping its x, and
// scroll the text with it; at the last page, to the last row.
void TstTextViewKeys::pageKeysMoveByTheRowsShown()
{
    fixture::ShownView v;
    QVERIFY(QTest::qWaitForWindowExposed(&v.view));
    QString text;
    for (int i = 0; i < 200; ++i)
        text += u"%1 line\n"_s.arg(i, 3, 10, QChar(u'0'));
    fixture::show(v.view, u"00|"_s + text.mid(2));
    const textbuf::TextBuffer& b = v.view.buffer();
    const int xBefore = v.view.caretRect().left();
    press(&v.view, {u"PgDown"_s});
    const qint64 line = b.lineAt(v.view.caret());
    // The area shows about 300 / 19 rows; a page is what it shows whole.
    QVERIFY2(line >= 10 && line <= 18, qPrintable(QString::number(line)));
    QCOMPARE(v.view.caret() - b.lineStart(line), 2);
    QVERIFY(v.view.firstVisibleLine() > 0);
    QVERIFY(v.view.viewport()->rect().contains(v.view.caretRect().center()));
    QCOMPARE(v.view.caretRect().left(), xBefore);
    press(&v.view, {u"Shift+PgDown"_s});
    QCOMPARE(b.lineAt(v.view.caret()), 2 * line);
    QCOMPARE(v.view.anchor(), b.lineStart(line) + 2);
    press(&v.view, {u"PgUp"_s, u"PgUp"_s});
    QCOMPARE(v.view.caret(), 2);
    QVERIFY(!v.view.hasSelection());
    // From the last page, to the last row.
    press(&v.view, {u"Ctrl+End"_s, u"Up"_s, u"Up"_s, u"PgDown"_s});
    QCOMPARE(b.lineAt(v.view.caret()), b.lineCount() - 1);
    // Up and Down from a caret placed far from the screen go from its own row.
    press(&v.view, {u"Ctrl+Home"_s});
    v.view.setCaret(b.lineStart(150) + 2);
    press(&v.view, {u"Up"_s});
    QCOMPARE(v.view.caret(), b.lineStart(149) + 2);
    v.view.setCaret(b.lineStart(3) + 2);
    press(&v.view, {u"Down"_s});
    QCOMPARE(v.view.caret(), b.lineStart(4) + 2);
    v.view.setCaret(b.lineStart(195) + 2);
    press(&v.view, {u"PgUp"_s});
    QCOMPARE(v.view.caret() - b.lineStart(b.lineAt(v.view.caret())), 2);
    QVERIFY(b.lineAt(v.view.caret()) < 195);
}

void TstTextViewKeys::clipboardKeys_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QString>("clipboard");
    // Copied text is the document's text: a break as a line feed, whatever its end.
    QTest::newRow("ctrl+c") << u"a[b\r\nc|d"_s << u"Ctrl+C"_s << u"a[b\r\nc|d"_s << u"b\nc"_s;
    QTest::newRow("ctrl+insert") << u"a[bc|d"_s << u"Ctrl+Ins"_s << u"a[bc|d"_s << u"bc"_s;
    QTest::newRow("ctrl+x") << u"a[b\r\nc|d"_s << u"Ctrl+X"_s << u"a|d"_s << u"b\nc"_s;
    QTest::newRow("shift+delete") << u"a[bc|d"_s << u"Shift+Del"_s << u"a|d"_s << u"bc"_s;
    // Pasted breaks take the document's own end.
    QTest::newRow("ctrl+v") << u"a|d"_s << u"Ctrl+V"_s << u"ax\r\ny|d"_s << u"x\ny"_s;
    QTest::newRow("shift+insert") << u"a[bc|d"_s << u"Shift+Ins"_s << u"ax\r\ny|d"_s << u"x\ny"_s;
    // As in Qt's text widgets on X11: the primary selection.
    QTest::newRow("ctrl+shift+insert")
        << u"a|d"_s << u"Ctrl+Shift+Ins"_s << u"aprimary|d"_s << u"unchanged"_s;
}

void TstTextViewKeys::clipboardKeys()
{
    QFETCH(QString, before);
    QFETCH(QString, key);
    QFETCH(QString, after);
    QFETCH(QString, clipboard);
    fixture::ShownView v;
    const bool pastes = key == u"Ctrl+V" || key == u"Shift+Ins";
    QApplication::clipboard()->setText(pastes ? clipboard : u"unchanged"_s);
    QApplication::clipboard()->setText(u"primary"_s, QClipboard::Selection);
    fixture::show(v.view, before);
    press(&v.view, {key});
    QCOMPARE(fixture::marked(v.view), after);
    QTRY_COMPARE(QApplication::clipboard()->text(), clipboard);
}

// Read-only: the caret moves and the selection copies, but no key edits.
void TstTextViewKeys::readOnlyMovesAndCopiesOnly()
{
    fixture::ShownView v;
    fixture::show(v.view, u"ab|c\r\nde"_s);
    v.view.setReadOnly(true);
    QApplication::clipboard()->setText(u"pasted"_s);
    press(&v.view, {u"type:x"_s, u"Backspace"_s, u"Del"_s, u"Return"_s, u"Tab"_s, u"Ctrl+V"_s,
                    u"Ctrl+Backspace"_s, u"Ctrl+K"_s});
    QCOMPARE(fixture::marked(v.view), u"ab|c\r\nde"_s);
    QVERIFY(!v.view.buffer().canUndo());
    press(&v.view, {u"Shift+Down"_s, u"Ctrl+X"_s});
    QCOMPARE(fixture::marked(v.view), u"ab[c\r\nde|"_s);
    press(&v.view, {u"Ctrl+C"_s});
    QTRY_COMPARE(QApplication::clipboard()->text(), u"c\nde"_s);
}

// In a window, the Edit menu's shortcuts run the menu's commands, not the view's own; the
// keys that move and edit stay the view's, though a shortcut of the window has them.
void TstTextViewKeys::menuTakesItsShortcuts()
{
    QMainWindow w;
    auto* view = new TextView;
    w.setCentralWidget(view);
    QStringList ran;
    for (const auto& [name, keys] : std::initializer_list<std::pair<QString, QKeySequence>>{
             {u"undo"_s, QKeySequence::Undo},
             {u"cut"_s, QKeySequence::Cut},
             {u"copy"_s, QKeySequence::Copy},
             {u"paste"_s, QKeySequence::Paste},
             {u"selectAll"_s, QKeySequence::SelectAll},
             {u"delete"_s, QKeySequence(Qt::Key_Delete)},
             {u"wordRight"_s, QKeySequence(Qt::CTRL | Qt::Key_Right)},
         }) {
        auto* a = new QAction(name, &w);
        a->setShortcut(keys);
        QObject::connect(a, &QAction::triggered, &w, [&ran, name = name] { ran << name; });
        w.addAction(a);
    }
    w.show();
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    view->setFocus();
    QTRY_VERIFY(view->hasFocus());
    fixture::show(*view, u"a[bc|d e"_s);
    press(view, {u"Ctrl+Z"_s, u"Ctrl+X"_s, u"Ctrl+C"_s, u"Ctrl+V"_s, u"Ctrl+A"_s});
    QCOMPARE(ran, (QStringList{u"undo"_s, u"cut"_s, u"copy"_s, u"paste"_s, u"selectAll"_s}));
    QCOMPARE(fixture::marked(*view), u"a[bc|d e"_s);
    press(view, {u"Del"_s, u"Ctrl+Right"_s});
    QCOMPARE(fixture::marked(*view), u"ad |e"_s);
    QCOMPARE(ran.size(), 5);
    // Read-only, the window's shortcuts have those keys.
    view->setReadOnly(true);
    press(view, {u"Del"_s});
    QCOMPARE(ran.last(), u"delete"_s);
}

QTEST_MAIN(TstTextViewKeys)
#include "tst_textviewkeys.moc"
