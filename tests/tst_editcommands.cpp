// The Edit menu's commands on a shown window: what each does to the document, the
// selection, the clipboard and the focus; the Undo entry's state; the date they insert.
#include "app/frmEdit.h"
#include "document/EditMessages.h"
#include "document/RichTextBox.h"
#include "platform/Clipboard.h"
#include "platform/GeneralDate.h"
#include "testsupport.h"

#include <QAction>
#include <QClipboard>
#include <QMenu>
#include <QProcess>
#include <QPushButton>
#include <QtTest>

#include <limits>
#include <memory>
#include <utility>

using namespace Qt::StringLiterals;

namespace {

// A null text empties the clipboard, so that it holds no text at all.
void setClipboard(const QString& text)
{
    // Tests for null, not for empty: a row's QString() clears the clipboard, while u""_s would
    // still go through SetText as a text of no characters.
    if (text.isNull())
        QGuiApplication::clipboard()->clear(QClipboard::Clipboard);
    else
        Clipboard::SetText(text);
}

// Opens the Edit menu as the user does, which runs its opening handler, and closes it.
void openAndCloseEditMenu(frmEdit& w)
{
    QMenu* edit = w.mnu(QStringLiteral("mnuEdit"))->menu();
    // popup() returns at once, where exec() would wait for the menu to close, so the hide() below
    // can follow straight on.
    edit->popup(w.mapToGlobal(QPoint(10, 10)));
    edit->hide();
}

// The month, minute and second have one digit and the hour is past noon, so padding and 12-hour
// clocks show: 14:05:09 must come out as 2:05:09 PM in en_US.
const QDateTime kMoment(QDate(2024, 5, 17), QTime(14, 5, 9));

} // namespace

// One window serves all the tests but undoEntryFollowsTheMenuOpening, which makes its own. Text,
// selection, clipboard and menu state therefore carry over from test to test, and each test that
// uses the shared window sets the text it needs before it acts.
class TstEditCommands : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void commands_data();
    void commands();
    void selectAllTakesMoreCharactersThanAnIntCounts();
    void undoEntryFollowsTheMenuOpening();
    void undoKeyWorksWhateverTheEntrysState_data();
    void undoKeyWorksWhateverTheEntrysState();
    void editKeysFromTheTextReachTheMenu_data();
    void editKeysFromTheTextReachTheMenu();
    void generalDate_data();
    void generalDate();
    void generalDateWritesOrdinarySpaces_data();
    void generalDateWritesOrdinarySpaces();
    void dateFollowsTheSystemTimeLocale_data();
    void dateFollowsTheSystemTimeLocale();

private:
    // Owns the window and the button; w and elsewhere are plain pointers taken from it in
    // initTestCase.
    std::unique_ptr<WindowWithButton> shown;
    frmEdit* w = nullptr;
    QPushButton* elsewhere = nullptr; // somewhere else in the window to hold the focus
};

void TstEditCommands::initTestCase()
{
    shown = std::make_unique<WindowWithButton>();
    w = &shown->w;
    elsewhere = shown->elsewhere;
    // A widget has the focus only in the active window, so the focus checks depend on this. If it
    // fails here, Qt Test runs none of the tests.
    QVERIFY(shown->activate());
}

void TstEditCommands::cleanupTestCase()
{
    // Destroys the window while the application object still exists. Nothing may use w or
    // elsewhere after this.
    shown.reset();
}

