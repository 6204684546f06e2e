// Every way of editing lines that share a block (keys, input methods, paste, drop, the
// context menu, the window's commands) gives those lines blocks of their own first, in
// the same undo step: the document saves what the same edits save in a document of one
// block a line, and Undo and Redo take the same steps there as here.
#include "PackedWatch.h"
#include "document/DocumentModel.h"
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
#include <QTextBlock>
#include <QWindow>
#include <QtTest>

#include <memory>

using namespace Qt::StringLiterals;

namespace {

// Lines of two words with their ends by turns (CRLF the most common), in a file of many
// lines, whose lines then share blocks, and in a file of fewer lines with the same start,
// where every line has a block of its own.
QByteArray lines(int count)
{
    static const char* const ends[] = {"\r\n", "\n", "\r\n", "\r"};
    QByteArray out;
    for (int i = 0; i < count; ++i)
        out += "w" + QByteArray::number(i % 10) + " v" + QByteArray::number(i % 7) + ends[i % 4];
    return out;
}
constexpr int kOrdinaryLines = 3000;
constexpr int kPackedLines = 5000;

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
    TextArea* area() const { return box->widget(); }
    QTextDocument* doc() const { return area()->document(); }
};

void sendInputMethod(QWidget* to, const QString& preedit, const QString& commit, int from = 0,
                     int length = 0)
{
    QInputMethodEvent e(preedit, {});
    if (!commit.isEmpty() || length > 0)
        e.setCommitString(commit, from, length);
    QApplication::sendEvent(to, &e);
}

QPoint cursorPoint(TextArea* area)
{
    area->ensureCursorVisible();
    return area->cursorRect().center();
}

