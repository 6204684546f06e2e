// Editing through the text area's own keys keeps every line end and character that the
// user did not touch, in documents of every shape.
#include "document/RichTextBox.h"
#include "platform/Fonts.h"
#include "testsupport.h"

#include <QClipboard>
#include <QContextMenuEvent>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QMenu>
#include <QTemporaryDir>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

// Steps of a script, one a line: "@N" puts the insertion point at text offset N, "#N"
// selects N characters from there, "type:T" types T key by key, "ime:T" commits T as an
// input method does, "paste:T" pastes T with Ctrl+V, and a key name ("Enter", "Backspace",
// "Delete", "Ctrl+Backspace", "Ctrl+Delete", "Ctrl+Left", "Ctrl+Right", "Ctrl+Z") presses it.
void run(RichTextBox& box, const QStringList& script)
{
    // Steps go to the TextView itself, not through RichTextBox calls, so the real key, input
    // method and paste handlers are exercised. Offsets count each line end as one character,
    // whether it is LF, CR or CRLF in the file.
    TextView* area = box.widget();
    static const QHash<QString, QKeyCombination> keys = {
        {u"Enter"_s, Qt::Key_Return},
        {u"Backspace"_s, Qt::Key_Backspace},
        {u"Delete"_s, Qt::Key_Delete},
        {u"Ctrl+Backspace"_s, Qt::ControlModifier | Qt::Key_Backspace},
        {u"Ctrl+Delete"_s, Qt::ControlModifier | Qt::Key_Delete},
        {u"Ctrl+Left"_s, Qt::ControlModifier | Qt::Key_Left},
        {u"Ctrl+Right"_s, Qt::ControlModifier | Qt::Key_Right},
        {u"Ctrl+Z"_s, Qt::ControlModifier | Qt::Key_Z},
    };
    for (const QString& step : script) {
        if (step.startsWith(u'@')) {
            box.SetSelStart(step.mid(1).toInt());
        } else if (step.startsWith(u'#')) {
            // The selection starts at the insertion point, so a "#N" step relies on an "@N" step
            // before it.
            box.SetSelLength(step.mid(1).toInt());
        } else if (step.startsWith(u"type:"_s)) {
            // One event is sent for each QChar, with the text on the event and no real key code.
            // "type:QRS" is therefore three separate edits as the area sees them.
            for (const QChar c : step.mid(5))
                QTest::sendKeyEvent(QTest::Click, area, Qt::Key_unknown, QString(c), {});
        } else if (step.startsWith(u"ime:"_s)) {
            QInputMethodEvent commit;
            commit.setCommitString(step.mid(4));
            QCoreApplication::sendEvent(area, &commit);
        } else if (step.startsWith(u"paste:"_s)) {
            // This replaces whatever the clipboard held. The paste then goes through the Ctrl+V
            // key, the way a user would do it.
            QGuiApplication::clipboard()->setText(step.mid(6));
            QTest::keyClick(area, Qt::Key_V, Qt::ControlModifier);
        } else {
            // A misspelled step would otherwise look up as a default key combination and press
            // nothing useful. The check leaves only this helper, so the calling test goes on, but
            // it is already marked as failed.
            QVERIFY2(keys.contains(step), qPrintable(step));
            const QKeyCombination k = keys.value(step);
            QTest::keyClick(area, k.key(), k.keyboardModifiers());
        }
    }
}

// A file of many lines.
QByteArray manyLines(const QByteArray& end)
{
    // One digit keeps every line at two characters plus its end. The offsets in the tests depend
    // on that: three text characters a line, and three or four bytes a line in the file, so 5000
    // lines are 15000 characters of text.
    QByteArray out;
    for (int i = 0; i < 5000; ++i)
        out += "l" + QByteArray::number(i % 10) + end;
    return out;
}

// A file of many lines ending in LF and CRLF by turns.
QByteArray byTurns(int lines = 5000)
{
    // Even lines end in LF (3 bytes) and odd ones in CRLF (4 bytes), so two lines take 7 bytes but
    // 6 text characters. With an even count of lines neither end is in the majority.
    QByteArray out;
    for (int i = 0; i < lines; ++i)
        out += "t" + QByteArray::number(i % 10) + (i % 2 ? "\r\n" : "\n");
    return out;
}

