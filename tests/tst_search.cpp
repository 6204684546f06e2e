// Set search text and Find next: the search prompt, what they find and what they leave.
#include "app/frmEdit.h"
#include "document/RichTextBox.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QInputDialog>
#include <QLineEdit>
#include <QScrollBar>
#include <QtTest>

namespace {

// The scripted prompts and the real dialog are both checked against these two strings, so a change
// of wording in the window has to be made here too.
const QString kPrompt = QStringLiteral("検索文字列を指定してください");
const QString kTitle = QStringLiteral("検索");

// A failing QCOMPARE returns from this helper only. The failure is recorded, but the calling test
// carries on with its next line.
void verifySearchPrompt(const ScriptedPrompts::Asked& asked, const QString& shownText)
{
    QCOMPARE(asked.kind, ScriptedPrompts::Kind::InputBox);
    QCOMPARE(asked.prompt, kPrompt);
    QCOMPARE(asked.title, kTitle);
    QCOMPARE(asked.defaultText, shownText);
}

} // namespace

// All tests share one window. The search text is reset before each of them, but the document is
// not, so each test sets its text and selection with setMarked before it searches. In the marked
// strings "|" is the insertion point and "[...]" the selection: "a[b]c" is the text "abc" with "b"
// selected.
class TstSearch : public QObject {
    Q_OBJECT
private slots:
    void initTestCase();
    void cleanupTestCase();
    void init();
    void prompt_data();
    void prompt();
    void cancelledPromptIsAskedAgainByFindNext();
    void find_data();
    void find();
    void matchIsScrolledIntoView();
    void searchKeysFromTheText_data();
    void searchKeysFromTheText();
    void realInputDialog_data();
    void realInputDialog();

private:
    // Created in initTestCase without a parent, so cleanupTestCase has to delete it.
    frmEdit* w = nullptr;
};

void TstSearch::initTestCase()
{
    w = new frmEdit;
    w->show();
    w->activateWindow(); // no window manager under Xvfb does it
    // Shortcuts and keyboard focus depend on an active window, so no test may start before this
    // has happened.
    QVERIFY(QTest::qWaitForWindowActive(w));
}

void TstSearch::cleanupTestCase()
{
    delete w;
}

void TstSearch::init()
{
    // Runs before every test and every data row. The window remembers its search text, and a
    // leftover one would keep Find next from asking.
    WindowAccess::setSearchText(*w, QString());
}

void TstSearch::prompt_data()
{
    QTest::addColumn<bool>("setSearchText"); // else Find next
    QTest::addColumn<QString>("searchBefore");
    QTest::addColumn<QString>("answer"); // null: no prompt expected
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("searchAfter");
    QTest::addColumn<QString>("after");

    QTest::newRow("set asks with the current text and finds the answer")
        << true << u"abc"_qs << u"b"_qs << u"|abc b"_qs << u"b"_qs << u"a[b]c b"_qs;
    // The search begins at the insertion point, 0, and takes the first "b", at 1. The later one
    // stays unselected.
    QTest::newRow("set cancelled empties the text and finds nothing")
        << true << u"abc"_qs << u""_qs << u"|abc"_qs << u""_qs << u"|abc"_qs;
    // Find next has no text to look for, so it asks first and then searches with the answer in the
    // same command.
    QTest::newRow("next without a text asks")
        << false << u""_qs << u"cd"_qs << u"|ab cd"_qs << u"cd"_qs << u"ab [cd]"_qs;
    // An empty answer is not a null one: the prompt is still expected here, and it hands back an
    // empty string.
    QTest::newRow("next without a text, cancelled")
        << false << u""_qs << u""_qs << u"|abc"_qs << u""_qs << u"|abc"_qs;
    // The insertion point is behind the first "cd", so the second is found, at 6.
    QTest::newRow("next with a text does not ask")
        << false << u"cd"_qs << QString() << u"cd ab| cd"_qs << u"cd"_qs << u"cd ab [cd]"_qs;
}

