// Every way of editing (keys, input methods, paste, drop, the context menu, the window's
// commands) among lines of other ends keeps every line end it did not touch: a file saves
// what the same edits save in a shorter file of the same start, with the rest as it was,
// and Undo and Redo take the same steps there as here.
#include "document/EditMessages.h"
#include "document/RichTextBox.h"
#include "platform/Fonts.h"
#include "testsupport.h"

#include <QClipboard>
#include <QDrag>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QTemporaryDir>
#include <QWindow>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Lines of two words with their ends by turns (CRLF the most common), in a file of many
// lines and in a file of fewer lines with the same start.
QByteArray lines(int count)
{
    static const char* const ends[] = {"\r\n", "\n", "\r\n", "\r"};
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += "w" + QByteArray::number(i % 10) + " v" + QByteArray::number(i % 7) + ends[i % 4];
    return out;
}
constexpr int kOrdinaryLines = 3000;
constexpr int kLongerLines = 5000;

// A text area holding a loaded file, alone or in the window (for its commands).
struct Editor {
    std::unique_ptr<frmEdit> window;
    std::unique_ptr<QWidget> parent;
    std::unique_ptr<RichTextBox> own;
    RichTextBox* box = nullptr;

    explicit Editor(bool inWindow)
    {
        if (inWindow) {
            window = std::make_unique<frmEdit>();
            window->Form_Load();
            box = &WindowAccess::text(*window);
            window->show();
        } else {
            parent = std::make_unique<QWidget>();
            parent->resize(700, 500);
            own = std::make_unique<RichTextBox>(parent.get());
            box = own.get();
            box->widget()->resize(700, 500);
            parent->show();
        }
    }
    TextView* area() const { return box->widget(); }
};

void sendInputMethod(QWidget* to, const QString& preedit, const QString& commit, int from = 0,
                     int length = 0)
{
    QInputMethodEvent e(preedit, {});
    if (!commit.isEmpty() || length > 0)
        e.setCommitString(commit, from, length);
    QApplication::sendEvent(to, &e);
}

QPoint cursorPoint(TextView* area)
{
    area->ensureCaretVisible();
    return area->caretRect().center();
}

