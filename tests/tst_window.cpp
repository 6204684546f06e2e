// The main window: caption, layout, menu bar, start-up.
#include "app/Footer.h"
#include "app/Startup.h"
#include "app/frmEdit.h"
#include "document/RichTextBox.h"
#include "platform/ScreenFit.h"
#include "testsupport.h"

#include "testsupport.h"

#include <QAbstractButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPrinter>
#include <QProcess>
#include <QScreen>
#include <QStandardPaths>
#include <QTextLayout>
#include <QToolBar>
#include <QtTest>

using namespace Qt::StringLiterals;

class TstWindow : public QObject {
    Q_OBJECT
private slots:
    void initTestCase() { prepareApplication(*qApp); }
    void caption_data();
    void caption();
    void startsAsDesigned();
    void layout_data();
    void layout();
    void minimizedChangesNothing();
    void tallToolbarOverlapsTheText();
    void menuBar();
    void qtSpeaksJapanese();
    void fitInto_data();
    void fitInto();
    void keepsOnTheScreen();
    void messagesOpenOverTheWindow();
    void realQuestionsAnswer_data();
    void realQuestionsAnswer();
    void realDialogsCloseAsTheProgramEnds_data();
    void realDialogsCloseAsTheProgramEnds();
    void focusComesBackAfterADialog_data();
    void focusComesBackAfterADialog();
    void messagesBreakBetweenWords_data();
    void messagesBreakBetweenWords();
    void tabStopsEvery720Twips();
};

void TstWindow::fitInto_data()
{
    QTest::addColumn<QRect>("frame");
    QTest::addColumn<QRect>("area");
    QTest::addColumn<QRect>("fitted");
    const QRect screen(0, 0, 640, 512);
    QTest::newRow("fits: kept") << QRect(100, 101, 497, 400) << screen << QRect(100, 101, 497, 400);
    QTest::newRow("past the right and bottom: moved")
        << QRect(184, 101, 497, 442) << screen << QRect(143, 70, 497, 442);
    QTest::newRow("above and left of the area: moved")
        << QRect(-20, 10, 300, 200) << QRect(0, 30, 640, 482) << QRect(0, 30, 300, 200);
    QTest::newRow("larger than the area: shrunk onto it")
        << QRect(184, 101, 994, 884) << screen << QRect(0, 0, 640, 512);
    QTest::newRow("wider only: shrunk in width")
        << QRect(100, 50, 800, 300) << screen << QRect(0, 50, 640, 300);
    QTest::newRow("area beside another screen")
        << QRect(1100, 100, 400, 300) << QRect(1280, 0, 1024, 768) << QRect(1280, 100, 400, 300);
}

void TstWindow::fitInto()
{
    QFETCH(QRect, frame);
    QFETCH(QRect, area);
    QFETCH(QRect, fitted);
    QCOMPARE(screenfit::fitInto(frame, area), fitted);
}

// The designed place and size where they fit; else the window moves (and shrinks where it
// must) onto the screen. Also run at QT_SCALE_FACTOR=2, where 1280 x 1024 is 640 x 512.
void TstWindow::keepsOnTheScreen()
{
    frmEdit w;
    w.Form_Load();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QRect area = w.screen()->availableGeometry();
    const QRect frame = w.frameGeometry();
    QVERIFY2(
        area.contains(frame),
        qPrintable(
            u"%1,%2 %3x%4"_s.arg(frame.x()).arg(frame.y()).arg(frame.width()).arg(frame.height())));
    const QRect designed(
        w.pos() - (WindowAccess::client(w)->mapToGlobal(QPoint(0, 0)) - QPoint(184, 126)),
        frame.size());
    if (area.contains(designed))
        QCOMPARE(WindowAccess::client(w)->mapToGlobal(QPoint(0, 0)), QPoint(184, 126));
    else
        QCOMPARE(frame, screenfit::fitInto(designed, area));
    if (area.width() >= 497 && area.height() >= frame.height())
        QCOMPARE(WindowAccess::client(w)->size(), QSize(497, 417));
}

