// The text view against Qt's plain-text widget, the text area the editor had before it:
// the same keys and clicks, on the same small documents (LF line ends, which both hold the
// same way), in the same font, width, tab stops and wrapping, give the same text, caret and
// selection after every one of them.
#include "TextViewFixture.h"

#include "platform/Twips.h"

#include <QClipboard>
#include <QMenu>
#include <QPlainTextEdit>
#include <QRandomGenerator>

#include <QtTest>

using namespace Qt::StringLiterals;
using codec::LineEnd;

namespace {

// The plain-text widget as the old text area set it up, and a view beside it.
struct Pair {
    QPlainTextEdit edit;
    fixture::ShownView shown;
    TextView& view = shown.view;
    explicit Pair(QSize size = QSize(1000, 300))
    {
        edit.setFont(view.font());
        edit.setLineWrapMode(QPlainTextEdit::WidgetWidth);
        edit.setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
        edit.setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
        edit.setTabStopDistance(twips::atDpi(TextView::kDefaultTabTwips, TextView::kLayoutDpi));
        edit.resize(size);
        view.resize(size);
        edit.show();
        QVERIFY(QTest::qWaitForWindowExposed(&edit));
        QVERIFY(QTest::qWaitForWindowExposed(&view));
    }
    void show(const QString& text)
    {
        edit.setPlainText(text);
        QTextCursor c = edit.textCursor();
        c.setPosition(0);
        edit.setTextCursor(c);
        fixture::show(view, text, LineEnd::LF);
        view.setCaret(0);
    }
    // Text, caret and anchor of each, as "text|caret[anchor".
    QString editState() const
    {
        const QTextCursor c = edit.textCursor();
        return state(edit.toPlainText(), c.position(), c.anchor());
    }
    QString viewState() const
    {
        const textbuf::TextBuffer& b = view.buffer();
        return state(b.text(0, b.size()), view.caret(), view.anchor());
    }
    static QString state(QString text, qint64 caret, qint64 anchor)
    {
        text.replace(u'\n', u'⏎');
        return u"caret %1 anchor %2: %3"_s.arg(caret).arg(anchor).arg(text);
    }
    // Where each caret is on the screen, to read in a difference's message.
    QString where() const
    {
        const textbuf::TextBuffer& b = view.buffer();
        return u"widget: line %1 x %2 top %3; view: line %4 x %5 top %6"_s
            .arg(edit.textCursor().blockNumber())
            .arg(edit.cursorRect().left())
            .arg(edit.cursorRect().top())
            .arg(b.lineAt(view.caret()))
            .arg(view.caretRect().left())
            .arg(view.caretRect().top());
    }
};

// A key of the scripts: a key sequence in Qt's words ("Ctrl+Right"), or "type:" and the
// text a keyboard layout or an input method sends with it.
void pressOn(QWidget* w, const QString& key)
{
    if (key.startsWith(u"type:")) {
        QTest::sendKeyEvent(QTest::Click, w, Qt::Key_unknown, key.mid(5), Qt::NoModifier);
        return;
    }
    const QKeyCombination k = QKeySequence(key)[0];
    QTest::keyClick(w, k.key(), k.keyboardModifiers());
}

// The keys as the old text area took them. Undo and Redo were the window's commands (the
// widget's own undo()/redo(): the Edit menu took Ctrl+Z and Ctrl+Y); Enter, and Shift+Enter
// too, made a line break of its own as one edit (the widget's own Enter would make an
// empty line's break two undo steps, and Shift+Enter a separator inside the line).
void pressOnEdit(QPlainTextEdit& edit, const QString& key)
{
    if (key == u"Ctrl+Z") {
        edit.undo();
    } else if (key == u"Ctrl+Y") {
        edit.redo();
    } else if (key == u"Return" || key == u"Shift+Return") {
        QTextCursor c = edit.textCursor();
        c.beginEditBlock();
        c.removeSelectedText();
        c.insertBlock(c.blockFormat(), QTextCharFormat());
        c.endEditBlock();
        edit.setTextCursor(c);
    } else {
        pressOn(&edit, key);
    }
}

// The key on both.
void pressOnBoth(Pair& pair, const QString& key)
{
    pressOnEdit(pair.edit, key);
    pressOn(&pair.view, key);
}

// Empty where both show the same text, caret and anchor; else what each shows, after what.
QString unlike(const Pair& pair, const QString& after)
{
    if (pair.viewState() == pair.editState())
        return {};
    return u"after %1: %2, the widget %3"_s.arg(after, pair.viewState(), pair.editState());
}

// Small documents of short lines: ASCII words, spaces, punctuation, Japanese, tabs.
QString randomDocument(QRandomGenerator& rng)
{
    static const QStringList pieces{u"ab"_s, u"x"_s,        u" "_s,  u"  "_s,   u"日本語"_s,
                                    u"。"_s, u"かな"_s,     u"."_s,  u"\t"_s,   u"foo_1"_s,
                                    u"、"_s, u"カタカナ"_s, u"\n"_s, u"\n\n"_s, u"Ω"_s};
    QString text;
    const int n = rng.bounded(0, 14);
    for (int i = 0; i < n; ++i)
        text += pieces.at(rng.bounded(int(pieces.size())));
    return text;
}

const QStringList kEditKeys{
    u"Left"_s,           u"Right"_s,       u"Shift+Left"_s,      u"Shift+Right"_s,
    u"Ctrl+Left"_s,      u"Ctrl+Right"_s,  u"Ctrl+Shift+Left"_s, u"Ctrl+Shift+Right"_s,
    u"Home"_s,           u"End"_s,         u"Shift+Home"_s,      u"Shift+End"_s,
    u"Ctrl+Home"_s,      u"Ctrl+End"_s,    u"Ctrl+Shift+Home"_s, u"Ctrl+Shift+End"_s,
    u"type:a"_s,         u"type: "_s,      u"type:."_s,          u"type:日"_s,
    u"type:本語"_s,      u"type:。"_s,     u"Backspace"_s,       u"Delete"_s,
    u"Ctrl+Backspace"_s, u"Ctrl+Delete"_s, u"Return"_s,          u"Tab"_s,
    u"Ctrl+Z"_s,         u"Ctrl+Y"_s,      u"Ctrl+A"_s,
};

// Up, Down and the page keys: their result is a matter of rows on the screen.
const QStringList kRowKeys{
    u"Up"_s,         u"Down"_s,         u"Shift+Up"_s,  u"Shift+Down"_s, u"PgUp"_s,     u"PgDown"_s,
    u"Shift+PgUp"_s, u"Shift+PgDown"_s, u"Left"_s,      u"Right"_s,      u"End"_s,      u"Home"_s,
    u"type:a"_s,     u"Return"_s,       u"Backspace"_s, u"Ctrl+Home"_s,  u"Ctrl+End"_s,
};

// A page is, for the view, the rows the area shows whole, and the caret keeps its place on
// the screen; Qt's widget moves its caret until it went the area's height, so one or two
// rows further, and scrolls by its own steps. Where the carets end on different lines,
// pages are compared on what does not depend on that: the text, the anchor, and that each
// caret went the same way from the same line. True when they did so (the script cannot
// go on comparing from there); false where the carets are to be compared as they are.
bool pagedApartAlike(const Pair& pair, qint64 lineBefore, bool down, bool selects)
{
    const QTextCursor c = pair.edit.textCursor();
    const textbuf::TextBuffer& b = pair.view.buffer();
    const qint64 editLine = c.blockNumber();
    const qint64 viewLine = b.lineAt(pair.view.caret());
    const auto way = [&](qint64 line) { return line < lineBefore ? -1 : line > lineBefore; };
    const bool anchorsAlike =
        selects ? c.anchor() == pair.view.anchor() : !c.hasSelection() && !pair.view.hasSelection();
    return editLine != viewLine && way(editLine) == way(viewLine) &&
           way(viewLine) == (down ? 1 : -1) && anchorsAlike && pair.edit.toPlainText() == b.text();
}

// Where the widget's undo steps are its storage showing through, and the view's differ
// on purpose; from there on undo would differ, so the script stops comparing.
// - The widget joins Backspace or Delete presses into one step only where the characters
//   they take lay side by side in its storage as well (typed in that order): Delete twice
//   on ".a", the "." typed after the "a", is two steps there, and one where they were typed
//   in order (Backspace then Delete alike). The view joins every run of single characters
//   taken side by side.
// - After an undo (redo), the widget joins what is typed next to the step before the one
//   undone, where it goes on where that step ended: one Undo then takes that step's change
//   too, which the user made before the undo. In the view, what follows an undo is a step
//   of its own.
struct WidgetSteps {
    int removedTo = -1; // the caret after the last of a run of removals; -1: no run
    bool afterUndo = false;

