// The text area's surface: the operations the window's commands rely on.
#include "document/RichTextBox.h"
#include "platform/Fonts.h"

#include "testsupport.h"

#include <QClipboard>
#include <QFontInfo>
#include <QTemporaryDir>
#include <QtTest>

#include <limits>

using namespace Qt::StringLiterals;

namespace {
// Puts the cursor so that [start, start + length) is selected.
void select(RichTextBox& box, int start, int length)
{
    // The start goes first because the length is counted from it: start 3 and length 99 on
    // "ab\ncd" select "cd".
    box.SetSelStart(start);
    box.SetSelLength(length);
}

// Types text as key presses, as an input method hands over characters without a key.
void type(QWidget* w, const QString& text)
{
    // Each UTF-16 unit goes out as its own key press, with no release. sendEvent returns only
    // after the widget has handled it, so the event can live on the stack.
    for (const QChar c : text) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_unknown, Qt::NoModifier, QString(c));
        QCoreApplication::sendEvent(w, &press);
    }
}
} // namespace

// Each test makes its own box inside a parent widget declared before it, so the box is destroyed
// first and no test sees another's text or undo history. Edits go in through the box, its inner
// widget or window messages, and the result is read back from the box or the widget.
class TstRichText : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { fonts::installSubstitutions(); }
    void selTextWrite_data();
    void selTextWrite();
    void undoMessages();
    void emptiedUndoKeepsTheChangedMark();
    void selectionReadsAndClamps();
    void selectionLongerThanAnIntCounts();
    void sizesAreInTwips();
    void pastedLineEndsBecomeSingleBreaks();
    void unknownHandleAnswersZero();
    void documentFontIsAJapaneseMonospace();
    void editObserverFollowsEveryChange_data();
    void editObserverFollowsEveryChange();
};

// The expected cursor is the start plus the length of the inserted text, with a line break counted
// as one: inserting "\n二行目" at 2 gives 2 + 4 = 6.
void TstRichText::selTextWrite_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<int>("start");
    QTest::addColumn<int>("length");
    QTest::addColumn<QString>("insert");
    QTest::addColumn<QString>("result");
    QTest::addColumn<int>("cursor");
    QTest::newRow("replaces the selection")
        << u"あいうえお"_s << 1 << 2 << u"X"_s << u"あXえお"_s << 2;
    QTest::newRow("inserts at the insertion point")
        << u"abc"_s << 1 << 0 << u"日本"_s << u"a日本bc"_s << 3;
    QTest::newRow("empty deletes the selection") << u"abc"_s << 0 << 2 << QString() << u"c"_s << 0;
    QTest::newRow("empty with no selection deletes nothing")
        << u"abc"_s << 2 << 0 << QString() << u"abc"_s << 2;
    // The three selected characters are b, the break and c, so the two lines join into "a-d".
    QTest::newRow("across lines") << u"ab\ncd"_s << 1 << 3 << u"-"_s << u"a-d"_s << 2;
    QTest::newRow("multi-line insert")
        << u"ab"_s << 2 << 0 << u"\n二行目"_s << u"ab\n二行目"_s << 6;
}

void TstRichText::selTextWrite()
{
    QFETCH(QString, text);
    QFETCH(int, start);
    QFETCH(int, length);
    QFETCH(QString, insert);
    QFETCH(QString, result);
    QFETCH(int, cursor);
    QWidget parent;
    RichTextBox box(&parent);
    box.SetText(text);
    select(box, start, length);
    box.SetSelText(insert);
    QCOMPARE(box.Text(), result);
    QCOMPARE(box.SelLength(), 0);
    QCOMPARE(box.widget()->caret(), cursor);
}

void TstRichText::undoMessages()
{
    QWidget parent;
    RichTextBox box(&parent);
    const HWND h = box.hWnd();
    // A new box has nothing to undo, so the 1 expected further down can only come from the edit.
    QCOMPARE(SendMessageA(h, EM_CANUNDO, 0, 0), 0);
    box.SetSelText(u"一"_s);
    QCOMPARE(SendMessageA(h, EM_CANUNDO, 0, 0), 1);
    SendMessageA(h, EM_UNDO, 0, 0);
    QCOMPARE(box.Text(), QString());

    box.SetSelText(u"二"_s);
    SendMessageA(h, EM_EMPTYUNDOBUFFER, 0, 0);
    QCOMPARE(SendMessageA(h, EM_CANUNDO, 0, 0), 0);
    // With the history emptied, an undo must leave the text as it is instead of bringing back an
    // earlier state.
    SendMessageA(h, EM_UNDO, 0, 0);
    QCOMPARE(box.Text(), u"二"_s);

    // The next edit can be undone again, back to the state at the emptying.
    box.SetSelText(u"三"_s);
    QCOMPARE(SendMessageA(h, EM_CANUNDO, 0, 0), 1);
    SendMessageA(h, EM_UNDO, 0, 0);
    QCOMPARE(box.Text(), u"二"_s);
}