// In before and after, | marks the insertion point and [ ] enclose the selection, so one string
// carries both text and selection: a[bc]d has bc selected.
void TstEditCommands::commands_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("typed"); // typed over the selection before the command
    QTest::addColumn<QString>("clipboardBefore");
    QTest::addColumn<QString>("after"); // %1 stands for the inserted date
    QTest::addColumn<QString>("clipboardAfter");

    // A text that no command produces. Rows that expect it back show that the command left the
    // clipboard alone.
    const QString keep = QStringLiteral("前の内容");
    QTest::newRow("undo reverts the last edit")
        << 0 << u"abc|"_s << u"XYZ"_s << keep << u"abc|"_s << keep;
    // Also relies on setMarked leaving nothing to undo, or the command would take back the text
    // just set.
    QTest::newRow("undo with nothing to undo")
        << 0 << u"a[b]c"_s << QString() << keep << u"a[b]c"_s << keep;
    QTest::newRow("cut") << 1 << u"あ[いう]えお"_s << QString() << keep << u"あ|えお"_s
                         << u"いう"_s;
    // Cut and Copy write to the clipboard even with nothing selected: the earlier content is gone
    // and the text read back is empty.
    QTest::newRow("cut with nothing selected")
        << 1 << u"ab|c"_s << QString() << keep << u"ab|c"_s << u""_s;
    QTest::newRow("copy across lines")
        << 2 << u"a[b\nc]d"_s << QString() << keep << u"a[b\nc]d"_s << u"b\nc"_s;
    QTest::newRow("copy with nothing selected")
        << 2 << u"ab|c"_s << QString() << keep << u"ab|c"_s << u""_s;
    QTest::newRow("paste replaces the selection")
        << 3 << u"a[bc]d"_s << QString() << u"日本"_s << u"a日本|d"_s << u"日本"_s;
    QTest::newRow("paste at the insertion point")
        << 3 << u"abc|"_s << QString() << u"X\nY"_s << u"abcX\nY|"_s << u"X\nY"_s;
    // The selection is still replaced, by nothing: a[bc]d becomes a|d.
    QTest::newRow("paste with no text on the clipboard")
        << 3 << u"a[bc]d"_s << QString() << QString() << u"a|d"_s << u""_s;
    QTest::newRow("select all") << 4 << u"ab|\ncd"_s << QString() << keep << u"[ab\ncd]"_s << keep;
    // The first character takes two UTF-16 units, so the text is four units long though it shows
    // three characters; a selection counted in characters would stop short of the end.
    QTest::newRow("select all over a surrogate pair")
        << 4 << u"𠮷|野家"_s << QString() << keep << u"[𠮷野家]"_s << keep;
    QTest::newRow("select all of nothing") << 4 << u"|"_s << QString() << keep << u"|"_s << keep;
    QTest::newRow("insert date replaces the selection")
        << 5 << u"前[XX]後"_s << QString() << keep << u"前%1|後"_s << keep;
    QTest::newRow("insert date at the insertion point")
        << 5 << u"|abc"_s << QString() << keep << u"%1|abc"_s << keep;
    // The commands run from 0 to 5, so 6 and -1 lie just outside at either end. Text and clipboard
    // must stay as they were, but commands() still expects the focus to move to the text.
    QTest::newRow("code 6 does nothing")
        << 6 << u"a[b]c"_s << QString() << keep << u"a[b]c"_s << keep;
    QTest::newRow("code -1 does nothing")
        << -1 << u"a[b]c"_s << QString() << keep << u"a[b]c"_s << keep;
}

void TstEditCommands::commands()
{
    QFETCH(int, code);
    QFETCH(QString, before);
    QFETCH(QString, typed);
    QFETCH(QString, clipboardBefore);
    QFETCH(QString, after);
    QFETCH(QString, clipboardAfter);

    RichTextBox& box = WindowAccess::text(*w);
    setMarked(box, before);
    // Makes an edit that can be undone, which setting the text does not. In the first row abc
    // becomes abcXYZ, and Undo must give back abc.
    if (!typed.isEmpty())
        box.SetSelText(typed);
    setClipboard(clipboardBefore);
    // Takes the focus away from the text, so that the last check can pass only if the command
    // itself brought it back.
    elsewhere->setFocus();
    QVERIFY(elsewhere->hasFocus());

    const qint16 c = static_cast<qint16>(code);
    // The command reads the clock itself, so the date is taken on both sides of it. If the second
    // turns from 09 to 10 in between, the document may hold either one.
    const QString dateBefore = generaldate::format(QDateTime::currentDateTime());
    WindowAccess::editCommand(*w, c);
    const QString dateAfter = generaldate::format(QDateTime::currentDateTime());

    const auto expected = [&after](const QString& date) {
        // arg() warns about a string with no place marker, so rows without a date are returned as
        // they stand.
        return after.contains(u"%1") ? after.arg(date) : after;
    };
    if (marked(box) != expected(dateBefore))
        QCOMPARE(marked(box), expected(dateAfter)); // the clock ticked meanwhile
    else
        QCOMPARE(marked(box), expected(dateBefore));
    QCOMPARE(Clipboard::GetText(), clipboardAfter);
    QVERIFY(box.widget()->hasFocus());
}