// Drops text from another program at the cursor.
void dropText(TextView* area, const QString& text)
{
    QMimeData data;
    data.setText(text);
    const QPoint at = cursorPoint(area);
    QDragEnterEvent enter(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(area->viewport(), &enter);
    QDropEvent drop(at, Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(area->viewport(), &drop);
}

// Drags the selection with the mouse; while the drag is under way, during(at) runs, at
// being the point of the offset dropAt, and then the drag is cancelled.
void dragSelection(TextView* area, qint64 dropAt, const std::function<void(QPoint)>& during,
                   bool cancel = true)
{
    const qint64 anchor = area->anchor();
    const qint64 caret = area->caret();
    area->setCaret(dropAt);
    const QPoint target = cursorPoint(area);
    area->setCaret((anchor + caret) / 2);
    const QPoint grab = cursorPoint(area);
    area->setSelection(anchor, caret);
    QTimer::singleShot(0, area, [=] {
        during(target);
        if (cancel)
            QDrag::cancel();
    });
    QTest::mousePress(area->viewport(), Qt::LeftButton, {}, grab);
    QTest::mouseMove(area->viewport(), grab + QPoint(QApplication::startDragDistance() + 20, 0));
    QTest::mouseRelease(area->viewport(), Qt::LeftButton, {}, grab);
}

// Drops the dragged selection at the point at of the text area, as a move.
void dropDragged(TextView* area, const QString& text, QPoint at)
{
    QMimeData data;
    data.setText(text);
    QDragEnterEvent enter(at, Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, {});
    QApplication::sendEvent(area->viewport(), &enter);
    QDropEvent drop(at, Qt::MoveAction | Qt::CopyAction, &data, Qt::LeftButton, {});
    drop.setDropAction(Qt::MoveAction);
    QApplication::sendEvent(area->viewport(), &drop);
}

// Opens the text area's context menu at its cursor and runs the entry of that name.
bool runMenuEntry(TextView* area, const QString& name)
{
    QContextMenuEvent e(QContextMenuEvent::Keyboard, cursorPoint(area),
                        area->viewport()->mapToGlobal(cursorPoint(area)));
    QApplication::sendEvent(area->viewport(), &e);
    auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
    if (!menu)
        return false;
    QAction* entry = nullptr;
    for (QAction* a : menu->actions())
        if (a->objectName() == name)
            entry = a;
    if (entry)
        entry->trigger();
    menu->close();
    return entry != nullptr;
}

// The places a script names: "mid" a place inside a line among many, "start" the start
// of a line and "end" the end of the line before it, "far" a place some lines further on;
// each with an offset ("mid+3", "start-1"). A number is a place found before.
qint64 place(const textbuf::TextBuffer& text, const QString& name)
{
    const qsizetype sign = name.indexOf(QRegularExpression(QStringLiteral("[+-]")));
    const QString what = sign < 0 ? name : name.left(sign);
    const int offset = sign < 0 ? 0 : name.mid(sign).toInt();
    bool numeric = false;
    qint64 at = what.toInt(&numeric);
    if (numeric)
        return at + offset;
    if (what == u"mid")
        at = text.lineStart(67) + 1; // inside "w7 v…"
    else if (what == u"start")
        at = text.lineStart(128);
    else if (what == u"end")
        at = text.lineStart(128) - 1;
    else if (what == u"far")
        at = text.lineStart(197) + 4;
    return at + offset;
}

// Runs a script of steps, one a string:
// "@P" puts the cursor at the place P (see place()), "#N" selects N characters from it,
// "type:T" types T key by key, "key:K" presses the key K (QKeySequence's form),
// "ime:P" sends the preedit P, "commit:T[:from:length]" commits T (replacing the range
// from..from+length around the cursor), "clip:T" and "selection:T" set the clipboard and
// the X selection, "paste" runs the text area's paste, "middle" clicks the middle button
// at the cursor, "drop:T" drops T from another program at the cursor, "drag:P" drags
// the selection with the mouse and drops it at the place P ("dragcancel" drops it
// nowhere), "menu:N" runs the context menu's entry
// N, "cmd:N" the window's Edit command N.
void run(Editor& ed, const QStringList& script)
{
    TextView* area = ed.area();
    for (const QString& step : script) {
        const QString arg = step.section(u':', 1);
        if (step.startsWith(u'@')) {
            ed.box->SetSelStart(int(place(area->buffer(), step.mid(1))));
        } else if (step.startsWith(u'#')) {
            ed.box->SetSelLength(step.mid(1).toInt());
        } else if (step.startsWith(u"type:")) {
            for (const QChar c : arg)
                QTest::sendKeyEvent(QTest::Click, area, Qt::Key_unknown, QString(c), {});
        } else if (step.startsWith(u"key:")) {
            const QKeyCombination k = QKeySequence::fromString(arg)[0];
            // The text the key types, as a keyboard gives it.
            QString text;
            if (k.key() == Qt::Key_Tab)
                text = QStringLiteral("\t");
            else if (k.key() >= Qt::Key_A && k.key() <= Qt::Key_Z &&
                     k.keyboardModifiers() != Qt::ControlModifier)
                text = QChar(u'a' + (k.key() - Qt::Key_A));
            QTest::sendKeyEvent(QTest::Click, area, k.key(), text, k.keyboardModifiers());
        } else if (step.startsWith(u"ime:")) {
            sendInputMethod(area, arg, QString());
        } else if (step.startsWith(u"commit:")) {
            const QStringList parts = arg.split(u':');
            sendInputMethod(area, QString(), parts.value(0), parts.value(1).toInt(),
                            parts.value(2).toInt());
        } else if (step.startsWith(u"clip:")) {
            QGuiApplication::clipboard()->setText(arg);
        } else if (step.startsWith(u"selection:")) {
            QGuiApplication::clipboard()->setText(arg, QClipboard::Selection);
        } else if (step == u"paste") {
            area->paste();
        } else if (step == u"middle") {
            const QPoint at = cursorPoint(area);
            QTest::mouseClick(area->viewport(), Qt::MiddleButton, {}, at);
        } else if (step.startsWith(u"drop:")) {
            dropText(area, arg);
        } else if (step.startsWith(u"drag:")) {
            const QString text = ed.box->SelText();
            dragSelection(area, place(area->buffer(), arg),
                          [&](QPoint at) { dropDragged(area, text, at); });
        } else if (step == u"dragcancel") {
            dragSelection(area, area->selectionStart(), [](QPoint) {});
        } else if (step.startsWith(u"menu:")) {
            QVERIFY2(runMenuEntry(area, arg), qPrintable(step));
        } else if (step.startsWith(u"cmd:")) {
            QVERIFY(ed.window);
            WindowAccess::editCommand(*ed.window, qint16(arg.toInt()));
        } else {
            QFAIL(qPrintable(QStringLiteral("unknown step ") + step));
        }
    }
}

int undoUntilLoaded(RichTextBox& box, const QString& loaded)
{
    int undos = 0;
    while (undos < 20 && (box.Modified() || box.textWithLineEnds() != loaded)) {
        if (SendMessageA(box.hWnd(), EM_CANUNDO, 0, 0) != 1)
            return -1;
        SendMessageA(box.hWnd(), EM_UNDO, 0, 0);
        ++undos;
    }
    return undos;
}

} // namespace

class TstEditPaths : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_ordinary;
    QString m_longer;

private slots:
    void initTestCase();
    void everyPathKeepsOtherEnds_data();
    void everyPathKeepsOtherEnds();
    void nothingChangedLeavesNoStep_data();
    void nothingChangedLeavesNoStep();
    void dragIntoAnotherWindow();
};