void TstSearch::prompt()
{
    QFETCH(bool, setSearchText);
    QFETCH(QString, searchBefore);
    QFETCH(QString, answer);
    QFETCH(QString, before);
    QFETCH(QString, searchAfter);
    QFETCH(QString, after);

    // Has to exist before the command is triggered: while it does, prompts are recorded and
    // answered from its list and no real dialog opens.
    ScriptedPrompts prompts;
    if (!answer.isNull())
        prompts.inputAnswers.push_back(answer);
    setMarked(WindowAccess::text(*w), before);
    WindowAccess::setSearchText(*w, searchBefore);
    if (setSearchText)
        w->mnu(u"mnuSearchSet"_qs)->trigger();
    else
        w->mnu(u"mnuSearchNext"_qs)->trigger();

    // Checked before the first recorded prompt is read, since constFirst needs a list that isn't
    // empty.
    QCOMPARE(prompts.asked.size(), answer.isNull() ? 0 : 1);
    if (!answer.isNull())
        verifySearchPrompt(prompts.asked.constFirst(), searchBefore);
    QCOMPARE(WindowAccess::searchText(*w), searchAfter);
    QCOMPARE(marked(WindowAccess::text(*w)), after);
}

void TstSearch::cancelledPromptIsAskedAgainByFindNext()
{
    ScriptedPrompts prompts;
    // Two matches are needed, so that the last two searches can be told apart by what they select.
    setMarked(WindowAccess::text(*w), u"|xy xy"_qs);
    WindowAccess::setSearchText(*w, u"xy"_qs);

    // No answer is queued yet, which counts as a cancel. The prompt shows "xy", but cancelling
    // empties the search text, so the next prompt has an empty field.
    w->mnu(u"mnuSearchSet"_qs)->trigger();  // cancelled
    w->mnu(u"mnuSearchNext"_qs)->trigger(); // asks again, with an empty field; cancelled again
    prompts.inputAnswers.push_back(u"xy"_qs);
    // The answer queued above is used up here, and the first "xy" gets selected.
    w->mnu(u"mnuSearchNext"_qs)->trigger(); // asks a third time
    w->mnu(u"mnuSearchNext"_qs)->trigger(); // now has a text: finds the next match without asking

    // Four commands but three prompts: the last search already has its text and goes on from the
    // first match to the second.
    QCOMPARE(prompts.asked.size(), 3);
    verifySearchPrompt(prompts.asked.at(0), u"xy"_qs);
    verifySearchPrompt(prompts.asked.at(1), QString());
    verifySearchPrompt(prompts.asked.at(2), QString());
    QCOMPARE(marked(WindowAccess::text(*w)), u"xy [xy]"_qs);
}