    // After key on the widget; true when its steps went one of those ways.
    bool departBy(const QString& key, const QPlainTextEdit& edit, int stepsBefore,
                  const QString& textBefore, const QTextCursor& before)
    {
        const int steps = edit.document()->availableUndoSteps();
        const QString text = edit.toPlainText();
        if (key == u"Ctrl+Z" || key == u"Ctrl+Y") {
            afterUndo = afterUndo || text != textBefore;
            removedTo = -1;
            return false;
        }
        if (text == textBefore)
            return false;
        const bool joinedAcrossUndo = afterUndo && steps <= stepsBefore;
        afterUndo = false;
        // A line break taken is a step of its own in both.
        const bool removal = key == u"Backspace" || key == u"Delete";
        if (!removal || before.hasSelection() || text.size() != textBefore.size() - 1 ||
            text.count(u'\n') != textBefore.count(u'\n')) {
            removedTo = -1;
            return joinedAcrossUndo;
        }
        const bool goesOn = removedTo == before.position();
        removedTo = edit.textCursor().position();
        return joinedAcrossUndo || (goesOn && steps > stepsBefore);
    }
};

// The mouse, as a window system sends it: a press, a move with the button held, a
// release, the double click's own event.
void mouse(QWidget* w, QEvent::Type type, QPoint at, Qt::KeyboardModifiers mods = {})
{
    const Qt::MouseButton button = type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton;
    const Qt::MouseButtons held =
        type == QEvent::MouseButtonRelease ? Qt::NoButton : Qt::LeftButton;
    QMouseEvent e(type, at, w->mapToGlobal(at), button, held, mods);
    QApplication::sendEvent(w, &e);
}

// A mouse gesture of the scripts at point a (and b, for a drag).
void gesture(QWidget* viewport, const QString& what, QPoint a, QPoint b)
{
    const Qt::KeyboardModifiers mods =
        what.startsWith(u"shift") ? Qt::ShiftModifier : Qt::KeyboardModifiers();
    if (what == u"drag") {
        // Pressed outside any selection (a press in it would start a drag of the text): a
        // click at a first takes the selection away.
        mouse(viewport, QEvent::MouseButtonPress, a);
        mouse(viewport, QEvent::MouseButtonRelease, a);
    }
    mouse(viewport, QEvent::MouseButtonPress, a, mods);
    if (what == u"drag" || what == u"shift drag") {
        mouse(viewport, QEvent::MouseMove, (a + b) / 2, mods);
        mouse(viewport, QEvent::MouseMove, b, mods);
        mouse(viewport, QEvent::MouseButtonRelease, b, mods);
        return;
    }
    mouse(viewport, QEvent::MouseButtonRelease, a, mods);
    if (what == u"double click" || what == u"triple click") {
        mouse(viewport, QEvent::MouseButtonDblClick, a);
        mouse(viewport, QEvent::MouseButtonRelease, a);
    }
    if (what == u"triple click") {
        mouse(viewport, QEvent::MouseButtonPress, a);
        mouse(viewport, QEvent::MouseButtonRelease, a);
    }
}

} // namespace