void TstRichText::emptiedUndoKeepsTheChangedMark()
{
    // Emptying the undo history (after a cancelled Open, say) must not make unsaved text
    // look saved.
    QWidget parent;
    RichTextBox box(&parent);
    QVERIFY(!box.Modified());
    box.SetSelText(u"未保存"_s);
    QVERIFY(box.Modified());
    SendMessageA(box.hWnd(), EM_EMPTYUNDOBUFFER, 0, 0);
    QVERIFY(box.Modified());
    // SetText puts in a new, unchanged text, so the mark goes even though the box held unsaved
    // text.
    box.SetText(QString());
    QVERIFY(!box.Modified());
}

// A document of 2^32 characters, made of one chunk shared over and over: a selection of
// all of it is as long as an int can say, not the 0 its low 32 bits make.
void TstRichText::selectionLongerThanAnIntCounts()
{
    textbuf::Chunk lines;
    // 1023 letters and a break make 1024 characters, and 1024 such lines make a chunk of 2^20.
    // Appending it 2^12 times gives the 2^32 characters checked below.
    lines.text = (QString(1023, u'x') + u'\n').repeated(1 << 10);
    lines.index();
    textbuf::TextBuffer::Builder builder(codec::LineEnd::CRLF);
    for (int i = 0; i < 1 << 12; ++i)
        builder.append(lines);
    QWidget parent;
    RichTextBox box(&parent);
    box.widget()->setBuffer(builder.finish());
    QCOMPARE(box.widget()->buffer().size(), qint64(1) << 32);
    // The two numbers are the ends of the selection, not a start and a length, which is why {3, 3}
    // below is empty. They are 64-bit, so this selection cannot be made through select(), which
    // takes ints.
    box.setSelection({0, qint64(1) << 32});
    QCOMPARE(box.SelLength(), std::numeric_limits<int>::max());
    box.setSelection({3, 3});
    QCOMPARE(box.SelLength(), 0);
}

void TstRichText::selectionReadsAndClamps()
{
    QWidget parent;
    RichTextBox box(&parent);
    box.SetText(u"ab\ncd"_s);
    select(box, 0, int(box.Text().size()));
    QCOMPARE(box.SelLength(), 5);
    QCOMPARE(box.SelText(), u"ab\ncd"_s);
    // The selection would run to 102, but the text ends at 5, so only the two characters after the
    // break are left.
    select(box, 3, 99);
    QCOMPARE(box.SelText(), u"cd"_s);
    box.SetText(QString());
    select(box, 0, 0);
    QCOMPARE(box.SelLength(), 0);
    QCOMPARE(box.SelText(), QString());
}

void TstRichText::sizesAreInTwips()
{
    QWidget parent;
    RichTextBox box(&parent);
    box.SetWidth(7455);
    box.SetHeight(5490);
    // A pixel is 15 twips here: 7455 / 15 = 497 and 5490 / 15 = 366.
    QCOMPARE(box.widget()->size(), QSize(497, 366));
    QCOMPARE(box.Width(), 7455.0f);
    // This would be -20 pixels; a negative height ends as 0.
    box.SetHeight(-300);
    QCOMPARE(box.widget()->height(), 0);
}

void TstRichText::pastedLineEndsBecomeSingleBreaks()
{
    QWidget parent;
    RichTextBox box(&parent);
    // All three kinds of line end are in one text. If \r\n counted as two breaks, an empty line
    // would appear and the line count would be 5, not 4.
    QGuiApplication::clipboard()->setText(u"一\r\n二\r三\n四"_s);
    box.widget()->paste();
    QCOMPARE(box.Text(), u"一\n二\n三\n四"_s);
    QCOMPARE(box.widget()->buffer().lineCount(), 4);
}

void TstRichText::unknownHandleAnswersZero()
{
    QCOMPARE(SendMessageA(0, EM_CANUNDO, 0, 0), 0);
    QWidget parent;
    RichTextBox box(&parent);
    box.SetSelText(u"x"_s);
    // The handle is a live one this time and only the message is unknown; the answer is 0 again
    // and the text stays untouched.
    QCOMPARE(SendMessageA(box.hWnd(), 12345, 0, 0), 0);
    QCOMPARE(box.Text(), u"x"_s);
}

void TstRichText::documentFontIsAJapaneseMonospace()
{
    QWidget parent;
    RichTextBox box(&parent);
    // QFontInfo tells which font was really matched, not which was asked for, so a missing font
    // makes the test fail.
    const QFontInfo info(box.widget()->font());
    QCOMPARE(info.family(), u"IPAGothic"_s);
    QCOMPARE(info.pointSizeF(), 12.0);
    // Monospace: narrow and wide Latin letters take the same room, a kanji twice that.
    const QFontMetrics fm(box.widget()->font());
    QCOMPARE(fm.horizontalAdvance(u'i'), fm.horizontalAdvance(u'W'));
    QCOMPARE(fm.horizontalAdvance(u'漢'), 2 * fm.horizontalAdvance(u'W'));
    QVERIFY(fm.inFont(u'漢'));
}

QTEST_MAIN(TstRichText)
#include "tst_richtext.moc"