// Message boxes open over the main window, with its icon, even when the window has never
// been active (a file named on the command line that cannot be opened), and cannot be
// minimised away.
void TstWindow::messagesOpenOverTheWindow()
{
    frmEdit w;
    QPointer<QMessageBox> shown;
    QWidget* owner = nullptr;
    QPoint centre;
    bool hasIcon = false;
    bool cameBack = false;
    testsupport::whenShown<QMessageBox>([&](QMessageBox* box) {
        shown = box;
        owner = box->parentWidget() ? box->parentWidget()->window() : nullptr;
        centre = box->frameGeometry().center();
        hasIcon = !box->windowIcon().isNull();
        // Minimised by a window manager that allows it, the box comes straight back.
        box->setWindowState(Qt::WindowMinimized);
        cameBack = QTest::qWaitFor([box] { return !box->isMinimized() && box->isVisible(); });
        box->accept();
    });
    startEditor(w, u"/nonexistent/folder/memo.txt"_s);
    QVERIFY(shown.isNull()); // it has closed again
    QCOMPARE(owner, &w);
    // Over the middle of the window (Qt centres a box before it takes its final size).
    const QRect window = w.frameGeometry();
    const QPoint windowCentre = window.center();
    QVERIFY2(qAbs(centre.x() - windowCentre.x()) <= window.width() / 4 &&
                 qAbs(centre.y() - windowCentre.y()) <= window.height() / 4,
             qPrintable(u"box at %1,%2, window at %3,%4"_s.arg(centre.x())
                            .arg(centre.y())
                            .arg(windowCentre.x())
                            .arg(windowCentre.y())));
    QVERIFY(hasIcon);
    QVERIFY(cameBack);
    QCOMPARE(w.windowTitle(), u"Mossline - Untitled"_s);
}

// The real message box, answered by a key or a click, gives what the commands read: Enter
// presses the default button, Esc and closing the box answer none of a question's named
// buttons.
void TstWindow::realQuestionsAnswer_data()
{
    QTest::addColumn<bool>("named"); // Choose, else MsgBox
    QTest::addColumn<int>("style");
    QTest::addColumn<int>("defaultButton");
    QTest::addColumn<QString>("action"); // "enter", "escape", "close", or a button's text
    QTest::addColumn<int>("expected");
    const int yesNo = mb::YesNo + mb::Question;
    QTest::newRow("yes/no, Enter") << false << yesNo << 0 << u"enter"_s << mb::IDYES;
    QTest::newRow("yes/no defaulting to no, Enter")
        << false << yesNo + mb::DefaultButton2 << 0 << u"enter"_s << mb::IDNO;
    QTest::newRow("yes/no/cancel defaulting to no, Enter")
        << false << mb::YesNoCancel + mb::DefaultButton2 << 0 << u"enter"_s << mb::IDNO;
    QTest::newRow("yes/no/cancel, Esc")
        << false << int(mb::YesNoCancel) << 0 << u"escape"_s << mb::IDCANCEL;
    QTest::newRow("named, Enter on the second")
        << true << int(mb::Question) << 1 << u"enter"_s << 1;
    QTest::newRow("named, Enter on the first") << true << int(mb::Question) << 0 << u"enter"_s << 0;
    QTest::newRow("named, Esc") << true << int(mb::Question) << 0 << u"escape"_s << -1;
    QTest::newRow("named, closed") << true << int(mb::Question) << 0 << u"close"_s << -1;
    QTest::newRow("named, a click") << true << int(mb::Question) << 0 << u"破棄する"_s << 1;
}

void TstWindow::realQuestionsAnswer()
{
    QFETCH(bool, named);
    QFETCH(int, style);
    QFETCH(int, defaultButton);
    QFETCH(QString, action);
    QFETCH(int, expected);
    QStringList texts;
    testsupport::whenShown<QMessageBox>([&](QMessageBox* box) {
        for (QAbstractButton* b : box->buttons())
            if (b->isVisible())
                texts << b->text();
        if (action == u"enter")
            QTest::keyClick(box, Qt::Key_Return);
        else if (action == u"escape")
            QTest::keyClick(box, Qt::Key_Escape);
        else if (action == u"close")
            box->close();
        for (QAbstractButton* b : box->buttons())
            if (b->text() == action)
                b->click();
    });
    const QStringList buttons{u"復元する"_s, u"破棄する"_s};
    const int answer =
        named ? QtPrompts().Choose(u"問い"_s, u"Mossline"_s, style, buttons, defaultButton)
              : QtPrompts().MsgBox(u"問い"_s, style, u"Mossline"_s);
    QCOMPARE(answer, expected);
    if (named)
        QCOMPARE(texts, buttons); // the box's stand-in for "closed" is not shown
}

