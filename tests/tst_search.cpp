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

using namespace Qt::StringLiterals;

namespace {

// Title and label the prompt must show word for word; both the scripted prompts and the real
// dialog are compared with them.
const QString kPrompt = QStringLiteral("検索文字列を指定してください");
const QString kTitle = QStringLiteral("検索");

// A failed QCOMPARE returns from this helper only, so the calling test is marked failed but runs
// on.
void verifySearchPrompt(const ScriptedPrompts::Asked& asked, const QString& shownText)
{
    QCOMPARE(asked.kind, ScriptedPrompts::Kind::InputBox);
    QCOMPARE(asked.prompt, kPrompt);
    QCOMPARE(asked.title, kTitle);
    QCOMPARE(asked.defaultText, shownText);
}

} // namespace

// One window serves the whole run: initTestCase makes it, init clears its search text before each
// row, and each test sets the document itself. Documents are written as marked strings, with | for
// the insertion point and [ ] around a selection, so one comparison covers both text and
// selection. The tests work through the menu entries, with ScriptedPrompts answering in place of
// the input box; realInputDialog alone leaves it out and drives the dialog Qt shows.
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
    frmEdit* w = nullptr;
};

void TstSearch::initTestCase()
{
    w = new frmEdit;
    w->show();
    w->activateWindow(); // no window manager under Xvfb does it
    // Qt matches window shortcuts only in the active window, so the key tests depend on this; a
    // failure here skips the tests.
    QVERIFY(QTest::qWaitForWindowActive(w));
}

void TstSearch::cleanupTestCase()
{
    delete w;
}

void TstSearch::init()
{
    // A text left by one row would change the next: the Ctrl+F row of searchKeysFromTheText ends
    // with b as the search text, and the F3 row after it expects to be asked.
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
        << true << u"abc"_s << u"b"_s << u"|abc b"_s << u"b"_s << u"a[b]c b"_s;
    QTest::newRow("set cancelled empties the text and finds nothing")
        << true << u"abc"_s << u""_s << u"|abc"_s << u""_s << u"|abc"_s;
    QTest::newRow("next without a text asks")
        << false << u""_s << u"cd"_s << u"|ab cd"_s << u"cd"_s << u"ab [cd]"_s;
    QTest::newRow("next without a text, cancelled")
        << false << u""_s << u""_s << u"|abc"_s << u""_s << u"|abc"_s;
    QTest::newRow("next with a text does not ask")
        << false << u"cd"_s << QString() << u"cd ab| cd"_s << u"cd"_s << u"cd ab [cd]"_s;
}

void TstSearch::prompt()
{
    QFETCH(bool, setSearchText);
    QFETCH(QString, searchBefore);
    QFETCH(QString, answer);
    QFETCH(QString, before);
    QFETCH(QString, searchAfter);
    QFETCH(QString, after);

    ScriptedPrompts prompts;
    // isNull decides, not isEmpty: an empty answer is still queued and one prompt expected, while
    // a null one expects no prompt at all.
    if (!answer.isNull())
        prompts.inputAnswers.push_back(answer);
    setMarked(WindowAccess::text(*w), before);
    WindowAccess::setSearchText(*w, searchBefore);
    if (setSearchText)
        w->mnu(u"mnuSearchSet"_s)->trigger();
    else
        w->mnu(u"mnuSearchNext"_s)->trigger();

    QCOMPARE(prompts.asked.size(), answer.isNull() ? 0 : 1);
    if (!answer.isNull())
        verifySearchPrompt(prompts.asked.constFirst(), searchBefore);
    QCOMPARE(WindowAccess::searchText(*w), searchAfter);
    QCOMPARE(marked(WindowAccess::text(*w)), after);
}

// The first trigger shows xy, and cancelling it empties the search text, so the second and third
// ask with an empty field. The third's answer selects the xy at 0; the fourth starts behind that
// selection, at 2, and selects the xy at 3.
void TstSearch::cancelledPromptIsAskedAgainByFindNext()
{
    ScriptedPrompts prompts;
    setMarked(WindowAccess::text(*w), u"|xy xy"_s);
    WindowAccess::setSearchText(*w, u"xy"_s);

    w->mnu(u"mnuSearchSet"_s)->trigger();  // cancelled
    w->mnu(u"mnuSearchNext"_s)->trigger(); // asks again, with an empty field; cancelled again
    prompts.inputAnswers.push_back(u"xy"_s);
    w->mnu(u"mnuSearchNext"_s)->trigger(); // asks a third time
    w->mnu(u"mnuSearchNext"_s)->trigger(); // now has a text: finds the next match without asking

    QCOMPARE(prompts.asked.size(), 3);
    verifySearchPrompt(prompts.asked.at(0), u"xy"_s);
    verifySearchPrompt(prompts.asked.at(1), QString());
    verifySearchPrompt(prompts.asked.at(2), QString());
    QCOMPARE(marked(WindowAccess::text(*w)), u"xy [xy]"_s);
}