void TstEditPaths::initTestCase()
{
    fonts::installSubstitutions();
    m_ordinary = m_dir.filePath(QStringLiteral("ordinary.txt"));
    m_longer = m_dir.filePath(QStringLiteral("longer.txt"));
    QVERIFY(testsupport::writeFile(m_ordinary, lines(kOrdinaryLines)));
    QVERIFY(testsupport::writeFile(m_longer, lines(kLongerLines)));
}

void TstEditPaths::everyPathKeepsOtherEnds_data()
{
    QTest::addColumn<QStringList>("script");
    const auto row = [](const char* name, std::initializer_list<const char*> steps) {
        QStringList script;
        for (const char* step : steps)
            script << QString::fromUtf8(step);
        QTest::newRow(name) << script;
    };
    row("typing", {"@mid", "type:abc"});
    row("Tab", {"@mid", "key:Tab"});
    row("typing with Alt", {"@mid", "key:Alt+Q"});
    row("typing with AltGr", {"@mid", "key:Ctrl+Alt+Q"});
    row("Enter", {"@mid", "key:Return"});
    row("Shift+Enter", {"@mid", "key:Shift+Return"});
    row("Enter twice", {"@mid", "key:Return", "key:Return"});
    row("Backspace", {"@mid", "key:Backspace"});
    row("Backspace three times", {"@mid+3", "key:Backspace", "key:Backspace", "key:Backspace"});
    row("Backspace on over a line end",
        {"@mid+1", "key:Backspace", "key:Backspace", "key:Backspace", "key:Backspace"});
    row("Backspace, typing, Backspace", {"@mid+3", "key:Backspace", "type:x", "key:Backspace"});
    row("Backspace at the start of a line", {"@start", "key:Backspace"});
    row("Delete", {"@mid", "key:Delete"});
    row("Delete three times", {"@mid", "key:Delete", "key:Delete", "key:Delete"});
    row("Delete on over a line end",
        {"@mid+2", "key:Delete", "key:Delete", "key:Delete", "key:Delete"});
    row("Delete at the end of a line", {"@end", "key:Delete"});
    row("Ctrl+Backspace", {"@mid+2", "key:Ctrl+Backspace"});
    row("Ctrl+Backspace at a line's start", {"@mid-2", "key:Ctrl+Backspace"});
    row("Ctrl+Backspace at the start of a line", {"@start", "key:Ctrl+Backspace"});
    row("Ctrl+Delete", {"@mid", "key:Ctrl+Delete"});
    row("Ctrl+Delete at the end of a line", {"@end", "key:Ctrl+Delete"});
    // Every key that makes a line break within a line, where this platform binds one.
    for (const QKeySequence& bound : QKeySequence::keyBindings(QKeySequence::InsertLineSeparator))
        QTest::newRow(qPrintable(u"line break by "_s + bound.toString()))
            << QStringList{u"@mid"_s, u"key:"_s + bound.toString()};
    // Where this platform binds the key (Ctrl+K).
    if (const QList<QKeySequence> bound = QKeySequence::keyBindings(QKeySequence::DeleteEndOfLine);
        !bound.isEmpty())
        QTest::newRow("delete to the end of the line")
            << QStringList{u"@mid"_s, u"key:"_s + bound.first().toString()};
    row("typing over a selection of many lines", {"@mid", "#2000", "type:Z"});
    row("Backspace over a selection", {"@mid", "#3", "key:Backspace"});
    row("input method commit", {"@mid", "ime:か", "commit:日本"});
    row("input method commit replacing text", {"@mid", "commit:字:-2:2"});
    row("input method commit of two lines", {"@mid", "commit:上\n下"});
    row("input method over a selection", {"@mid", "#4", "ime:か", "commit:仮"});
    row("Ctrl+V", {"@mid", "clip:p\r\nq", "key:Ctrl+V"});
    row("Shift+Insert", {"@end", "clip:p\nq", "key:Shift+Insert"});
    row("the text area's paste", {"@start", "#3", "clip:P", "paste"});
    row("middle click pastes the selection", {"@mid", "selection:sel", "middle"});
    row("drop from another program", {"@mid", "drop:d\re"});
    row("drag within the text", {"@mid", "#4", "drag:far"});
    row("Shift+Delete cuts", {"@mid", "#5", "key:Shift+Delete"});
    row("context menu Cut", {"@end-2", "#4", "menu:edit-cut"});
    row("context menu Delete", {"@mid", "#2", "menu:edit-delete"});
    row("context menu Paste", {"@mid", "clip:m\nn", "menu:edit-paste"});
    row("the window's Cut", {"@mid", "#3", "cmd:1"});
    row("the window's Paste", {"@start-1", "#2", "clip:x\ry", "cmd:3"});
    row("the window's date", {"@mid", "cmd:5"});
}