// A document of more characters than an int counts, made of one chunk shared over and over
// (so that it costs a megabyte or two): Select all selects it all, from its start.
void TstEditCommands::selectAllTakesMoreCharactersThanAnIntCounts()
{
    textbuf::Chunk lines;
    lines.text = (QString(999, u'x') + u'\n').repeated(1 << 10);
    lines.index();
    textbuf::TextBuffer::Builder builder(codec::LineEnd::CRLF);
    // A chunk has 1000 * 1024 = 1,024,000 characters. 2^31 divided by that rounds down to 2097,
    // which falls just short; two more make 2099 chunks, or 2,149,376,000 characters.
    const qint64 chunks = (qint64(1) << 31) / lines.text.size() + 2;
    for (qint64 i = 0; i < chunks; ++i)
        builder.append(lines);
    RichTextBox& box = WindowAccess::text(*w);
    box.widget()->setBuffer(builder.finish());
    const qint64 size = box.widget()->buffer().size();
    QVERIFY(size > std::numeric_limits<int>::max());
    // Starts away from the beginning, so an anchor of 0 below is the command's doing.
    box.SetSelStart(5);

    const qint16 selectAll = 4;
    WindowAccess::editCommand(*w, selectAll);
    QCOMPARE(box.widget()->anchor(), 0);
    QCOMPARE(box.widget()->caret(), size);
    // Drops the huge text, so that the tests after this one do not work on it in the shared
    // window.
    box.SetText(QString());
}

void TstEditCommands::undoEntryFollowsTheMenuOpening()
{
    // A window of its own, because the first check needs an Edit menu that has never been opened.
    frmEdit fresh;
    RichTextBox& box = WindowAccess::text(fresh);
    QAction* undo = fresh.mnu(QStringLiteral("mnuUndo"));
    fresh.show();
    QVERIFY(QTest::qWaitForWindowExposed(&fresh));
    QVERIFY(undo->isEnabled()); // as the menu bar made it, until the menu first opens

    openAndCloseEditMenu(fresh);
    QVERIFY(!undo->isEnabled());
    box.SetSelText(u"一"_s);
    QVERIFY(!undo->isEnabled()); // not updated while the menu stays closed
    openAndCloseEditMenu(fresh);
    QVERIFY(undo->isEnabled());

    // As after a file command discarded the undo information.
    SendMessageA(box.hWnd(), EM_EMPTYUNDOBUFFER, 0, 0);
    // The entry lags behind in this direction too: it stays enabled with nothing left to undo
    // until the menu opens again.
    QVERIFY(undo->isEnabled());
    openAndCloseEditMenu(fresh);
    QVERIFY(!undo->isEnabled());

    box.SetSelText(u"二"_s);
    openAndCloseEditMenu(fresh);
    QVERIFY(undo->isEnabled());
    const qint16 undoCode = 0;
    WindowAccess::editCommand(fresh, undoCode);
    // Only the second insertion is taken back. The step for the first was discarded above, so
    // nothing remains to undo and the entry is disabled at the next opening.
    QCOMPARE(box.Text(), u"一"_s);
    openAndCloseEditMenu(fresh);
    QVERIFY(!undo->isEnabled());
}

void TstEditCommands::undoKeyWorksWhateverTheEntrysState_data()
{
    QTest::addColumn<bool>("menuOpenedAfterTheEdit");
    QTest::addColumn<bool>("focusInText");
    QTest::newRow("entry enabled, in the text") << true << true;
    QTest::newRow("entry disabled, in the text") << false << true;
    QTest::newRow("entry enabled, elsewhere in the window") << true << false;
    QTest::newRow("entry disabled, elsewhere in the window") << false << false;
}

void TstEditCommands::undoKeyWorksWhateverTheEntrysState()
{
    QFETCH(bool, menuOpenedAfterTheEdit);
    QFETCH(bool, focusInText);
    RichTextBox& box = WindowAccess::text(*w);
    QAction* undo = w->mnu(QStringLiteral("mnuUndo"));
    box.SetText(u"前"_s);
    box.SetSelStart(1);
    // Opened before the edit, when there is nothing to undo, this leaves the entry disabled. Only
    // a second opening after the edit enables it, which gives the two states the rows need.
    openAndCloseEditMenu(*w);
    box.SetSelText(u"後"_s);
    if (menuOpenedAfterTheEdit)
        openAndCloseEditMenu(*w);
    QCOMPARE(undo->isEnabled(), menuOpenedAfterTheEdit);

    QWidget* focus = focusInText ? static_cast<QWidget*>(box.widget()) : elsewhere;
    focus->setFocus();
    // Qt does not trigger a disabled action by its shortcut, so in the rows with the entry
    // disabled the key must reach Undo by another way.
    QTest::keyClick(focus, Qt::Key_Z, Qt::ControlModifier);
    QCOMPARE(box.Text(), u"前"_s);
    QVERIFY(box.widget()->hasFocus());
    QCOMPARE(undo->shortcut(), QKeySequence(QStringLiteral("Ctrl+Z"))); // the entry shows it
}