void TstSearch::find_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("what");
    QTest::addColumn<QString>("after");
    QTest::newRow("from the end of the selection") << u"[abc] abc"_s << u"abc"_s << u"abc [abc]"_s;
    // The insertion point is at 1, inside the match that begins at 0; a match has to begin at or
    // after it, so the one at 3 is selected.
    QTest::newRow("from the insertion point, past a match it is inside")
        << u"a|bcabc"_s << u"abc"_s << u"abc[abc]"_s;
    QTest::newRow("wraps around to the start") << u"abc x|yz"_s << u"abc"_s << u"[abc] xyz"_s;
    // The search starts at 5, behind the only match, wraps around and arrives at the same one at
    // 2, so the selection stays as it was.
    QTest::newRow("the only match, already selected")
        << u"x [abc] y"_s << u"abc"_s << u"x [abc] y"_s;
    QTest::newRow("ASCII letters in any case")
        << u"|Hello WORLD"_s << u"world"_s << u"Hello [WORLD]"_s;
    // Qt::CaseInsensitive folds full-width and accented letters too; a search built on it would
    // stop at the first word, at 0, and not at the one at 4. This row and the next two hold
    // folding to ASCII letters.
    QTest::newRow("full-width letters match exactly")
        << u"|ａｂｃ ＡＢＣ"_s << u"ＡＢＣ"_s << u"ａｂｃ [ＡＢＣ]"_s;
    QTest::newRow("full-width letters in the other case are a miss")
        << u"|ＡＢＣ"_s << u"ａｂｃ"_s << u"|ＡＢＣ"_s;
    QTest::newRow("accented letters match exactly")
        << u"|Äpfel äpfel"_s << u"äpfel"_s << u"Äpfel [äpfel]"_s;
    QTest::newRow("Japanese, the next one")
        << u"今日|は、今日も"_s << u"今日"_s << u"今日は、[今日]も"_s;
    QTest::newRow("on a later line") << u"ab\n|cd ab"_s << u"ab"_s << u"ab\ncd [ab]"_s;
    QTest::newRow("a miss changes nothing") << u"a[b]c"_s << u"zz"_s << u"a[b]c"_s;
    // Three characters are sought in a text of two, so a last possible start worked out as 2 - 3
    // would be negative.
    QTest::newRow("longer than the text") << u"|ab"_s << u"abc"_s << u"|ab"_s;
}

void TstSearch::find()
{
    QFETCH(QString, before);
    QFETCH(QString, what);
    QFETCH(QString, after);
    ScriptedPrompts prompts;
    setMarked(WindowAccess::text(*w), before);
    const QString text = WindowAccess::text(*w).Text();
    WindowAccess::setSearchText(*w, what);
    w->mnu(u"mnuSearchNext"_s)->trigger();
    QCOMPARE(marked(WindowAccess::text(*w)), after);
    QCOMPARE(WindowAccess::text(*w).Text(), text);
    QCOMPARE(WindowAccess::searchText(*w), what);
    QVERIFY(prompts.asked.isEmpty()); // no prompt, and no message on a miss
}

void TstSearch::matchIsScrolledIntoView()
{
    ScriptedPrompts prompts;
    QStringList lines(300, u"行"_s);
    lines[250] = u"ここに目印"_s;
    setMarked(WindowAccess::text(*w), u"|"_s + lines.join(u'\n'));
    TextView* area = WindowAccess::text(*w).widget();
    QScrollBar* bar = area->verticalScrollBar();
    bar->setValue(0);

    WindowAccess::setSearchText(*w, u"見つからない"_s);
    w->mnu(u"mnuSearchNext"_s)->trigger();
    // A miss must leave the scroll position alone as well as the selection.
    QCOMPARE(bar->value(), 0);

    WindowAccess::setSearchText(*w, u"目印"_s);
    w->mnu(u"mnuSearchNext"_s)->trigger();
    QCOMPARE(WindowAccess::text(*w).SelText(), u"目印"_s);
    QVERIFY(bar->value() > 0);
    // A bar that moved is not enough: the caret's rectangle has to lie wholly within the visible
    // part.
    QVERIFY(area->viewport()->rect().contains(area->caretRect()));
}