// Where a long line is worth editing: about where the buffer's pieces and the view's
// layouts cut it.
constexpr int kCut = 4096;

// A long line, "helloworld" across its first cut.
QByteArray longLine()
{
    // Within the long line the x's fill columns 0 to 4089, the space is at 4090, "hello" takes
    // 4091 to 4095 and "world" starts at 4096, right on the cut. Changing the 6 would move the
    // word off it.
    const auto cut = kCut;
    return "top\n" + QByteArray(cut - 6, 'x') + " hello" + "world " + QByteArray(3 * cut, 'y') +
           "\nend\n";
}

} // namespace

// Each test loads a file, edits it in a RichTextBox and compares the result with exact bytes or
// text. The temporary directory is shared by the tests, which use a file name each.
class TstKeyEdits : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;

private slots:
    // Runs once, before the first test makes a RichTextBox.
    void initTestCase() { fonts::installSubstitutions(); }
    void keysKeepOtherLinesEnds_data();
    void keysKeepOtherLinesEnds();
    void copyPathsAgree();
    void contextMenuKeepsOtherLinesEnds_data();
    void contextMenuKeepsOtherLinesEnds();
};

// Each row gives the bytes to load, the steps, the exact bytes expected after saving, and whether
// the text should count as modified after the last step.
void TstKeyEdits::keysKeepOtherLinesEnds_data()
{
    QTest::addColumn<QByteArray>("file"); // UTF-8 where it holds the break characters
    QTest::addColumn<QStringList>("script");
    QTest::addColumn<QByteArray>("saved");
    QTest::addColumn<bool>("modified");
    // Three different line ends, CRLF being the most common. In the text "aaa" starts at 0, "bbb"
    // at 4 and "ccc" at 8, with line ends at 3, 7 and 11.
    const QByteArray mixed = "aaa\r\nbbb\rccc\r\n";
    // The new end is CRLF, the file's most common one, while "bbb" keeps its own CR.
    QTest::newRow("Enter at the start of a line") << mixed << QStringList{u"@4"_s, u"Enter"_s}
                                                  << QByteArray("aaa\r\n\r\nbbb\rccc\r\n") << true;
    QTest::newRow("Enter inside a line") << mixed << QStringList{u"@5"_s, u"Enter"_s}
                                         << QByteArray("aaa\r\nb\r\nbb\rccc\r\n") << true;
    // The new CRLF goes in front of the old CR, which now ends the empty line. The reverse order
    // would look the same in the text but differ in the file.
    QTest::newRow("Enter at the end of a line") << mixed << QStringList{u"@7"_s, u"Enter"_s}
                                                << QByteArray("aaa\r\nbbb\r\n\rccc\r\n") << true;
    // Pasted line ends are not kept as they came: both the LF and the CR become CRLF, the file's
    // most common end.
    QTest::newRow("paste of lines with other ends")
        << mixed << QStringList{u"@5"_s, u"paste:1\n2\r3"_s}
        << QByteArray("aaa\r\nb1\r\n2\r\n3bb\rccc\r\n") << true;
    // Undo has to bring back the CR itself. Putting in the common CRLF instead would show the same
    // text and save different bytes.
    QTest::newRow("Backspace over a line end, then undo")
        << mixed << QStringList{u"@8"_s, u"Backspace"_s, u"Ctrl+Z"_s} << mixed << false;
    QTest::newRow("Delete over a line end, then undo")
        << mixed << QStringList{u"@7"_s, u"Delete"_s, u"Ctrl+Z"_s} << mixed << false;
    QTest::newRow("Backspace over a line end")
        << mixed << QStringList{u"@8"_s, u"Backspace"_s} << QByteArray("aaa\r\nbbbccc\r\n") << true;
    // Seven characters from offset 2 are one "a", a line end, "bbb", a line end and one "c". The
    // CRLF after "ccc" stays.
    QTest::newRow("selection over two line ends replaced by typing")
        << mixed << QStringList{u"@2"_s, u"#7"_s, u"type:Z"_s} << QByteArray("aaZcc\r\n") << true;
    // The first line is one character in the text but three bytes in UTF-8, so text offset 2 is
    // byte 4.
    const QByteArray utf8Lines = "\xE6\x97\xA5\n" + manyLines("\n");
    QTest::newRow("U+2028 pasted among many lines")
        << utf8Lines << QStringList{u"@2"_s, u"paste:\u2028"_s}
        << QByteArray(utf8Lines).insert(4, "\xE2\x80\xA8") << true;
    // Qt's text document uses these characters itself, U+2029 between paragraphs and the other two
    // around frames, so they must survive as plain characters and not turn into line ends. The
    // literal is split because a letter such as "a" straight after a hex escape would be read as
    // part of it.
    QTest::newRow("U+2029, U+FDD0, U+FDD1 pasted")
        << QByteArray("\xE6\x97\xA5\r\n") << QStringList{u"@1"_s, u"paste:a\u2029b\uFDD0c\uFDD1"_s}
        << QByteArray("\xE6\x97\xA5"
                      "a\xE2\x80\xA9"
                      "b\xEF\xB7\x90"
                      "c\xEF\xB7\x91\r\n")
        << true;
    // The Enter is typed right before "z", whose own line ends in LF. The new end is still CR, by
    // the count over the whole file.
    QTest::newRow("Enter among many lines ending in CR, one LF")
        << manyLines("\r") + "z\n"
        << QStringList{u"@15000"_s, u"Enter"_s} << manyLines("\r") + "\rz\n"
        << true;
    // Lines sharing blocks, "m" ending in LF among CRLF lines at text offset 15000.
    const QByteArray packed = manyLines("\r\n") + "m\nn\r\n" + manyLines("\r\n");
    // 5000 lines of 4 bytes each come before it, so text offset 15000 is byte 20000. In the file
    // "m" is followed by its LF at m + 1 and "n" at m + 2.
    const int m = 20000; // "m" in the file
    QTest::newRow("typing among lines sharing blocks")
        << packed << QStringList{u"@15001"_s, u"type:Q"_s} << QByteArray(packed).insert(m + 1, 'Q')
        << true;
    QTest::newRow("typing among lines sharing blocks, then undo")
        << packed << QStringList{u"@15001"_s, u"type:Q"_s, u"Ctrl+Z"_s} << packed << false;
    // The three keys make one undo step: a single Ctrl+Z gives the loaded text back and clears the
    // modified state.
    QTest::newRow("typing three keys among lines sharing blocks, then undo")
        << packed << QStringList{u"@15001"_s, u"type:QRS"_s, u"Ctrl+Z"_s} << packed << false;
    QTest::newRow("Enter among lines sharing blocks, then undo")
        << packed << QStringList{u"@15001"_s, u"Enter"_s, u"Ctrl+Z"_s} << packed << false;
    QTest::newRow("Delete of an LF among lines sharing blocks")
        << packed << QStringList{u"@15001"_s, u"Delete"_s} << QByteArray(packed).remove(m + 1, 1)
        << true;
    QTest::newRow("Backspace among lines sharing blocks")
        << packed << QStringList{u"@15003"_s, u"Backspace"_s} << QByteArray(packed).remove(m + 2, 1)
        << true;
    QTest::newRow("selection across blocks of shared lines replaced by typing")
        << packed << QStringList{u"@3001"_s, u"#9000"_s, u"type:Q"_s}
        << QByteArray(packed).replace(4001, 12000, "Q") << true;
    // Lines ending in LF and CRLF by turns, three characters a line in the text.
    const QByteArray turns = byTurns();
    const auto inFile = [](int line) { return line / 2 * 7 + (line % 2) * 3; };
    QTest::newRow("typing among lines ending by turns")
        << turns << QStringList{u"@9001"_s, u"type:Q"_s}
        << QByteArray(turns).insert(inFile(3000) + 1, 'Q') << true;
    QTest::newRow("typing among lines ending by turns, then undo")
        << turns << QStringList{u"@9001"_s, u"type:Q"_s, u"Ctrl+Z"_s} << turns << false;
    QTest::newRow("Enter among lines ending by turns, then undo")
        << turns << QStringList{u"@9002"_s, u"Enter"_s, u"Ctrl+Z"_s} << turns << false;
    QTest::newRow("paste among lines ending by turns")
        << turns << QStringList{u"@9001"_s, u"paste:P\nR"_s}
        << QByteArray(turns).insert(inFile(3000) + 1, "P\r\nR") << true; // a tie goes to CRLF
    QTest::newRow("input-method commit among lines ending by turns, then undo")
        << turns << QStringList{u"@9001"_s, u"ime:Q"_s, u"Ctrl+Z"_s} << turns << false;
    QTest::newRow("input-method commit among lines ending by turns")
        << turns << QStringList{u"@9001"_s, u"ime:Q"_s}
        << QByteArray(turns).insert(inFile(3000) + 1, "Q") << true;
    QTest::newRow("Ctrl+Backspace among lines ending by turns")
        << turns << QStringList{u"@9002"_s, u"Ctrl+Backspace"_s}
        << QByteArray(turns).remove(inFile(3000), 2) << true;
    QTest::newRow("Delete at the end of lines ending by turns changes nothing")
        << turns << QStringList{u"@15000"_s, u"Delete"_s} << turns << false;
    QTest::newRow("Ctrl+Backspace at the start of lines ending by turns changes nothing")
        << turns << QStringList{u"@0"_s, u"Ctrl+Backspace"_s} << turns << false;
    QTest::newRow("Backspace at the start of a block of lines ending by turns")
        << turns << QStringList{u"@2049"_s, u"Backspace"_s, u"Backspace"_s}
        << QByteArray(turns).remove(inFile(682) + 1, 2) << true;
    QTest::newRow("Backspace over a line end among lines ending by turns")
        << turns << QStringList{u"@9003"_s, u"Backspace"_s}
        << QByteArray(turns).remove(inFile(3000) + 2, 1) << true;
    QTest::newRow("selection over whole blocks of lines ending by turns replaced, then undo")
        << turns << QStringList{u"@301"_s, u"#9000"_s, u"type:Q"_s, u"Ctrl+Z"_s, u"Ctrl+Z"_s}
        << turns << false;
    QTest::newRow("selection over whole blocks of lines ending by turns replaced")
        << turns << QStringList{u"@301"_s, u"#9000"_s, u"type:Q"_s}
        << QByteArray(turns).replace(inFile(100) + 1, inFile(3100) - inFile(100), "Q") << true;
    const QByteArray line = longLine();
    // The first line takes 4 characters and the word starts 5 before the cut, at 4095. The file is
    // ASCII with LF ends, so text offsets and byte offsets are the same here.
    const int word = 4 + kCut - 5; // "helloworld" in the text
    QTest::newRow("Ctrl+Backspace across a cut")
        << line << QStringList{QStringLiteral("@%1").arg(word + 8), u"Ctrl+Backspace"_s}
        << QByteArray(line).remove(word, 8) << true;
    // From after "he" the deletion takes "lloworld" and the space behind it, 9 characters, and
    // must not stop at the cut.
    QTest::newRow("Ctrl+Delete across a cut")
        << line << QStringList{QStringLiteral("@%1").arg(word + 2), u"Ctrl+Delete"_s}
        << QByteArray(line).remove(word + 2, 9) << true;
    // Moving the cursor leaves no trace in a saved file, so the typed Z marks where it landed: at
    // the start of the word, not at the cut.
    QTest::newRow("Ctrl+Left across a cut")
        << line << QStringList{QStringLiteral("@%1").arg(word + 8), u"Ctrl+Left"_s, u"type:Z"_s}
        << QByteArray(line).insert(word, 'Z') << true;
    QTest::newRow("Ctrl+Right across a cut")
        << line << QStringList{QStringLiteral("@%1").arg(word + 1), u"Ctrl+Right"_s, u"type:Z"_s}
        << QByteArray(line).insert(word + 11, 'Z') << true;
}