void TstEditCommands::editKeysFromTheTextReachTheMenu_data()
{
    QTest::addColumn<int>("key");
    QTest::addColumn<QString>("entry");
    QTest::newRow("Ctrl+X") << int(Qt::Key_X) << u"mnuCut"_s;
    QTest::newRow("Ctrl+C") << int(Qt::Key_C) << u"mnuCopy"_s;
    QTest::newRow("Ctrl+V") << int(Qt::Key_V) << u"mnuPaste"_s;
    QTest::newRow("Ctrl+A") << int(Qt::Key_A) << u"mnuSelAll"_s;
}

void TstEditCommands::editKeysFromTheTextReachTheMenu()
{
    QFETCH(int, key);
    QFETCH(QString, entry);
    RichTextBox& box = WindowAccess::text(*w);
    // With a selection and a clipboard text in place, each of the four entries has something to
    // work on.
    setMarked(box, u"a[b]c"_s);
    Clipboard::SetText(u"x"_s);
    box.SetFocus();
    QSignalSpy triggered(w->mnu(entry), &QAction::triggered);
    QTest::keyClick(box.widget(), Qt::Key(key), Qt::ControlModifier);
    // Exactly one: none would mean that the text area kept the key for itself, and two that the
    // entry ran twice. What the commands do to the text is checked in commands().
    QCOMPARE(triggered.count(), 1);
}

// The expected form is the locale's short date, a space and the time with seconds; at midnight the
// time is left out. Fractions of a second do not count, so 0:00:00.250 is still midnight, but
// 0:00:01 is not.
void TstEditCommands::generalDate_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("expected");
    QTest::newRow("Japan") << u"ja_JP"_s << QTime(14, 5, 9) << u"2024/05/17 14:05:09"_s;
    QTest::newRow("Japan, morning") << u"ja_JP"_s << QTime(9, 5, 9) << u"2024/05/17 9:05:09"_s;
    QTest::newRow("Japan, midnight") << u"ja_JP"_s << QTime(0, 0) << u"2024/05/17"_s;
    QTest::newRow("Japan, within midnight's second")
        << u"ja_JP"_s << QTime(0, 0, 0, 250) << u"2024/05/17"_s;
    QTest::newRow("Japan, a second past midnight")
        << u"ja_JP"_s << QTime(0, 0, 1) << u"2024/05/17 0:00:01"_s;
    QTest::newRow("United States") << u"en_US"_s << QTime(14, 5, 9) << u"5/17/24 2:05:09 PM"_s;
    QTest::newRow("Germany") << u"de_DE"_s << QTime(14, 5, 9) << u"17.05.24 14:05:09"_s;
    QTest::newRow("Germany, midnight") << u"de_DE"_s << QTime(0, 0) << u"17.05.24"_s;
    QTest::newRow("Finland, dots between hours and minutes")
        << u"fi_FI"_s << QTime(14, 5, 9) << u"17.5.2024 14.05.09"_s;
    QTest::newRow("Korea, the half of the day first")
        << u"ko_KR"_s << QTime(14, 5, 9) << u"24. 5. 17. 오후 2:05:09"_s;
}

void TstEditCommands::generalDate()
{
    QFETCH(QString, locale);
    QFETCH(QTime, time);
    QFETCH(QString, expected);
    QCOMPARE(generaldate::format(QDateTime(kMoment.date(), time), QLocale(locale)), expected);
}