class TstTextViewParity : public QObject {
    Q_OBJECT
private slots:
    void keysAlike_data();
    void keysAlike();
    void randomKeys_data();
    void randomKeys();
    void clicksAlike_data();
    void clicksAlike();
    void rowsWrapWhereTheWidgetWraps();
    void randomClicks();
    void menuEntries_data();
    void menuEntries();
};

void TstTextViewParity::keysAlike_data()
{
    QTest::addColumn<QString>("text"); // the caret at "|"
    QTest::addColumn<QStringList>("keys");

    // Undo steps: typing goes on in one step where it goes on where the step's text ended,
    // whatever keys came between that changed nothing.
    QTest::newRow("end at the line's end keeps the typing one step")
        << u"x|"_s << QStringList{u"type:a"_s, u"End"_s, u"type:b"_s, u"Ctrl+Z"_s};
    QTest::newRow("a selection made and let go keeps the typing one step")
        << u"x|"_s
        << QStringList{u"type:a"_s, u"Shift+Left"_s, u"Right"_s, u"type:b"_s, u"Ctrl+Z"_s};
    QTest::newRow("ctrl+delete with nothing to take keeps the typing one step")
        << u"x|"_s << QStringList{u"type:a"_s, u"Ctrl+Delete"_s, u"type:b"_s, u"Ctrl+Z"_s};
    QTest::newRow("redo with nothing to redo keeps the typing one step")
        << u"x|"_s << QStringList{u"type:a"_s, u"Ctrl+Y"_s, u"type:b"_s, u"Ctrl+Z"_s};
    QTest::newRow("a line break taken by backspace is a step of its own")
        << u"ab\n|cd"_s << QStringList{u"Backspace"_s, u"Backspace"_s, u"Ctrl+Z"_s, u"Ctrl+Z"_s};
    QTest::newRow("a line break taken by delete is a step of its own")
        << u"a|b\ncd"_s
        << QStringList{u"Delete"_s, u"Delete"_s, u"Delete"_s, u"Ctrl+Z"_s, u"Ctrl+Z"_s};
    // The x Up and Down keep.
    QTest::newRow("end takes up the caret's own x again")
        << u"abcdef|\nab\nabcdef"_s << QStringList{u"Down"_s, u"End"_s, u"Down"_s};
    QTest::newRow("an editing key that changes nothing takes up the caret's own x")
        << u"abcdef|\nabcdef\nab"_s << QStringList{u"Down"_s, u"Down"_s, u"Delete"_s, u"Up"_s};
    QTest::newRow("the x kept is not rounded to pixels")
        << u"a|a\n.x\nfoo_1\n日本語"_s
        << QStringList{u"Down"_s, u"Down"_s, u"Down"_s, u"Up"_s, u"Up"_s, u"Up"_s};
    // The first and last rows.
    QTest::newRow("shift+down on the last row selects to the end")
        << u"ab\nc|d"_s << QStringList{u"Shift+Down"_s};
    QTest::newRow("shift+up on the first row selects to the start")
        << u"a|b\ncd"_s << QStringList{u"Shift+Up"_s};
    QTest::newRow("down on the last row leaves the selection")
        << u"ab\nc|d"_s << QStringList{u"Shift+Left"_s, u"Down"_s};
    QTest::newRow("after shift+down to the end, the x kept is the end's")
        << u"abcdef|\nabcdef\nab"_s << QStringList{u"Down"_s, u"Down"_s, u"Shift+Down"_s, u"Up"_s};
    QTest::newRow("page down on the last row leaves the selection")
        << u"ab\ncd|ef"_s << QStringList{u"Shift+Left"_s, u"PgDown"_s};
    QTest::newRow("page up on the first row leaves the selection")
        << u"ab|cd\nef"_s << QStringList{u"Shift+Right"_s, u"PgUp"_s};
}