// Loads the row's bytes, runs its script and saves over the same path. Comparing bytes, not text,
// is what shows a changed line end.
void TstKeyEdits::keysKeepOtherLinesEnds()
{
    QFETCH(QByteArray, file);
    QFETCH(QStringList, script);
    QFETCH(QByteArray, saved);
    QFETCH(bool, modified);
    const QString path = m_dir.filePath(QStringLiteral("doc.txt"));
    QVERIFY(testsupport::writeFile(path, file));
    QWidget parent;
    RichTextBox box(&parent);
    QVERIFY(box.LoadFile(path).ok());
    run(box, script);
    // Checked before SaveFile, so that the flag speaks of the script alone.
    QCOMPARE(box.Modified(), modified);
    QVERIFY(box.SaveFile(path).ok());
    QCOMPARE(testsupport::readFile(path), saved);
}

void TstKeyEdits::copyPathsAgree()
{
    // Ctrl+C (SelText), the context menu's copy and a drag (the text area's own data)
    // give the same text, U+2028 and all, in a document of many lines.
    const QString path = m_dir.filePath(QStringLiteral("copy.txt"));
    // The literal is split after the escape, since the "a" is a hex digit and would be taken into
    // it.
    QVERIFY(testsupport::writeFile(path, "\xE2\x80\xA8"
                                         "a\r\n" +
                                             manyLines("\n")));
    QWidget parent;
    RichTextBox box(&parent);
    QVERIFY(box.LoadFile(path).ok());
    box.SetSelStart(0);
    // Eight characters: U+2028, "a", a line end, "l0", a line end and "l1". The CRLF counts as one
    // and comes out as a single line feed.
    box.SetSelLength(8);
    QCOMPARE(box.SelText(), u"\u2028a\nl0\nl1"_s);
    // Emptied first, so that the text compared below can only come from this copy.
    QGuiApplication::clipboard()->clear();
    box.widget()->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), box.SelText());
}