// Newer locale data has no-break, narrow and thin spaces in its patterns, which the
// Japanese encodings cannot hold; the patterns are given here, as a locale might have them.
void TstEditCommands::generalDateWritesOrdinarySpaces_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("datePattern");
    QTest::addColumn<QString>("timePattern");
    QTest::addColumn<QTime>("time");
    QTest::addColumn<QString>("expected");
    // The pattern has no seconds, yet they are written after the minutes, and the narrow space
    // before PM comes out as an ordinary one.
    QTest::newRow("narrow no-break space before PM")
        << u"en_US"_s << u"M/d/yy"_s << u"h:mm\u202FAP"_s << QTime(14, 5, 9)
        << u"5/17/24 2:05:09 PM"_s;
    QTest::newRow("no-break spaces in the date, at midnight")
        << u"de_DE"_s << u"d.\u00A0M.\u00A0yy"_s << u"HH:mm"_s << QTime(0, 0) << u"17. 5. 24"_s;
    QTest::newRow("thin space in quoted text")
        << u"de_DE"_s << u"dd.MM.yy"_s << u"HH:mm'\u2009Uhr'"_s << QTime(14, 5, 9)
        << u"17.05.24 14:05:09 Uhr"_s;
    // U+3000 is a character the Japanese encodings do have, so it is not replaced.
    QTest::newRow("ideographic space stays")
        << u"ja_JP"_s << u"yyyy/MM/dd"_s << u"ap\u3000h:mm"_s << QTime(14, 5, 9)
        << u"2024/05/17 午後\u30002:05:09"_s;
}

void TstEditCommands::generalDateWritesOrdinarySpaces()
{
    QFETCH(QString, locale);
    QFETCH(QString, datePattern);
    QFETCH(QString, timePattern);
    QFETCH(QTime, time);
    QFETCH(QString, expected);
    // The patterns take the place of the locale's own, but the locale still supplies the words,
    // such as 午後 for ap.
    QCOMPARE(generaldate::format(QDateTime(kMoment.date(), time), QLocale(locale), datePattern,
                                 timePattern),
             expected);
}

void TstEditCommands::dateFollowsTheSystemTimeLocale_data()
{
    QTest::addColumn<QByteArray>("lcAll"); // null: unset
    QTest::addColumn<QByteArray>("lcTime");
    QTest::addColumn<QByteArray>("lang");
    QTest::addColumn<QString>("expected");
    const QString japan = QStringLiteral("2024/05/17 14:05:09");
    const QString germany = QStringLiteral("17.05.24 14:05:09");
    QTest::newRow("C.UTF-8 gives Japanese conventions")
        << QByteArray("C.UTF-8") << QByteArray() << QByteArray() << japan;
    // LC_ALL decides even when it names no real language: the German LC_TIME is not consulted.
    QTest::newRow("POSIX gives Japanese conventions")
        << QByteArray("POSIX") << QByteArray("de_DE.UTF-8") << QByteArray() << japan;
    QTest::newRow("nothing set gives Japanese conventions")
        << QByteArray() << QByteArray() << QByteArray() << japan;
    QTest::newRow("LC_TIME before LANG")
        << QByteArray() << QByteArray("de_DE.UTF-8") << QByteArray("en_US.UTF-8") << germany;
    QTest::newRow("LC_ALL before LC_TIME")
        << QByteArray("ja_JP.UTF-8") << QByteArray("de_DE.UTF-8") << QByteArray() << japan;
    QTest::newRow("LANG alone") << QByteArray() << QByteArray() << QByteArray("en_US.UTF-8")
                                << u"5/17/24 2:05:09 PM"_s;
    // LC_ALL is set but empty here, which counts as not set, so LC_TIME decides.
    QTest::newRow("a modifier after the name")
        << QByteArray("") << QByteArray("de_DE@euro") << QByteArray() << germany;
}

void TstEditCommands::dateFollowsTheSystemTimeLocale()
{
    QFETCH(QByteArray, lcAll);
    QFETCH(QByteArray, lcTime);
    QFETCH(QByteArray, lang);
    QFETCH(QString, expected);
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const auto& [name, value] :
         {std::pair{u"LC_ALL"_s, lcAll}, std::pair{u"LC_TIME"_s, lcTime},
          std::pair{u"LANG"_s, lang}}) {
        // Null and empty differ here: null removes the variable, which may have been inherited
        // from the environment of the test run, and empty sets it to an empty value.
        if (value.isNull())
            env.remove(name);
        else
            env.insert(name, QString::fromLatin1(value));
    }
    // The date is written by a separate program, so that the variables are in place before it
    // starts and this process keeps its own locale.
    QProcess date;
    date.setProcessEnvironment(env);
    date.start(QStringLiteral(MOSSLINE_PRINT_DATE), {kMoment.toString(Qt::ISODate)});
    // Also false if the program could not be started.
    QVERIFY(date.waitForFinished(30000));
    QCOMPARE(date.exitCode(), 0);
    // Compared whole, so the program must write UTF-8 with no line end after the date.
    QCOMPARE(QString::fromUtf8(date.readAllStandardOutput()), expected);
}

QTEST_MAIN(TstEditCommands)
#include "tst_editcommands.moc"