void TstRichText::editObserverFollowsEveryChange_data()
{
    QTest::addColumn<QByteArray>("file");
    QTest::addColumn<int>("at"); // where the edits start
    QTest::newRow("new document") << QByteArray() << 0;
    // The position counts a line end as one character: 4 lies between c and d, though d is at byte
    // 5 of the file.
    QTest::newRow("lines ending differently") << QByteArray("ab\r\ncd\nef\r\ngh\r") << 4;
    QByteArray many;
    for (int i = 0; i < 5000; ++i)
        many += "line " + QByteArray::number(i) + "\r\n";
    QTest::newRow("lines grouped in blocks") << many << 70;
    QTest::newRow("a long line cut in blocks") << QByteArray(40000, 'x') + "\nend" << 4095;
}

// Applying every report to a copy of the text must give the text the document would save,
// after every kind of change.
void TstRichText::editObserverFollowsEveryChange()
{
    QFETCH(QByteArray, file);
    QFETCH(int, at);
    QWidget parent;
    RichTextBox box(&parent);
    QTemporaryDir dir;
    if (!file.isEmpty()) {
        const QString path = dir.filePath(u"doc.txt"_s);
        QVERIFY(testsupport::writeFile(path, file));
        QVERIFY(box.LoadFile(path).ok());
    }
    // The copy is taken before the observer is set, so both texts start equal. Each report's
    // offset refers to the text as the reports before it left it.
    QString copy = box.textWithLineEnds();
    int reports = 0;
    box.setEditObserver([&](qsizetype offset, qsizetype removed, const QString& inserted,
                            const std::vector<qsizetype>&) {
        // A failed check leaves only the lambda: that report is neither applied nor counted, and
        // the test is marked as failed.
        QVERIFY(offset >= 0 && removed >= 0 && offset + removed <= copy.size());
        copy.replace(offset, removed, inserted);
        ++reports;
    });
    box.LoadFile(QString()); // fails: nothing changes, nothing is reported
    QCOMPARE(reports, 0);

    TextView* area = box.widget();
    // The steps share one document and build on each other, so their order matters: the undo and
    // redo steps act on the edits made just before them.
    const std::vector<std::pair<const char*, std::function<void()>>> steps = {
        {"type",
         [&] {
             box.SetSelStart(at);
             type(area, u"あいx"_s);
         }},
        {"enter", [&] { QTest::keyClick(area, Qt::Key_Return); }},
        {"backspace twice",
         [&] {
             // The first press takes out the break that Enter made, the second the x typed before
             // it, so "あい" stays.
             QTest::keyClick(area, Qt::Key_Backspace);
             QTest::keyClick(area, Qt::Key_Backspace);
         }},
        {"delete across a line end",
         [&] {
             // Starting two characters before the edits reaches back over a line end in the files
             // with short lines. In the new document the start is held at 0 and the selection ends
             // with the text.
             select(box, std::max(0, at - 2), 5);
             QTest::keyClick(area, Qt::Key_Delete);
         }},
        {"paste",
         [&] {
             QGuiApplication::clipboard()->setText(u"貼り\r\n付け"_s);
             area->paste();
         }},
        {"cut",
         [&] {
             // The characters go by writing an empty string over the selection; the clipboard is
             // not involved.
             select(box, at, 3);
             box.SetSelText(QString());
         }},
        {"undo", [&] { area->undo(); }},
        {"undo again", [&] { area->undo(); }},
        {"redo", [&] { area->redo(); }},
        {"multi-line SetSelText", [&] { box.SetSelText(u"一\n二\r\n三"_s); }},
        {"SetText", [&] { box.SetText(u"新しい\n文章"_s); }},
        {"SetText empty", [&] { box.SetText(QString()); }},
    };
    for (const auto& [what, step] : steps) {
        step();
        // Comparing after each step, line ends included, lets the message name the step whose
        // report was wrong.
        QVERIFY2(copy == box.textWithLineEnds(), what);
    }
    // Twelve steps must bring at least eleven reports in total.
    QVERIFY(reports >= int(steps.size()) - 1);

    // A loaded file is a new text to follow: the next change is told against it.
    const QString other = dir.filePath(u"other.txt"_s);
    QVERIFY(testsupport::writeFile(other, "one\r\ntwo\n"));
    const int beforeLoad = reports;
    QVERIFY(box.LoadFile(other).ok());
    QCOMPARE(reports, beforeLoad);
    // Loading reported nothing, so the copy still holds the text from before and must be taken
    // anew.
    copy = box.textWithLineEnds();
    // Position 5 is between t and w of "two", but 6 with the \r\n counted in full, so the report
    // must give its offset in the text with line ends.
    box.SetSelStart(5);
    QTest::keyClick(area, Qt::Key_Return);
    QCOMPARE(copy, box.textWithLineEnds());

    // An empty function takes the observer away; the edit after it must not raise the count.
    box.setEditObserver({});
    const int before = reports;
    box.SetSelText(u"x"_s);
    QCOMPARE(reports, before);
}