void TstSearch::find_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("after");
    // The search starts at the selection's end, 3. Starting at its beginning would find the same
    // match again and never move on.
    QTest::newRow("from the end of the selection")
        << u"[abc] abc"_qs << u"abc"_qs << u"abc [abc]"_qs;
    // From position 1 the match at 0 has already begun and doesn't count, so the one at 3 is
    // taken.
    QTest::newRow("from the insertion point, past a match it is inside")
        << u"a|bcabc"_qs << u"abc"_qs << u"abc[abc]"_qs;
    QTest::newRow("wraps around to the start") << u"abc x|yz"_qs << u"abc"_qs << u"[abc] xyz"_qs;
    // The search runs to the end, wraps around and comes back to the same match, which stays
    // selected.
    QTest::newRow("the only match, already selected")
        << u"x [abc] y"_qs << u"abc"_qs << u"x [abc] y"_qs;
    // Case is ignored for the comparison only; the selection covers the text's own spelling,
    // "WORLD".
    QTest::newRow("ASCII letters in any case")
        << u"|Hello WORLD"_qs << u"world"_qs << u"Hello [WORLD]"_qs;
    QTest::newRow("full-width letters match exactly")
        << u"|ａｂｃ ＡＢＣ"_qs << u"ＡＢＣ"_qs << u"ａｂｃ [ＡＢＣ]"_qs;
    // Case folding stops at ASCII. A search that ignored case for all of Unicode would find a
    // match here.
    QTest::newRow("full-width letters in the other case are a miss")
        << u"|ＡＢＣ"_qs << u"ａｂｃ"_qs << u"|ＡＢＣ"_qs;
    QTest::newRow("accented letters match exactly")
        << u"|Äpfel äpfel"_qs << u"äpfel"_qs << u"Äpfel [äpfel]"_qs;
    QTest::newRow("Japanese, the next one")
        << u"今日|は、今日も"_qs << u"今日"_qs << u"今日は、[今日]も"_qs;
    QTest::newRow("on a later line") << u"ab\n|cd ab"_qs << u"ab"_qs << u"ab\ncd [ab]"_qs;
    // A miss must leave the existing selection alone, not collapse it or move the insertion point.
    QTest::newRow("a miss changes nothing") << u"a[b]c"_qs << u"zz"_qs << u"a[b]c"_qs;
    QTest::newRow("longer than the text") << u"|ab"_qs << u"abc"_qs << u"|ab"_qs;
}

void TstSearch::find()
{
    QFETCH(QString, before);
    QFETCH(QString, what);
    QFETCH(QString, after);
    ScriptedPrompts prompts;
    setMarked(WindowAccess::text(*w), before);
    // Read after setMarked, so it holds the text without the markers. Comparing with it later
    // shows that searching edits nothing.
    const QString text = WindowAccess::text(*w).Text();
    WindowAccess::setSearchText(*w, what);
    w->mnu(u"mnuSearchNext"_qs)->trigger();
    QCOMPARE(marked(WindowAccess::text(*w)), after);
    QCOMPARE(WindowAccess::text(*w).Text(), text);
    QCOMPARE(WindowAccess::searchText(*w), what);
    QVERIFY(prompts.asked.isEmpty()); // no prompt, and no message on a miss
}

void TstSearch::matchIsScrolledIntoView()
{
    ScriptedPrompts prompts;
    // Far more lines than fit in the window, with the target at index 250, so it can't be visible
    // while the view is at the top.
    QStringList lines(300, u"行"_qs);
    lines[250] = u"ここに目印"_qs;
    setMarked(WindowAccess::text(*w), u"|"_qs + lines.join(u'\n'));
    TextArea* area = WindowAccess::text(*w).widget();
    QScrollBar* bar = area->verticalScrollBar();
    // Starts from a known scroll position, whatever setting the text did to it.
    bar->setValue(0);

    WindowAccess::setSearchText(*w, u"見つからない"_qs);
    w->mnu(u"mnuSearchNext"_qs)->trigger();
    // A miss must not scroll either.
    QCOMPARE(bar->value(), 0);

    WindowAccess::setSearchText(*w, u"目印"_qs);
    w->mnu(u"mnuSearchNext"_qs)->trigger();
    QCOMPARE(WindowAccess::text(*w).SelText(), u"目印"_qs);
    QVERIFY(bar->value() > 0);
    // That the bar moved isn't enough: the cursor's whole rectangle must lie within the visible
    // area.
    QVERIFY(area->viewport()->rect().contains(area->cursorRect()));
}

void TstSearch::searchKeysFromTheText_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("entry");
    QTest::newRow("Ctrl+F") << QKeySequence(Qt::CTRL | Qt::Key_F) << u"mnuSearchSet"_qs;
    QTest::newRow("F3") << QKeySequence(Qt::Key_F3) << u"mnuSearchNext"_qs;
}