void TstSearch::searchKeysFromTheText_data()
{
    QTest::addColumn<QKeySequence>("keys");
    QTest::addColumn<QString>("entry");
    QTest::newRow("Ctrl+F") << QKeySequence(Qt::CTRL | Qt::Key_F) << u"mnuSearchSet"_s;
    QTest::newRow("F3") << QKeySequence(Qt::Key_F3) << u"mnuSearchNext"_s;
}

void TstSearch::searchKeysFromTheText()
{
    QFETCH(QKeySequence, keys);
    QFETCH(QString, entry);
    ScriptedPrompts prompts;
    // One answer serves both rows: Ctrl+F asks in any case, and F3 asks because init has emptied
    // the search text.
    prompts.inputAnswers.push_back(u"b"_s);
    setMarked(WindowAccess::text(*w), u"|abc"_s);
    WindowAccess::text(*w).SetFocus();
    QSignalSpy triggered(w->mnu(entry), &QAction::triggered);
    QTest::keySequence(WindowAccess::text(*w).widget(), keys);
    QCOMPARE(triggered.count(), 1);
    QCOMPARE(prompts.asked.size(), 1);
    QCOMPARE(marked(WindowAccess::text(*w)), u"a[b]c"_s);
}

void TstSearch::realInputDialog_data()
{
    QTest::addColumn<QString>("typed"); // replaces the field's text
    QTest::addColumn<int>("key");       // that ends the dialog
    QTest::addColumn<QString>("searchAfter");
    QTest::addColumn<QString>("after");
    QTest::newRow("typed and confirmed")
        << u"検索"_s << int(Qt::Key_Return) << u"検索"_s << u"前回と[検索]"_s;
    QTest::newRow("emptied and confirmed")
        << u""_s << int(Qt::Key_Return) << u""_s << u"|前回と検索"_s;
    QTest::newRow("typed and cancelled")
        << u"検索"_s << int(Qt::Key_Escape) << u""_s << u"|前回と検索"_s;
}

void TstSearch::realInputDialog()
{
    QFETCH(QString, typed);
    QFETCH(int, key);
    QFETCH(QString, searchAfter);
    QFETCH(QString, after);
    setMarked(WindowAccess::text(*w), u"|前回と検索"_s);
    // The old search text also stands at the start of the document. If an emptied or cancelled
    // prompt still searched for it, the result would be [前回]と検索 and not an unmoved caret.
    WindowAccess::setSearchText(*w, u"前回"_s);

    // What the dialog showed, read while it is open.
    QString title, label, field;
    // Stays false if the queued call finds no input dialog with a line edit, which keeps that
    // failure apart from a wrong title or label.
    bool answered = false;
    // Runs once the prompt's own event loop has started, with the prompt shown.
    QMetaObject::invokeMethod(
        this,
        [&] {
            auto* dlg = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            auto* edit = dlg ? dlg->findChild<QLineEdit*>() : nullptr;
            if (!edit)
                return;
            title = dlg->windowTitle();
            label = dlg->labelText();
            field = edit->text();
            edit->selectAll();
            // With the old text selected, the first typed character replaces it; an empty answer
            // types nothing, so Delete has to clear the field.
            if (typed.isEmpty())
                QTest::keyClick(edit, Qt::Key_Delete);
            for (const QChar c : typed) // each a key that types one character
                QTest::sendKeyEvent(QTest::Click, edit, Qt::Key_unknown, QString(c), {});
            answered = true;
            QTest::keyClick(edit, Qt::Key(key));
        },
        Qt::QueuedConnection);
    // Returns only after the dialog has closed, so the call that answers it has to be queued
    // beforehand, and the locals it refers to are still alive when it runs.
    w->mnu(u"mnuSearchSet"_s)->trigger(); // the real prompt: no scripted prompts are installed

    QVERIFY(answered);
    QCOMPARE(title, kTitle);
    QCOMPARE(label, kPrompt);
    QCOMPARE(field, u"前回"_s);
    QCOMPARE(WindowAccess::searchText(*w), searchAfter);
    QCOMPARE(marked(WindowAccess::text(*w)), after);
}

QTEST_MAIN(TstSearch)
#include "tst_search.moc"