void TstTextViewParity::keysAlike()
{
    QFETCH(QString, text);
    QFETCH(QStringList, keys);
    Pair pair;
    const int caret = int(text.indexOf(u'|'));
    pair.show(text.remove(u'|'));
    QTextCursor c = pair.edit.textCursor();
    c.setPosition(caret);
    pair.edit.setTextCursor(c);
    pair.view.setCaret(caret);
    for (const QString& key : keys) {
        pressOnBoth(pair, key);
        const QString differs = unlike(pair, key);
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
    }
}

void TstTextViewParity::randomKeys_data()
{
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<int>("lines"); // at least this many lines of their own, for the page keys
    QTest::addColumn<int>("presses");
    QTest::newRow("moves, typing and deletions") << kEditKeys << 0 << 40;
    QTest::newRow("rows and pages, unwrapped lines") << kRowKeys << 40 << 30;
}

void TstTextViewParity::randomKeys()
{
    QFETCH(QStringList, keys);
    QFETCH(int, lines);
    QFETCH(int, presses);
    Pair pair;
    for (quint32 seed = 1; seed <= 600; ++seed) {
        QRandomGenerator rng(seed);
        QString text = randomDocument(rng);
        for (int i = 0; i < lines; ++i)
            text += u'\n' + randomDocument(rng).remove(u'\n');
        pair.show(text);
        // The keys so far and the state each left, for the message of a difference.
        QStringList done{pair.editState()};
        WidgetSteps widgetSteps;
        for (int i = 0; i < presses; ++i) {
            const QString key = keys.at(rng.bounded(int(keys.size())));
            const QTextCursor before = pair.edit.textCursor();
            const int stepsBefore = pair.edit.document()->availableUndoSteps();
            const QString textBefore = pair.edit.toPlainText();
            pressOnBoth(pair, key);
            if (key.contains(u"Pg") &&
                pagedApartAlike(pair, before.blockNumber(), key.endsWith(u"Down"),
                                key.startsWith(u"Shift+")))
                break;
            const bool departs =
                widgetSteps.departBy(key, pair.edit, stepsBefore, textBefore, before);
            const QString want = pair.editState();
            const QString got = pair.viewState();
            done << key + u" -> "_s + pair.where() + u" "_s + want;
            if (want != got) {
                qWarning().noquote() << "seed" << seed << "\n" << done.join(u"\n");
                qWarning().noquote() << pair.where();
                QCOMPARE(got, want);
            }
            if (departs)
                break;
        }
    }
}