// The actions are given by object name. The second column says whether the selected text should
// reach the clipboard.
void TstKeyEdits::contextMenuKeepsOtherLinesEnds_data()
{
    QTest::addColumn<QString>("action");
    QTest::addColumn<bool>("copies");
    QTest::newRow("cut") << u"edit-cut"_s << true;
    QTest::newRow("delete") << u"edit-delete"_s << false;
}

void TstKeyEdits::contextMenuKeepsOtherLinesEnds()
{
    // The context menu's Cut and Delete, over lines ending by turns, keep the ends of the
    // lines around the selection; Cut copies what SelText gives.
    QFETCH(QString, action);
    QFETCH(bool, copies);
    const QString path = m_dir.filePath(QStringLiteral("menu.txt"));
    const QByteArray turns = byTurns();
    QVERIFY(testsupport::writeFile(path, turns));
    QWidget parent;
    RichTextBox box(&parent);
    QVERIFY(box.LoadFile(path).ok());
    box.SetSelStart(301);
    box.SetSelLength(9000);
    const QString selected = box.SelText();
    // Delete must leave the clipboard empty, which can only be seen if it was empty before.
    QGuiApplication::clipboard()->clear();
    TextView* area = box.widget();
    QContextMenuEvent menuEvent(QContextMenuEvent::Keyboard, QPoint(5, 5),
                                area->viewport()->mapToGlobal(QPoint(5, 5)));
    // Sent to the viewport, where a scroll area gets such events. The lines below need the menu to
    // be open once this returns.
    QCoreApplication::sendEvent(area->viewport(), &menuEvent);
    auto* menu = area->findChild<QMenu*>();
    QVERIFY(menu);
    // Stays null when no action has the wanted name, so a renamed action fails the check below
    // instead of being triggered through a null pointer.
    QAction* entry = nullptr;
    for (QAction* a : menu->actions())
        entry = a->objectName() == action ? a : entry;
    QVERIFY(entry);
    entry->trigger();
    menu->close();
    QCOMPARE(QGuiApplication::clipboard()->text(), copies ? selected : QString());
    QVERIFY(box.SaveFile(path).ok());
    const auto inFile = [](int line) { return line / 2 * 7 + (line % 2) * 3; };
    QCOMPARE(testsupport::readFile(path),
             QByteArray(turns).remove(inFile(100) + 1, inFile(3100) - inFile(100)));
}

// The tests need widgets and a clipboard, so this main creates a full QApplication.
QTEST_MAIN(TstKeyEdits)
#include "tst_keyedits.moc"
