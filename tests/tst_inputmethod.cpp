// Japanese input through an input method (fcitx5, IBus): the input method sends a
// preedit (the word being composed, shown underlined and not yet in the document), then
// commits the chosen word. Both the text area and the search prompt take it.
#include "app/Startup.h"
#include "app/frmEdit.h"
#include "dialogs/Prompts.h"
#include "document/EditMessages.h"
#include "document/RichTextBox.h"

#include "testsupport.h"
#include <QApplication>
#include <QInputDialog>
#include <QInputMethodEvent>
#include <QLineEdit>

#include <QtTest>

using namespace Qt::StringLiterals;

namespace {

QString unmarked(QString text)
{
    return text.remove(u'|').remove(u'[').remove(u']');
}

// The composing word, underlined, with the input method's cursor at its end.
void sendPreedit(QObject* to, const QString& preedit)
{
    QTextCharFormat underline;
    underline.setFontUnderline(true);
    const QList<QInputMethodEvent::Attribute> attributes{
        {QInputMethodEvent::TextFormat, 0, int(preedit.size()), underline},
        {QInputMethodEvent::Cursor, int(preedit.size()), 1, QVariant()},
    };
    QInputMethodEvent e(preedit, attributes);
    QApplication::sendEvent(to, &e);
}

void sendCommit(QObject* to, const QString& text)
{
    QInputMethodEvent e;
    e.setCommitString(text);
    QApplication::sendEvent(to, &e);
}

} // namespace

class TstInputMethod : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { prepareApplication(*qApp); }
    void textAreaTakesInput_data();
    void textAreaTakesInput();
    void searchPromptTakesInput();
};

void TstInputMethod::textAreaTakesInput_data()
{
    QTest::addColumn<QString>("before");
    QTest::addColumn<QString>("preedit"); // none: the commit comes alone
    QTest::addColumn<QString>("commit");
    QTest::addColumn<QString>("after");
    QTest::addColumn<QStringList>("undone"); // the text after each Undo
    QTest::newRow("empty document")
        << u"|"_s << u"にほんご"_s << u"日本語"_s << u"日本語|"_s << QStringList{u""_s};
    QTest::newRow("after text") << u"メモ：|"_s << u"きょう"_s << u"今日"_s << u"メモ：今日|"_s
                                << QStringList{u"メモ："_s};
    QTest::newRow("inside a line")
        << u"ab|cd\nef"_s << u"じ"_s << u"字"_s << u"ab字|cd\nef"_s << QStringList{u"abcd\nef"_s};
    // Composing starts by taking the selection out, as an edit of its own.
    QTest::newRow("over a selection")
        << u"a[bc]d"_s << u"かな"_s << u"仮名"_s << u"a仮名|d"_s << QStringList{u"ad"_s, u"abcd"_s};
    // A commit with nothing composed first replaces the selection in one step.
    QTest::newRow("a commit alone over a selection")
        << u"a[bc]d"_s << QString() << u"仮名"_s << u"a仮名|d"_s << QStringList{u"abcd"_s};
}

void TstInputMethod::textAreaTakesInput()
{
    QFETCH(QString, before);
    QFETCH(QString, preedit);
    QFETCH(QString, commit);
    QFETCH(QString, after);
    QFETCH(QStringList, undone);
    frmEdit w;
    w.Form_Load();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    TextView* area = WindowAccess::text(w).widget();
    setMarked(WindowAccess::text(w), before);
    SendMessageA(WindowAccess::text(w).hWnd(), EM_EMPTYUNDOBUFFER, 0, 0);

    // What an input method asks before it starts: the area takes input methods, and says
    // where its cursor is, for the candidate window.
    QVERIFY(area->testAttribute(Qt::WA_InputMethodEnabled));
    const QWidget* asked = area;
    QVERIFY(asked->inputMethodQuery(Qt::ImEnabled).toBool());
    QVERIFY(asked->inputMethodQuery(Qt::ImCursorRectangle).toRect().isValid());

    if (!preedit.isEmpty()) {
        sendPreedit(area, preedit);
        // The word being composed is shown at the cursor but is not text yet.
        QCOMPARE(area->preeditText(), preedit);
        QVERIFY(!WindowAccess::text(w).Text().contains(preedit));
    }

    sendCommit(area, commit);
    QCOMPARE(marked(WindowAccess::text(w)), after);
    QVERIFY(area->preeditText().isEmpty());
    QVERIFY(canUndo(w));

    // One Undo takes the whole word back out; in the end the text is as it was.
    for (const QString& text : undone) {
        QVERIFY(canUndo(w));
        SendMessageA(WindowAccess::text(w).hWnd(), EM_UNDO, 0, 0);
        QCOMPARE(WindowAccess::text(w).Text(), text);
    }
    QCOMPARE(WindowAccess::text(w).Text(), unmarked(before));
    QVERIFY(!canUndo(w));
}

// The search prompt is a real dialog here: its field takes the composed word.
void TstInputMethod::searchPromptTakesInput()
{
    frmEdit w;
    w.Form_Load();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    bool found = false, focused = false, enabled = false;
    QString composingText, fieldText;
    // Runs once the prompt's own event loop has started, with the prompt shown.
    QMetaObject::invokeMethod(
        &w,
        [&] {
            auto* dialog = qobject_cast<QInputDialog*>(QApplication::activeModalWidget());
            if (!dialog || !dialog->isVisible())
                return;
            found = true;
            auto* field = dialog->findChild<QLineEdit*>();
            if (field) {
                focused = dialog->focusWidget() == field;
                enabled = field->inputMethodQuery(Qt::ImEnabled).toBool();
                sendPreedit(field, u"けんさく"_s);
                composingText = field->text();
                sendCommit(field, u"検索"_s);
                fieldText = field->text();
            }
            dialog->accept();
        },
        Qt::QueuedConnection);
    const QString result =
        Prompts::current().InputBox(u"検索文字列を指定してください"_s, u"検索"_s, QString());
    QVERIFY(found);
    QVERIFY(focused);
    QVERIFY(enabled);
    QCOMPARE(composingText, QString()); // composing, not text yet
    QCOMPARE(fieldText, u"検索"_s);
    QCOMPARE(result, u"検索"_s);
}

QTEST_MAIN(TstInputMethod)
#include "tst_inputmethod.moc"