namespace {

const char* const kDialogKinds[] = {"MsgBox", "Choose", "InputBox", "Open", "Save", "Print"};

// Shows the real dialog of kind ("MsgBox" …, kDialogKinds); whether its answer is the one
// of a cancelled or closed dialog.
bool askedAndCancelled(const QString& kind)
{
    QtPrompts real;
    if (kind == u"MsgBox")
        return real.MsgBox(u"問い"_s, mb::YesNo + mb::Question, u"Mossline"_s) == mb::IDCANCEL;
    if (kind == u"Choose")
        return real.Choose(u"問い"_s, u"Mossline"_s, mb::Question, {u"復元する"_s, u"破棄する"_s},
                           0) == -1;
    if (kind == u"InputBox")
        return real.InputBox(u"問い"_s, u"Mossline"_s, u"既定の答え"_s).isEmpty();
    const FileDialogRequest request{{}, 0, false, false, u"/tmp/name.txt"_s};
    if (kind == u"Open")
        return real.GetOpenFileName(request, nullptr).isEmpty();
    if (kind == u"Save")
        return real.GetSaveFileName(request, nullptr).isEmpty();
    QPrinter printer;
    return !real.PrintDialog(printer, false);
}

// The window that has the X server's input focus, as xdotool reports it; 0 if unknown.
WId xInputFocus()
{
    QProcess p;
    p.start(u"xdotool"_s, {u"getwindowfocus"_s});
    if (!p.waitForFinished(10000) || p.exitCode() != 0)
        return 0;
    return p.readAllStandardOutput().trimmed().toULongLong();
}

} // namespace

void TstWindow::focusComesBackAfterADialog_data()
{
    QTest::addColumn<QString>("kind");
    for (const char* kind : kDialogKinds)
        QTest::newRow(kind) << QString::fromLatin1(kind);
    QTest::newRow("About") << u"About"_s;
}

// Once a dialog over the window closes, the window has the keyboard focus again, and its
// text: with no window manager to give it back, the X server's focus would fall to the
// screen's root, and keys reach the window unasked, Ctrl and Alt lost on the way.
void TstWindow::focusComesBackAfterADialog()
{
    QFETCH(QString, kind);
    QVERIFY2(!QStandardPaths::findExecutable(u"xdotool"_s).isEmpty(),
             "xdotool is missing: install it (tools/install-deps.sh test)");
    frmEdit w;
    w.Form_Load();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    w.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&w));
    WindowAccess::text(w).SetFocus();
    QTRY_VERIFY(WindowAccess::text(w).widget()->hasFocus());

    bool dialogActive = false;
    testsupport::whenShown<QDialog>([&](QDialog* dlg) {
        dialogActive = QTest::qWaitForWindowActive(dlg);
        dlg->reject();
    });
    if (kind == u"About")
        w.mnu(u"mnuAbout"_s)->trigger();
    else
        QVERIFY(askedAndCancelled(kind));
    QVERIFY(dialogActive);
    // Whatever comes and goes meanwhile, the window is the one with the focus at the end.
    QTest::qWait(300);
    QTRY_COMPARE(xInputFocus(), w.winId());
    QTRY_COMPARE(QApplication::activeWindow(), &w);
    QVERIFY(WindowAccess::text(w).widget()->hasFocus());
}

namespace {

// The lines the label shows its text in, as its word wrap lays them out, without the
// invisible characters that join or part words; overflows tells whether one is wider
// than the label.
QStringList shownLines(const QLabel& label, bool* overflows)
{
    *overflows = false;
    const QString text = label.text();
    QStringList lines;
    if (!label.wordWrap()) {
        lines = text.split(u'\n');
    } else {
        QTextLayout layout(text, label.font());
        QTextOption option;
        option.setWrapMode(QTextOption::WordWrap);
        layout.setTextOption(option);
        layout.beginLayout();
        for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
            line.setLineWidth(label.contentsRect().width());
            lines << text.mid(line.textStart(), line.textLength());
            *overflows = *overflows || line.naturalTextWidth() > label.contentsRect().width();
        }
        layout.endLayout();
    }
    for (QString& line : lines)
        line.remove(QChar(0x2060)).remove(QChar(0x200B)).remove(u'\n');
    return lines;
}

} // namespace