void TstEditPaths::everyPathKeepsOtherEnds()
{
    QFETCH(QStringList, script);
    const bool inWindow = std::any_of(script.cbegin(), script.cend(),
                                      [](const QString& s) { return s.startsWith(u"cmd:"); });
    const bool dated = script.contains(u"cmd:5"_s);
    const QByteArray tail = lines(kLongerLines).mid(lines(kOrdinaryLines).size());

    // The same script in the shorter file: what it saves, and how many Undos take it back.
    Editor ordinary(inWindow);
    QVERIFY(ordinary.box->LoadFile(m_ordinary).ok());
    const QString ordinaryLoaded = ordinary.box->textWithLineEnds();
    QCOMPARE(ordinary.area()->buffer().lineCount(), kOrdinaryLines + 1);
    Editor longer(inWindow);
    QVERIFY(longer.box->LoadFile(m_longer).ok());
    const QString longerLoaded = longer.box->textWithLineEnds();
    // Both run at the places the longer file names.
    QStringList placed;
    const textbuf::TextBuffer& text = longer.area()->buffer();
    for (const QString& step : script)
        placed << (step.startsWith(u'@') ? u'@' + QString::number(place(text, step.mid(1))) : step);
    for (QString& step : placed)
        if (step.startsWith(u"drag:"))
            step = u"drag:"_s + QString::number(place(text, step.mid(5)));
    run(ordinary, placed);
    if (QTest::currentTestFailed())
        return;
    const QString ordinaryEdited = ordinary.box->textWithLineEnds();
    QVERIFY(ordinaryEdited != ordinaryLoaded);
    const int undos = undoUntilLoaded(*ordinary.box, ordinaryLoaded);
    QVERIFY(undos > 0);

    run(longer, placed);
    if (QTest::currentTestFailed())
        return;
    const QString longerEdited = longer.box->textWithLineEnds();
    if (!dated)
        QCOMPARE(longerEdited, ordinaryEdited + QString::fromLatin1(tail));
    QVERIFY(longer.box->Modified());

    // As many Undos give back the file as loaded, unmodified; Redo takes the edits again.
    const int longerUndos = undoUntilLoaded(*longer.box, longerLoaded);
    QCOMPARE(longerUndos, undos);
    QVERIFY(!longer.box->Modified());
    QVERIFY(!canUndo(*longer.box));
    for (int i = 0; i < longerUndos; ++i)
        longer.area()->redo();
    QCOMPARE(longer.box->textWithLineEnds(), longerEdited);
    QVERIFY(longer.box->Modified());
}