void TstSearch::searchKeysFromTheText()
{
    QFETCH(QKeySequence, keys);
    QFETCH(QString, entry);
    ScriptedPrompts prompts;
    prompts.inputAnswers.push_back(u"b"_qs);
    setMarked(WindowAccess::text(*w), u"|abc"_qs);
    // The keys have to arrive at the text area, because the point is that it lets them through to
    // the menu and doesn't use them up itself.
    WindowAccess::text(*w).SetFocus();
    QSignalSpy triggered(w->mnu(entry), &QAction::triggered);
    QTest::keySequence(WindowAccess::text(*w).widget(), keys);
    QCOMPARE(triggered.count(), 1);
    // One prompt in both rows: init emptied the search text, so F3 has to ask just as Ctrl+F does.
    QCOMPARE(prompts.asked.size(), 1);
    QCOMPARE(marked(WindowAccess::text(*w)), u"a[b]c"_qs);
}

void TstSearch::realInputDialog_data()
{
    QTest::addColumn<QString>("typed"); // replaces the field's text
    QTest::addColumn<int>("key");       // that ends the dialog
    QTest::addColumn<QString>("searchAfter");
    QTest::addColumn<QString>("after");
    QTest::newRow("typed and confirmed")
        << u"検索"_qs << int(Qt::Key_Return) << u"検索"_qs << u"前回と[検索]"_qs;
    // Confirming an empty field and cancelling have the same outcome: the search text is emptied
    // and nothing is searched for.
    QTest::newRow("emptied and confirmed")
        << u""_qs << int(Qt::Key_Return) << u""_qs << u"|前回と検索"_qs;
    // Escape throws away what was typed, and the earlier "前回" is lost as well.
    QTest::newRow("typed and cancelled")
        << u"検索"_qs << int(Qt::Key_Escape) << u""_qs << u"|前回と検索"_qs;
}

void TstSearch::realInputDialog()
{
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(QString, searchAfter);
    QFETCH(QString, after);
    setMarked(WindowAccess::text(*w), u"|前回と検索"_qs);
    // Differs from anything typed later, so the field's content on opening can only come from
    // here.
    WindowAccess::setSearchText(*w, u"前回"_qs);

    // What the dialog showed, read while it is open.
    QString title, label, field;
    bool answered = false;
    // Runs once the prompt's own event loop has started, with the prompt shown.
    QMetaObject::invokeMethod(
        this,
        [&] {
            // Both casts and lookups may give null, so the single test of edit below covers a
            // missing dialog as well as a missing field.
            auto* dlg = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            auto* edit = dlg ? dlg->findChild<QLineEdit*>() : nullptr;
            if (!edit)
                return;
            title = dlg->windowTitle();
            label = dlg->labelText();
            field = edit->text();
            // The field opens with "前回" in it. Selecting it all lets the first typed character
            // replace it; with nothing to type, Delete has to clear it instead.
            edit->selectAll();
            if (typed.isEmpty())
                QTest::keyClick(edit, Qt::Key_Delete);
            for (const QChar c : typed) // each a key that types one character
                QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), {});
            // Set before the last key, which closes the dialog. What was read above is complete by
            // then.
            answered = true;
            QTest::keyClick(edit, Qt::Key(key));
        },
        Qt::QueuedConnection);
    // This call blocks in the dialog until the queued function ends it, so that function must be
    // queued beforehand. The locals it captures by reference stay alive, as they belong to this
    // waiting test.
    w->mnu(u"mnuSearchSet"_qs)->trigger(); // the real prompt: no scripted prompts are installed

    // Comes first, because without an answered dialog the title, label and field would just be
    // empty.
    QVERIFY(answered);
    QCOMPARE(title, kTitle);
    QCOMPARE(label, kPrompt);
    QCOMPARE(field, u"前回"_qs);
    QCOMPARE(WindowAccess::searchText(*w), searchAfter);
    QCOMPARE(marked(WindowAccess::text(*w)), after);
}

QTEST_MAIN(TstSearch)
#include "tst_search.moc"