void TstWindow::messagesBreakBetweenWords_data()
{
    QTest::addColumn<QString>("prompt"); // %1: a file name
    QTest::addColumn<QStringList>("words");
    QTest::newRow("changed by another program")
        << u"「%1」は、読み込んだ後にほかのプログラムで変更されました。\n上書きしますか？"_s
        << QStringList{u"読み込んだ"_s, u"ほかの"_s, u"プログラムで"_s, u"変更されました。"_s,
                       u"上書きしますか？"_s};
    QTest::newRow("reload")
        << u"「%1」は、ほかのプログラムで変更されました。\n編集中の内容を破棄して、読み込み直しますか？"_s
        << QStringList{u"ほかの"_s, u"プログラムで"_s, u"変更されました。"_s,    u"編集中の"_s,
                       u"内容を"_s, u"破棄して、"_s,   u"読み込み直しますか？"_s};
}

// A message box breaks a line of Japanese between words, never inside one, wherever the
// file name before them makes the lines end; a file name too long for a line is broken
// too, so that no line runs past the box's edge.
void TstWindow::messagesBreakBetweenWords()
{
    QFETCH(QString, prompt);
    QFETCH(QStringList, words);
    int wrapped = 0;
    for (int length = 1; length <= 64; ++length) {
        const QString file = u"/tmp/"_s + QString(length, u'm') + u".txt"_s;
        QStringList lines;
        bool overflows = false;
        testsupport::whenShown<QMessageBox>([&](QMessageBox* box) {
            if (const auto* label = box->findChild<QLabel*>(u"qt_msgbox_label"_s))
                lines = shownLines(*label, &overflows);
            box->reject();
        });
        QtPrompts().MsgBox(prompt.arg(file), mb::YesNo + mb::Exclamation, u"Mossline"_s);
        QCOMPARE(lines.join(QString()), QString(prompt.arg(file)).remove(u'\n'));
        if (lines.size() > prompt.count(u'\n') + 1)
            ++wrapped;
        const QString shown = lines.join(u'|');
        QVERIFY2(!overflows, qPrintable(shown));
        for (const QString& word : words)
            QVERIFY2(shown.contains(word), qPrintable(u"%1 in: %2"_s.arg(word, shown)));
    }
    QVERIFY(wrapped > 0); // the box did break lines of its own
}

void TstWindow::realDialogsCloseAsTheProgramEnds_data()
{
    QTest::addColumn<QString>("kind");
    for (const char* kind : kDialogKinds)
        QTest::newRow(kind) << QString::fromLatin1(kind);
}

// The program is told to end while a dialog is shown: it closes as cancelled, and every
// one asked afterwards is answered so at once, without showing.
void TstWindow::realDialogsCloseAsTheProgramEnds()
{
    QFETCH(QString, kind);
    const auto over = qScopeGuard([] { Prompts::endingOverForTests(); });
    const auto cancelled = [&kind] { return askedAndCancelled(kind); };
    // A dialog that stays is closed after a while, and counted.
    int leftOpen = 0;
    QTimer late;
    late.setSingleShot(true);
    connect(&late, &QTimer::timeout, [&leftOpen] {
        if (auto* dlg = qobject_cast<QDialog*>(QApplication::activeModalWidget())) {
            ++leftOpen;
            dlg->reject();
        }
    });
    bool shown = false;
    testsupport::whenShown<QDialog>([&shown](QDialog*) {
        shown = true;
        Prompts::beginEnding();
    });
    late.start(5000);
    QVERIFY(cancelled());
    QVERIFY(shown);
    QVERIFY(Prompts::ending());
    late.start(3000);
    QVERIFY(cancelled());
    QCOMPARE(leftOpen, 0);
    QCOMPARE(QApplication::activeModalWidget(), nullptr);
}

// Tab stops every 720 twips: half an inch at the window's resolution, 48 pixels at 96 dots
// per inch (six half-width characters of the 12-point face). Also run at 144 dots per inch.
void TstWindow::tabStopsEvery720Twips()
{
    frmEdit w;
    w.Form_Load();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    WindowAccess::text(w).SetText(u"A\tB\n\tC\nABCDEFGHIJ\tD\n\t\tE"_s);
    const TextView* area = WindowAccess::text(w).widget();
    const auto xAt = [&](int offset) { return area->caretRect(offset).x(); };
    const int stop = area->logicalDpiX() / 2;
    const int start = xAt(0);
    QCOMPARE(xAt(2) - start, stop); // B, after "A" and a tab
    QCOMPARE(xAt(5) - start, stop); // C, after a tab at the start of the line
    // D, after ten half-width characters (80 pixels at 96 dots per inch): the next stop.
    QCOMPARE(xAt(18) - start, (xAt(17) - start) / stop * stop + stop);
    QCOMPARE(xAt(22) - start, 2 * stop); // E, after two tabs
}