void TstEditPaths::nothingChangedLeavesNoStep_data()
{
    QTest::addColumn<QStringList>("script");
    QTest::newRow("the window's Cut with nothing selected") << QStringList{u"@mid"_s, u"cmd:1"_s};
    QTest::newRow("a drag dropped nowhere") << QStringList{u"@mid"_s, u"#4"_s, u"dragcancel"_s};
    QTest::newRow("Backspace at the start") << QStringList{u"@0"_s, u"key:Backspace"_s};
    QTest::newRow("Ctrl+C") << QStringList{u"@mid"_s, u"#4"_s, u"key:Ctrl+C"_s};
    // The widget's key handling deletes to the end of the line, but at the end of one
    // nothing, and has no key that deletes a whole line.
    for (const auto& [key, where] : {std::pair(QKeySequence::DeleteEndOfLine, "@end"),
                                     std::pair(QKeySequence::DeleteCompleteLine, "@mid")})
        for (const QKeySequence& bound : QKeySequence::keyBindings(key))
            QTest::newRow(qPrintable(bound.toString()))
                << QStringList{QLatin1String(where), u"key:"_s + bound.toString()};
}

void TstEditPaths::nothingChangedLeavesNoStep()
{
    // What changes no text leaves no undo step behind.
    QFETCH(QStringList, script);
    Editor longer(script.contains(u"cmd:1"_s));
    QVERIFY(longer.box->LoadFile(m_longer).ok());
    const QString loaded = longer.box->textWithLineEnds();
    run(longer, script);
    QCOMPARE(longer.box->textWithLineEnds(), loaded);
    QVERIFY(!longer.box->Modified());
    QVERIFY(!canUndo(*longer.box));
}

void TstEditPaths::dragIntoAnotherWindow()
{
    // Text dragged into another window leaves its place as one undo step, and one Undo
    // gives the file back as loaded.
    Editor longer(false);
    QVERIFY(longer.box->LoadFile(m_longer).ok());
    const QString loaded = longer.box->textWithLineEnds();
    QLineEdit other;
    other.setGeometry(800, 100, 300, 40);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    run(longer, {u"@mid"_s, u"#4"_s});
    TextView* area = longer.area();
    const QString dragged = longer.box->SelText();
    const qint64 at = area->selectionStart();
    const QString expected = QString(loaded).remove(area->buffer().savedOffset(at), dragged.size());
    dragSelection(
        area, at,
        [&](QPoint) {
            QWindow* into = other.windowHandle();
            QTest::mouseMove(into, QPoint(20, 20));
            QTest::mouseMove(into, QPoint(25, 20));
            QTest::mouseRelease(into, Qt::LeftButton, {}, QPoint(25, 20));
        },
        false);
    QCOMPARE(other.text(), dragged);
    QCOMPARE(longer.box->textWithLineEnds(), expected);
    QVERIFY(longer.box->Modified());
    SendMessageA(longer.box->hWnd(), EM_UNDO, 0, 0);
    QCOMPARE(longer.box->textWithLineEnds(), loaded);
    QVERIFY(!longer.box->Modified());
    QVERIFY(!canUndo(*longer.box));
}

QTEST_MAIN(TstEditPaths)
#include "tst_editpaths.moc"