void TstTextViewParity::clicksAlike_data()
{
    // Gestures at points of the area: "what x y", or "key:" and a key of the scripts.
    QTest::addColumn<QString>("text");
    QTest::addColumn<QStringList>("gestures");
    QTest::newRow("shift click after a triple click extends by lines")
        << u"ab\ncd\nef\n"_s << QStringList{u"triple click 10 10"_s, u"shift click 10 50"_s};
    QTest::newRow("shift click back after a triple click")
        << u"ab\ncd\nef\n"_s << QStringList{u"triple click 10 50"_s, u"shift click 10 10"_s};
    QTest::newRow("a click above the first row is the text's start")
        << u"abc\ndef"_s << QStringList{u"click 200 1"_s};
    QTest::newRow("a click below the last row is the text's end")
        << u"abc\ndef"_s << QStringList{u"click 10 250"_s};
    QTest::newRow("an empty last line triple-clicked is no unit")
        << u"ab\ncd\n"_s << QStringList{u"triple click 10 50"_s, u"shift click 10 5"_s};
    QTest::newRow("typing over a double-clicked word forgets the word")
        << u"abc def ghi"_s
        << QStringList{u"double click 10 10"_s, u"key:type:x"_s, u"shift click 200 10"_s};
}

void TstTextViewParity::clicksAlike()
{
    QFETCH(QString, text);
    QFETCH(QStringList, gestures);
    Pair pair(QSize(300, 300));
    pair.show(text);
    for (const QString& g : gestures) {
        if (g.startsWith(u"key:")) {
            pressOnBoth(pair, g.mid(4));
        } else {
            const QStringList words = g.split(u' ');
            const QString what = words.mid(0, words.size() - 2).join(u' ');
            const QPoint at(words.at(words.size() - 2).toInt(), words.last().toInt());
            gesture(pair.edit.viewport(), what, at, at);
            gesture(pair.view.viewport(), what, at, at);
        }
        const QString differs = unlike(pair, g);
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
    }
}

void TstTextViewParity::rowsWrapWhereTheWidgetWraps()
{
    // Lines of narrow letters, a little longer each time, so that one of them meets the
    // area's edge to the pixel: End on the first row goes where the widget's row ends.
    Pair pair(QSize(300, 300));
    for (int n = 40; n <= 140; ++n) {
        const QString text = QString(n, u'l') + u" x"_s;
        pair.show(text);
        pressOnBoth(pair, u"End"_s);
        const QString differs = unlike(pair, u"End, %1 letters"_s.arg(n));
        QVERIFY2(differs.isEmpty(), qPrintable(differs));
    }
}

void TstTextViewParity::randomClicks()
{
    // Clicks, double clicks (a word), triple clicks (a line and its break), Shift+clicks and
    // drags at the same points of the same text, wrapped at the area's width.
    Pair pair(QSize(300, 300));
    const QStringList gestures{u"click"_s,        u"shift click"_s, u"double click"_s,
                               u"triple click"_s, u"drag"_s,        u"shift drag"_s};
    for (quint32 seed = 1; seed <= 300; ++seed) {
        QRandomGenerator rng(seed);
        QString text;
        for (int i = 0; i < 6; ++i)
            text += randomDocument(rng) + u'\n';
        pair.show(text);
        QStringList done{pair.editState()};
        // After a double click, until a click places the caret, Shift extends the selection
        // by words: the widget to the nearer edge of the word at the pointer (and not at all
        // outside that word), the view to the whole word. The rest of such a seed differs.
        bool byWords = false;
        // A press near the last double click's place, soon after it, is a triple click; the
        // seed ends with one there, so that no click of the next seed is.
        std::optional<QPoint> doubleClicked;
        const auto endTripleClick = qScopeGuard([&] {
            if (!doubleClicked)
                return;
            for (QWidget* w : {pair.edit.viewport(), pair.view.viewport()}) {
                mouse(w, QEvent::MouseButtonPress, *doubleClicked);
                mouse(w, QEvent::MouseButtonRelease, *doubleClicked);
            }
        });
        for (int i = 0; i < 12; ++i) {
            const QString what = gestures.at(rng.bounded(int(gestures.size())));
            const auto point = [&rng] { return QPoint(rng.bounded(0, 290), rng.bounded(0, 200)); };
            const QPoint a = point(), b = point();
            gesture(pair.edit.viewport(), what, a, b);
            gesture(pair.view.viewport(), what, a, b);
            if (!what.startsWith(u"shift"))
                byWords = what == u"double click";
            if (what == u"double click" || what == u"triple click")
                doubleClicked = a;
            if (byWords && what.startsWith(u"shift"))
                break;
            const QString want = pair.editState();
            const QString got = pair.viewState();
            // The word a double click takes is the view's own (Qt's word boundaries: a run of
            // katakana, a kanji, a run of spaces); the widget took the run between spaces and
            // ASCII punctuation, and on a space the word before it. Where they differ, the
            // rest of this seed would differ too.
            if (what == u"double click" && want != got)
                break;
            done << u"%1 at (%2, %3) to (%4, %5) -> "_s.arg(what)
                            .arg(a.x())
                            .arg(a.y())
                            .arg(b.x())
                            .arg(b.y()) +
                        want;
            if (want != got) {
                qWarning().noquote() << "seed" << seed << "\n" << done.join(u"\n");
                qWarning().noquote() << pair.where();
                QCOMPARE(got, want);
            }
        }
    }
}