void TstWindow::caption_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<QString>("caption");
    QTest::newRow("untitled") << QString() << u"Mossline - Untitled"_s;
    QTest::newRow("full path kept")
        << u"/home/ユーザー/メモ/today.txt"_s << u"Mossline - /home/ユーザー/メモ/today.txt"_s;
    QTest::newRow("windows path") << u"C:\\メモ\\today.txt"_s
                                  << u"Mossline - C:\\メモ\\today.txt"_s;
}

void TstWindow::caption()
{
    QFETCH(QString, file);
    QFETCH(QString, caption);
    frmEdit w;
    WindowAccess::setDocumentFile(w, file);
    QCOMPARE(w.windowTitle(), caption);
    QVERIFY(w.isVisible());
}

void TstWindow::startsAsDesigned()
{
    frmEdit w;
    QCOMPARE(w.windowTitle(), u"Mossline"_s);
    QVERIFY(!w.isVisible());
    w.Form_Load();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    QCOMPARE(w.windowTitle(), u"Mossline - Untitled"_s);
    QVERIFY(WindowAccess::fileName(w).isEmpty());
    QVERIFY(WindowAccess::searchText(w).isEmpty());
    QCOMPARE(WindowAccess::text(w).Text(), QString());
    QCOMPARE(WindowAccess::client(w)->size(), QSize(497, 417));
    QCOMPARE(WindowAccess::client(w)->mapToGlobal(QPoint(0, 0)), QPoint(184, 126));
    // The stored size gives the text area 7455 x 5490 twips, ending where the footer starts.
    QCOMPARE(WindowAccess::text(w).widget()->geometry(), QRect(0, 28, 497, 366));
    QCOMPARE(WindowAccess::toolbar(w)->geometry(), QRect(0, 0, 497, 28));
    QCOMPARE(WindowAccess::footer(w)->geometry(), QRect(0, 394, 497, 23));
    QCOMPARE(w.windowState(), Qt::WindowNoState);
}

void TstWindow::layout_data()
{
    QTest::addColumn<QSize>("client");
    QTest::addColumn<QSize>("text");
    QTest::newRow("stored size") << QSize(497, 417) << QSize(497, 366);
    QTest::newRow("larger") << QSize(800, 600) << QSize(800, 549);
    QTest::newRow("exactly toolbar and footer") << QSize(300, 51) << QSize(300, 0);
    QTest::newRow("lower than toolbar and footer") << QSize(120, 20) << QSize(120, 0);
    QTest::newRow("tiny") << QSize(1, 1) << QSize(1, 0);
}

void TstWindow::layout()
{
    QFETCH(QSize, client);
    QFETCH(QSize, text);
    frmEdit w;
    w.Form_Load();
    w.setMinimumSize(1, 1);
    w.resize(client.width(), client.height() + w.menuBar()->height());
    QTRY_COMPARE(WindowAccess::client(w)->size(), client);
    QCOMPARE(WindowAccess::text(w).widget()->size(), text);
    QCOMPARE(WindowAccess::text(w).widget()->pos(), QPoint(0, 28)); // never moved
}

void TstWindow::minimizedChangesNothing()
{
    frmEdit w;
    w.Form_Load();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    const QSize before = WindowAccess::text(w).widget()->size();
    w.setWindowState(Qt::WindowMinimized);
    QVERIFY(w.isMinimized());
    WindowAccess::client(w)->resize(200, 100);
    WindowAccess::formResize(w);
    QCOMPARE(WindowAccess::text(w).widget()->size(), before);
    w.setWindowState(Qt::WindowNoState);
    WindowAccess::formResize(w);
    QCOMPARE(WindowAccess::text(w).widget()->size(),
             QSize(WindowAccess::client(w)->width(), WindowAccess::client(w)->height() - 51));
}