// Drops text from another program at the cursor.
void dropText(TextArea* area, const QString& text)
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
// being the point of the document position dropAt, and then the drag is cancelled.
void dragSelection(TextArea* area, int dropAt, const std::function<void(QPoint)>& during,
                   bool cancel = true)
{
    const QTextCursor selection = area->textCursor();
    QTextCursor probe = selection;
    probe.setPosition(dropAt);
    area->setTextCursor(probe);
    const QPoint target = cursorPoint(area);
    probe.setPosition((selection.selectionStart() + selection.selectionEnd()) / 2);
    area->setTextCursor(probe);
    const QPoint grab = cursorPoint(area);
    area->setTextCursor(selection);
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
void dropDragged(TextArea* area, const QString& text, QPoint at)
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
bool runMenuEntry(TextArea* area, const QString& name)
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

// The places a script names: "mid" a place inside a line inside a block of many lines,
// "start" and "end" the start and end of such a block (between two blocks of many lines),
// "far" a place in a block further on; each with an offset ("mid+3", "start-1"). A
// number is a place found before.
int place(const QTextDocument* doc, const QString& name)
{
    const qsizetype sign = name.indexOf(QRegularExpression(QStringLiteral("[+-]")));
    const QString what = sign < 0 ? name : name.left(sign);
    const int offset = sign < 0 ? 0 : name.mid(sign).toInt();
    const QTextBlock second = doc->findBlockByNumber(2);
    const QTextBlock third = second.next();
    bool numeric = false;
    int at = what.toInt(&numeric);
    if (numeric)
        return at + offset;
    if (what == u"mid")
        at = second.position() + 3 * 6 + 1; // inside "w3 v…"
    else if (what == u"start")
        at = third.position();
    else if (what == u"end")
        at = second.position() + second.length() - 1;
    else if (what == u"far")
        at = third.next().position() + 5 * 6 + 4;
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
// N, "cmd:N" the window's Edit command N, "overwrite" types over text from then on.
void run(Editor& ed, const QStringList& script)
{
    TextArea* area = ed.area();
    for (const QString& step : script) {
        const QString arg = step.section(u':', 1);
        if (step.startsWith(u'@')) {
            ed.box->SetSelStart(place(ed.doc(), step.mid(1)));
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
            dragSelection(area, place(ed.doc(), arg),
                          [&](QPoint at) { dropDragged(area, text, at); });
        } else if (step == u"dragcancel") {
            dragSelection(area, area->textCursor().selectionStart(), [](QPoint) {});
        } else if (step.startsWith(u"menu:")) {
            QVERIFY2(runMenuEntry(area, arg), qPrintable(step));
        } else if (step.startsWith(u"cmd:")) {
            QVERIFY(ed.window);
            WindowAccess::editCommand(*ed.window, qint16(arg.toInt()));
        } else if (step == u"overwrite") {
            area->setOverwriteMode(true);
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

class TstPackedEdits : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_ordinary;
    QString m_packed;

private slots:
    void initTestCase();
    void everyPathUnpacks_data();
    void everyPathUnpacks();
    void nothingChangedLeavesNoStep_data();
    void nothingChangedLeavesNoStep();
    void dragIntoAnotherWindow();
};

void TstPackedEdits::initTestCase()
{
    fonts::installSubstitutions();
    m_ordinary = m_dir.filePath(QStringLiteral("ordinary.txt"));
    m_packed = m_dir.filePath(QStringLiteral("packed.txt"));
    QVERIFY(testsupport::writeFile(m_ordinary, lines(kOrdinaryLines)));
    QVERIFY(testsupport::writeFile(m_packed, lines(kPackedLines)));
}

void TstPackedEdits::everyPathUnpacks_data()
{
    QTest::addColumn<QStringList>("script");
    // How many Undos fewer than in a document of one block a line the edits take.
    QTest::addColumn<int>("fewerUndos");
    const auto row = [](const char* name, std::initializer_list<const char*> steps,
                        int fewerUndos = 0) {
        QStringList script;
        for (const char* step : steps)
            script << QString::fromUtf8(step);
        QTest::newRow(name) << script << fewerUndos;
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
    row("Backspace at the start of a block", {"@start", "key:Backspace"});
    row("Delete", {"@mid", "key:Delete"});
    row("Delete three times", {"@mid", "key:Delete", "key:Delete", "key:Delete"});
    row("Delete on over a line end",
        {"@mid+2", "key:Delete", "key:Delete", "key:Delete", "key:Delete"});
    row("Delete at the end of a block", {"@end", "key:Delete"});
    row("Ctrl+Backspace", {"@mid+2", "key:Ctrl+Backspace"});
    row("Ctrl+Backspace at a line's start", {"@mid-2", "key:Ctrl+Backspace"});
    row("Ctrl+Backspace at the start of a block", {"@start", "key:Ctrl+Backspace"});
    row("Ctrl+Delete", {"@mid", "key:Ctrl+Delete"});
    row("Ctrl+Delete at the end of a block", {"@end", "key:Ctrl+Delete"});
    // Every key that makes a line break within a line, where this platform binds one.
    for (const QKeySequence& bound : QKeySequence::keyBindings(QKeySequence::InsertLineSeparator))
        QTest::newRow(qPrintable(u"line break by "_s + bound.toString()))
            << QStringList{u"@mid"_s, u"key:"_s + bound.toString()} << 0;
    // Where this platform binds the key (Ctrl+K).
    if (const QList<QKeySequence> bound = QKeySequence::keyBindings(QKeySequence::DeleteEndOfLine);
        !bound.isEmpty())
        QTest::newRow("delete to the end of the line")
            << QStringList{u"@mid"_s, u"key:"_s + bound.first().toString()} << 0;
    row("typing over a selection across blocks", {"@mid", "#2000", "type:Z"});
    row("Backspace over a selection", {"@mid", "#3", "key:Backspace"});
    // Qt takes back the character typed over and the one typed in two steps; the first key
    // over lines that share a block is one step with their unpacking.
    row("typing over text", {"overwrite", "@mid", "type:XY"}, 1);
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

void TstPackedEdits::everyPathUnpacks()
{
    QFETCH(QStringList, script);
    QFETCH(int, fewerUndos);
    const bool inWindow = std::any_of(script.cbegin(), script.cend(),
                                      [](const QString& s) { return s.startsWith(u"cmd:"); });
    const bool dated = script.contains(u"cmd:5"_s);
    const QByteArray tail = lines(kPackedLines).mid(lines(kOrdinaryLines).size());

    // The same script in a document of one block a line: what it saves, and how many
    // Undos take it back.
    Editor ordinary(inWindow);
    QVERIFY(ordinary.box->LoadFile(m_ordinary).ok());
    const QString ordinaryLoaded = ordinary.box->textWithLineEnds();
    QCOMPARE(ordinary.doc()->blockCount(), kOrdinaryLines + 1);
    Editor packed(inWindow);
    QVERIFY(packed.box->LoadFile(m_packed).ok());
    const QString packedLoaded = packed.box->textWithLineEnds();
    const int packedBlocks = packed.doc()->blockCount();
    QVERIFY(DocumentModel::packedAt(packed.doc(), packed.doc()->findBlockByNumber(2).position()));
    // Both run at the places the packed document names.
    QStringList placed;
    for (const QString& step : script)
        placed << (step.startsWith(u'@') ? u'@' + QString::number(place(packed.doc(), step.mid(1)))
                                         : step);
    for (QString& step : placed)
        if (step.startsWith(u"drag:"))
            step = u"drag:"_s + QString::number(place(packed.doc(), step.mid(5)));
    run(ordinary, placed);
    if (QTest::currentTestFailed())
        return;
    const QString ordinaryEdited = ordinary.box->textWithLineEnds();
    QVERIFY(ordinaryEdited != ordinaryLoaded);
    const int undos = undoUntilLoaded(*ordinary.box, ordinaryLoaded);
    QVERIFY(undos > 0);

    {
        const PackedWatch watch(packed.doc());
        run(packed, placed);
        if (QTest::currentTestFailed())
            return;
        QCOMPARE(watch.packedAt(), -1);
    }
    const QString packedEdited = packed.box->textWithLineEnds();
    if (!dated)
        QCOMPARE(packedEdited, ordinaryEdited + QString::fromLatin1(tail));
    QVERIFY(packed.box->Modified());
    // The lines at the cursor have blocks of their own.
    QVERIFY(!DocumentModel::packedAt(packed.doc(), packed.area()->textCursor().position()));

    // As many Undos give back the file as loaded, unmodified, and its blocks as they were;
    // Redo takes the edits again.
    const int packedUndos = undoUntilLoaded(*packed.box, packedLoaded);
    QCOMPARE(packedUndos, undos - fewerUndos);
    QVERIFY(!packed.box->Modified());
    QVERIFY(!canUndo(*packed.box));
    QCOMPARE(packed.doc()->blockCount(), packedBlocks);
    for (int i = 0; i < packedUndos; ++i)
        packed.area()->redo();
    QCOMPARE(packed.box->textWithLineEnds(), packedEdited);
    QVERIFY(packed.box->Modified());
}

void TstPackedEdits::nothingChangedLeavesNoStep_data()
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

void TstPackedEdits::nothingChangedLeavesNoStep()
{
    // What changes no text leaves the blocks as loaded and no undo step behind.
    QFETCH(QStringList, script);
    Editor packed(script.contains(u"cmd:1"_s));
    QVERIFY(packed.box->LoadFile(m_packed).ok());
    const QString loaded = packed.box->textWithLineEnds();
    const int blocks = packed.doc()->blockCount();
    run(packed, script);
    QCOMPARE(packed.box->textWithLineEnds(), loaded);
    QVERIFY(!packed.box->Modified());
    QVERIFY(!canUndo(*packed.box));
    QCOMPARE(packed.doc()->blockCount(), blocks);
}

void TstPackedEdits::dragIntoAnotherWindow()
{
    // Text dragged into another window leaves its place among lines that share a block
    // as one undo step, and one Undo gives the file back as loaded.
    Editor packed(false);
    QVERIFY(packed.box->LoadFile(m_packed).ok());
    const QString loaded = packed.box->textWithLineEnds();
    const int blocks = packed.doc()->blockCount();
    QLineEdit other;
    other.setGeometry(800, 100, 300, 40);
    other.show();
    QVERIFY(QTest::qWaitForWindowExposed(&other));
    run(packed, {u"@mid"_s, u"#4"_s});
    TextArea* area = packed.area();
    const QString dragged = packed.box->SelText();
    const int at = area->textCursor().selectionStart();
    const QString expected =
        QString(loaded).remove(area->model().textWithLineEnds(0, at).size(), dragged.size());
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
    QCOMPARE(packed.box->textWithLineEnds(), expected);
    QVERIFY(!DocumentModel::packedAt(packed.doc(), at));
    QVERIFY(packed.box->Modified());
    SendMessageA(packed.box->hWnd(), EM_UNDO, 0, 0);
    QCOMPARE(packed.box->textWithLineEnds(), loaded);
    QVERIFY(!packed.box->Modified());
    QVERIFY(!canUndo(*packed.box));
    QCOMPARE(packed.doc()->blockCount(), blocks);
}

QTEST_MAIN(TstPackedEdits)
#include "tst_packededits.moc"