void TstTextViewParity::menuEntries_data()
{
    QTest::addColumn<QString>("text"); // the caret at "|", the anchor at "["
    QTest::addColumn<QStringList>("keys");
    QTest::addColumn<QString>("clipboard");
    QTest::addColumn<bool>("readOnly");
    QTest::newRow("no selection") << u"ab|c"_s << QStringList() << u"x"_s << false;
    QTest::newRow("a selection") << u"a[bc|"_s << QStringList() << u"x"_s << false;
    QTest::newRow("empty text") << u"|"_s << QStringList() << u"x"_s << false;
    QTest::newRow("empty clipboard") << u"ab|"_s << QStringList() << QString() << false;
    QTest::newRow("after typing") << u"ab|"_s << QStringList{u"type:x"_s} << u"x"_s << false;
    QTest::newRow("after an undo")
        << u"ab|"_s << QStringList{u"type:x"_s, u"Ctrl+Z"_s} << u"x"_s << false;
    QTest::newRow("read-only, a selection") << u"a[bc|"_s << QStringList() << u"x"_s << true;
    QTest::newRow("read-only, none") << u"ab|c"_s << QStringList() << u"x"_s << true;
}

void TstTextViewParity::menuEntries()
{
    QFETCH(QString, text);
    QFETCH(QStringList, keys);
    QFETCH(QString, clipboard);
    QFETCH(bool, readOnly);
    Pair pair;
    // Each marker's place in the text without the other.
    const int caretMark = int(text.indexOf(u'|'));
    const int anchorMark = int(text.indexOf(u'['));
    const int caretAt = caretMark - (anchorMark >= 0 && anchorMark < caretMark);
    const int anchorAt = anchorMark < 0 ? caretAt : anchorMark - (caretMark < anchorMark);
    pair.show(text.remove(u'|').remove(u'['));
    QTextCursor c = pair.edit.textCursor();
    c.setPosition(anchorAt);
    c.setPosition(caretAt, QTextCursor::KeepAnchor);
    pair.edit.setTextCursor(c);
    pair.view.setSelection(anchorAt, caretAt);
    for (const QString& key : keys) {
        pressOnBoth(pair, key);
    }
    QCOMPARE(pair.viewState(), pair.editState());
    if (clipboard.isEmpty())
        QGuiApplication::clipboard()->clear();
    else
        QGuiApplication::clipboard()->setText(clipboard);
    pair.edit.setReadOnly(readOnly);
    pair.view.setReadOnly(readOnly);
    // Each menu's entries by name, and whether each can be chosen.
    const auto entries = [](QMenu* menu) {
        QStringList list;
        for (const QAction* a : menu->actions()) {
            if (!a->isSeparator())
                list << a->objectName() + u" "_s + a->text() +
                            (a->isEnabled() ? u" on"_s : u" off"_s);
        }
        delete menu;
        return list;
    };
    QCOMPARE(entries(pair.view.createStandardContextMenu()),
             entries(pair.edit.createStandardContextMenu()));
}

QTEST_MAIN(TstTextViewParity)
#include "tst_textviewparity.moc"