void TstWindow::tallToolbarOverlapsTheText()
{
    // A toolbar of 40 px (600 twips) shortens the text by its whole height, but the text
    // still starts at 420 twips: the two overlap and a strip above the footer stays empty.
    frmEdit w;
    w.Form_Load();
    QVERIFY(QTest::qWaitForWindowExposed(&w));
    WindowAccess::toolbar(w)->setFixedHeight(40);
    WindowAccess::formResize(w);
    const QRect text = WindowAccess::text(w).widget()->geometry();
    QCOMPARE(text, QRect(0, 28, 497, 417 - 40 - 23));
    QCOMPARE(WindowAccess::footer(w)->y() - (text.y() + text.height()), 40 - 28);
}

void TstWindow::menuBar()
{
    struct Row {
        const char* name;
        const char* caption;
        const char* shortcut;
    };
    const QList<QList<Row>> expected{
        {{"mnuFile", "ﾌｧｲﾙ(&F)", ""},
         {"mnuNew", "新規作成(&N)", "Ctrl+N"},
         {"mnuOpen", "開く(&O)...", "Ctrl+O"},
         {"mnuSave", "上書保存(&S)", "Ctrl+S"},
         {"mnuSaveAs", "名前を付けて保存(&A)...", ""},
         {"mnuFileSep1", "-", ""},
         {"mnuPrint", "印刷(&P)...", "Ctrl+P"},
         {"mnuFileSep2", "-", ""},
         {"mnuExit", "終了(&X)", ""}},
        {{"mnuEdit", "編集(&E)", ""},
         {"mnuUndo", "元に戻す(&U)", "Ctrl+Z"},
         {"mnuEditSep1", "-", ""},
         {"mnuCut", "切り取り(&T)", "Ctrl+X"},
         {"mnuCopy", "コピー(&C)", "Ctrl+C"},
         {"mnuPaste", "貼り付け(&P)", "Ctrl+V"},
         {"mnuEditSep2", "-", ""},
         {"mnuSelAll", "すべてを選択(&A)", "Ctrl+A"},
         {"mnuInsDate", "日付の挿入(&D)", ""}},
        {{"mnuSearch", "検索(&S)", ""},
         {"mnuSearchSet", "検索文字列の指定(&S)...", "Ctrl+F"},
         {"mnuSearchNext", "次を検索(&F)", "F3"}},
        {{"mnuAbout", "&About...", ""}},
    };
    const auto check = [](QAction* a, const Row& row) {
        QCOMPARE(a->objectName(), QString::fromUtf8(row.name));
        const QString caption = QString::fromUtf8(row.caption);
        if (caption == u"-") {
            QVERIFY(a->isSeparator());
        } else {
            QVERIFY(!a->isSeparator());
            QCOMPARE(a->text(), caption);
        }
        QCOMPARE(a->shortcut(), QKeySequence(QString::fromLatin1(row.shortcut)));
        QVERIFY(a->isEnabled());
        QVERIFY(a->isVisible());
        QVERIFY(!a->isChecked());
    };

    frmEdit w;
    const QList<QAction*> top = w.menuBar()->actions();
    QCOMPARE(top.size(), expected.size());
    for (qsizetype m = 0; m < expected.size(); ++m) {
        check(top[m], expected[m][0]);
        QMenu* menu = top[m]->menu();
        if (expected[m].size() == 1) {
            QVERIFY(!menu); // About is a command on the bar itself
            continue;
        }
        QVERIFY(menu);
        const QList<QAction*> entries = menu->actions();
        QCOMPARE(entries.size(), expected[m].size() - 1);
        for (qsizetype e = 0; e < entries.size(); ++e)
            check(entries[e], expected[m][e + 1]);
    }
}

void TstWindow::qtSpeaksJapanese()
{
    // Qt's own texts (the text area's context menu, standard buttons) are Japanese.
    QCOMPARE(QCoreApplication::translate("QPlatformTheme", "Cancel"), u"キャンセル"_s);
    frmEdit w;
    std::unique_ptr<QMenu> menu(WindowAccess::text(w).widget()->createStandardContextMenu());
    QStringList texts;
    for (QAction* a : menu->actions())
        texts << a->text();
    QVERIFY2(texts.join(u' ').contains(u"元に戻す"_s), qPrintable(texts.join(u' ')));
}

QTEST_MAIN(TstWindow)
#include "tst_window.moc"
