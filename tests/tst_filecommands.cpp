// The File menu's commands: New, Open, Save, Save As and Print, what each does to the
// text, the file name, the caption and the undo history; the dialog object's memory;
// and that unsaved text and failed reads and writes never lose anything.
#include "app/Startup.h"
#include "app/frmEdit.h"
#include "dialogs/CommonDialog.h"
#include "text/DocumentCodec.h"
#include "document/EditMessages.h"
#include "document/RichTextBox.h"
#include "testsupport.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinter>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

#include <unistd.h>

namespace {

const QString kOpenFilter = u"ﾃｷｽﾄﾌｧｲﾙ (*.txt)|*.txt|すべてのﾌｧｲﾙ (*.*)|*.*"_qs;
const QString kSaveQuestion = u"変更内容を保存しますか？"_qs;
// "元の文書\nline 2\n" and "別のファイル\n" in code page 932.
const QByteArray kDocBytes("\x8C\xB3\x82\xCC\x95\xB6\x8F\x91\r\nline 2\r\n");
const QByteArray kOtherBytes("\x95\xCA\x82\xCC\x83\x74\x83\x40\x83\x43\x83\x8B\r\n");
const QString kOtherText = u"別のファイル\n"_qs;
const QString kTyped = u"追記した行\n"_qs;

// Scripted answers; an accepted Print dialog sends its output to a PDF file, and a Save
// dialog can report that the user switched to another file type.
class TestPrompts : public ScriptedPrompts {
public:
    QString pdfPath;
    int saveFilterChosen = 0;

    QString GetSaveFileName(const FileDialogRequest& req, int* selectedFilter) override
    {
        QString path = ScriptedPrompts::GetSaveFileName(req, selectedFilter);
        if (selectedFilter && saveFilterChosen > 0)
            *selectedFilter = saveFilterChosen;
        return path;
    }
    bool PrintDialog(QPrinter& printer, bool selectionChosen) override
    {
        const bool ok = ScriptedPrompts::PrintDialog(printer, selectionChosen);
        if (ok) {
            printer.setOutputFormat(QPrinter::PdfFormat);
            printer.setOutputFileName(pdfPath);
        }
        return ok;
    }
};

QString captionFor(const QString& file)
{
    return file.isEmpty() ? u"Mossline - Untitled"_qs : u"Mossline - "_qs + file;
}

bool canUndo(const frmEdit& w)
{
    return SendMessageA(w.textRich->hWnd(), EM_CANUNDO, 0, 0) == 1;
}

// What was asked, in a few words: the dialog's kind, "save?" for the unsaved-changes
// question, "new?" for New's question, "message" for any other message box.
QString describe(const ScriptedPrompts::Asked& a)
{
    if (a.kind != u"MsgBox")
        return a.kind;
    if (a.prompt == kSaveQuestion && a.title == u"Mossline" && (a.style & 0xF) == mb::YesNoCancel)
        return u"save?"_qs;
    if (a.prompt == u"編集中のデータを破棄しますか？" && a.title == u"新規作成" && a.style == 36)
        return u"new?"_qs;
    return u"message"_qs;
}

QStringList describeAll(const ScriptedPrompts& p)
{
    QStringList out;
    for (const auto& a : p.asked)
        out << describe(a);
    return out;
}

QList<ScriptedPrompts::Asked> messages(const ScriptedPrompts& p)
{
    QList<ScriptedPrompts::Asked> out;
    for (const auto& a : p.asked)
        if (describe(a) == u"message")
            out << a;
    return out;
}

QString decodedFile(const QString& path)
{
    const auto doc = codec::decode(testsupport::readFile(path));
    return doc ? doc->text : u"<undecodable>"_qs;
}

// A window over a scratch folder with doc.txt and other.txt. Setups: "empty" (a new
// window), "untitled" (typed text, no file), "file" (doc.txt opened, then text typed).
// Typed text is an edit in the undo history and an unsaved change.
struct Fixture {
    QTemporaryDir dir;
    TestPrompts prompts;
    frmEdit w;
    QString doc, other;

    explicit Fixture(const QString& setup)
        : doc(dir.filePath(u"doc.txt"_qs)), other(dir.filePath(u"other.txt"_qs))
    {
        testsupport::writeFile(doc, kDocBytes);
        testsupport::writeFile(other, kOtherBytes);
        prompts.pdfPath = path(u"out.pdf"_qs);
        w.RefreshCaption();
        if (setup == u"file")
            w.OpenDocument(doc);
        if (setup != u"empty")
            w.textRich->SetSelText(kTyped);
        prompts.asked.clear();
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    void run(qint16 code) { w.FileCommand(code); }
};

// Whether root's writes are stopped by a folder's permission bits (they are not).
bool permissionsBindUs()
{
    return geteuid() != 0;
}

// Runs act on the next modal dialog of type T as soon as it shows; gives up after a few
// seconds so that a dialog that never comes does not keep a poller alive.
template <typename T> void whenShown(std::function<void(T*)> act)
{
    auto* timer = new QTimer;
    auto ticks = std::make_shared<int>(0);
    QObject::connect(timer, &QTimer::timeout, [timer, ticks, act] {
        auto* dlg = qobject_cast<T*>(QApplication::activeModalWidget());
        if ((dlg && dlg->isVisible()) || ++*ticks > 500) {
            timer->stop();
            timer->deleteLater();
            if (dlg)
                act(dlg);
        }
    });
    timer->start(10);
}

} // namespace

class TstFileCommands : public QObject {
    Q_OBJECT
private slots:
    void initTestCase()
    {
        prepareApplication(*qApp);
        qApp->setQuitOnLastWindowClosed(false);
    }
    void stateTable_data();
    void stateTable();
    void saveAsInheritsTheDialogSettings_data();
    void saveAsInheritsTheDialogSettings();
    void openStartsOnItsOwnSettings();
    void unsavedChangesAreAskedFor_data();
    void unsavedChangesAreAskedFor();
    void failuresChangeNothing_data();
    void failuresChangeNothing();
    void unencodableCharacterOffersUtf8_data();
    void unencodableCharacterOffersUtf8();
    void relativePathsBecomeFull();
    void realFileDialogs();
};

void TstFileCommands::stateTable_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("code");
    QTest::addColumn<QList<int>>("answers"); // message boxes
    QTest::addColumn<QStringList>("files");  // file dialogs: "other", "new.txt", "" cancels
    QTest::addColumn<bool>("print");         // Print dialog confirmed
    QTest::addColumn<QString>("text");       // "same", "empty", "other"
    QTest::addColumn<QString>("file");       // "same", "none", "other", "new.txt"
    QTest::addColumn<bool>("undo");          // something left to undo
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QString>("written"); // file that now holds the text, "" none

    const QList<int> none;
    const QList<int> yes{mb::IDYES}, no{mb::IDNO};
    const QStringList noFile;
    QTest::newRow("New, text empty") << u"empty"_qs << 0 << none << noFile << false << u"empty"_qs
                                     << u"none"_qs << false << QStringList{} << QString();
    QTest::newRow("New, answer Yes") << u"file"_qs << 0 << yes << noFile << false << u"empty"_qs
                                     << u"none"_qs << false << QStringList{u"new?"_qs} << QString();
    QTest::newRow("New, answer No") << u"file"_qs << 0 << no << noFile << false << u"same"_qs
                                    << u"same"_qs << true << QStringList{u"new?"_qs} << QString();
    QTest::newRow("New, untitled text, answer Yes")
        << u"untitled"_qs << 0 << yes << noFile << false << u"empty"_qs << u"none"_qs << false
        << QStringList{u"new?"_qs} << QString();
    QTest::newRow("Open, file chosen")
        << u"saved"_qs << 1 << none << QStringList{u"other"_qs} << false << u"other"_qs
        << u"other"_qs << false << QStringList{u"Open"_qs} << QString();
    QTest::newRow("Open, cancelled")
        << u"saved"_qs << 1 << none << QStringList{u""_qs} << false << u"same"_qs << u"same"_qs
        << false << QStringList{u"Open"_qs} << QString();
    QTest::newRow("Save with a path") << u"file"_qs << 2 << none << noFile << false << u"same"_qs
                                      << u"same"_qs << false << QStringList{} << u"doc.txt"_qs;
    QTest::newRow("Save without a path, name chosen")
        << u"untitled"_qs << 2 << none << QStringList{u"new.txt"_qs} << false << u"same"_qs
        << u"new.txt"_qs << false << QStringList{u"Save"_qs} << u"new.txt"_qs;
    QTest::newRow("Save without a path, cancelled")
        << u"untitled"_qs << 2 << none << QStringList{u""_qs} << false << u"same"_qs << u"none"_qs
        << false << QStringList{u"Save"_qs} << QString();
    QTest::newRow("Save As, name chosen")
        << u"file"_qs << 3 << none << QStringList{u"new.txt"_qs} << false << u"same"_qs
        << u"new.txt"_qs << false << QStringList{u"Save"_qs} << u"new.txt"_qs;
    QTest::newRow("Save As, cancelled")
        << u"file"_qs << 3 << none << QStringList{u""_qs} << false << u"same"_qs << u"same"_qs
        << false << QStringList{u"Save"_qs} << QString();
    QTest::newRow("Print, printed") << u"file"_qs << 4 << none << noFile << true << u"same"_qs
                                    << u"same"_qs << true << QStringList{u"Print"_qs} << QString();
    QTest::newRow("Print, cancelled")
        << u"file"_qs << 4 << none << noFile << false << u"same"_qs << u"same"_qs << true
        << QStringList{u"Print"_qs} << QString();
}

void TstFileCommands::stateTable()
{
    QFETCH(QString, setup);
    QFETCH(int, code);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, files);
    QFETCH(bool, print);
    QFETCH(QString, text);
    QFETCH(QString, file);
    QFETCH(bool, undo);
    QFETCH(QStringList, asked);
    QFETCH(QString, written);

    // "saved": doc.txt opened and edited, the edit in the undo history but saved, so
    // that Open has no unsaved change to ask about.
    Fixture f(setup == u"saved" ? u"file"_qs : setup);
    if (setup == u"saved")
        f.w.textRich->widget()->document()->setModified(false);
    for (int a : answers)
        f.prompts.msgBoxAnswers.push_back(a);
    for (const QString& name : files)
        f.prompts.fileAnswers.push_back(name == u"other" ? f.other
                                        : name.isEmpty() ? QString()
                                                         : f.path(name));
    f.prompts.printAnswers.push_back(print);

    const QString textBefore = f.w.textRich->Text();
    const QString fileBefore = f.w.strFileName;
    QCOMPARE(canUndo(f.w), setup != u"empty");

    const qint16 command = static_cast<qint16>(code);
    f.run(command);

    const QString expectedText = text == u"same"    ? textBefore
                                 : text == u"other" ? kOtherText
                                                    : QString();
    const QString expectedFile = file == u"same"    ? fileBefore
                                 : file == u"other" ? f.other
                                 : file == u"none"  ? QString()
                                                    : f.path(file);
    QCOMPARE(describeAll(f.prompts), asked);
    QCOMPARE(f.w.textRich->Text(), expectedText);
    QCOMPARE(f.w.strFileName, expectedFile);
    QCOMPARE(f.w.windowTitle(), captionFor(expectedFile));
    QCOMPARE(canUndo(f.w), undo);
    QCOMPARE(command, static_cast<qint16>(code));
    if (!written.isEmpty()) {
        QCOMPARE(decodedFile(f.path(written)), textBefore);
        QVERIFY(!f.w.textRich->Modified());
    } else {
        QVERIFY(!QFile::exists(f.path(u"new.txt"_qs)));
        QCOMPARE(testsupport::readFile(f.doc), kDocBytes);
    }
    QCOMPARE(QFile::exists(f.prompts.pdfPath), code == 4 && print);
}

void TstFileCommands::saveAsInheritsTheDialogSettings_data()
{
    QTest::addColumn<QStringList>("before"); // "open", "print", "print selection"
    QTest::addColumn<QString>("filter");
    QTest::addColumn<int>("flags");

    QTest::newRow("before any Open") << QStringList{} << QString() << 0;
    QTest::newRow("after an Open") << QStringList{u"open"_qs} << kOpenFilter << 0x201000;
    QTest::newRow("after a Print") << QStringList{u"print"_qs} << QString() << 256;
    QTest::newRow("after a Print of a selection")
        << QStringList{u"print selection"_qs} << QString() << 257;
    QTest::newRow("after an Open, then a Print")
        << QStringList{u"open"_qs, u"print selection"_qs} << kOpenFilter << 257;
    QTest::newRow("after a Print, then an Open")
        << QStringList{u"print"_qs, u"open"_qs} << kOpenFilter << 0x201000;
}

void TstFileCommands::saveAsInheritsTheDialogSettings()
{
    QFETCH(QStringList, before);
    QFETCH(QString, filter);
    QFETCH(int, flags);

    Fixture f(u"untitled"_qs);
    for (const QString& step : before) {
        if (step == u"open") {
            f.run(1); // cancelled
        } else {
            f.w.textRich->SetSelStart(0);
            f.w.textRich->SetSelLength(step == u"print" ? 0 : 2);
            f.run(4); // cancelled
        }
    }
    f.prompts.asked.clear();
    f.prompts.fileAnswers.push_back(f.path(u"new.txt"_qs));
    f.run(3);

    QCOMPARE(f.prompts.asked.size(), 1);
    const FileDialogRequest& req = f.prompts.asked.constFirst().request;
    QCOMPARE(f.prompts.asked.constFirst().kind, u"Save"_qs);
    QCOMPARE(req.filter, filter);
    QCOMPARE(req.filterIndex, 0);
    QCOMPARE(f.w.CommonDialog1->Flags, flags);
    // An inherited cdlOFNFileMustExist does not stop a new name; another file is only
    // replaced after the dialog's own question.
    QVERIFY(!req.mustExist);
    QVERIFY(req.confirmOverwrite);
    QCOMPARE(f.w.strFileName, f.path(u"new.txt"_qs));
}

void TstFileCommands::openStartsOnItsOwnSettings()
{
    Fixture f(u"saved"_qs);
    f.run(1); // cancelled
    f.prompts.saveFilterChosen = 2;
    f.prompts.fileAnswers.push_back(f.path(u"new"_qs));
    f.run(3);
    QCOMPARE(f.w.CommonDialog1->FilterIndex, 2); // the dialog remembers the pair left on
    f.prompts.asked.clear();
    f.run(1);

    QCOMPARE(describeAll(f.prompts), QStringList{u"Open"_qs});
    const FileDialogRequest& req = f.prompts.asked.constFirst().request;
    QCOMPARE(req.filter, kOpenFilter);
    QCOMPARE(req.filterIndex, 0);
    QVERIFY(req.mustExist);
    QCOMPARE(f.w.CommonDialog1->Flags, 0x201000);
}

void TstFileCommands::unsavedChangesAreAskedFor_data()
{
    QTest::addColumn<QString>("trigger"); // "close", "exit", "open", "drop"
    QTest::addColumn<QString>("setup");   // Fixture's, or "saved", or "file, now a folder"
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QString>("saveAs"); // answer of a Save As dialog, "" cancels
    QTest::addColumn<bool>("goesOn");
    QTest::addColumn<QString>("savedTo"); // file now holding the text, "" none
    QTest::addColumn<QStringList>("asked");

    const QList<int> yes{mb::IDYES}, no{mb::IDNO}, cancel{mb::IDCANCEL};
    const QString none;
    const QStringList q{u"save?"_qs};
    const QStringList qSave{u"save?"_qs, u"Save"_qs};

    QTest::newRow("close, nothing changed")
        << u"close"_qs << u"saved"_qs << QList<int>{} << none << true << none << QStringList{};
    QTest::newRow("close, Cancel")
        << u"close"_qs << u"file"_qs << cancel << none << false << none << q;
    QTest::newRow("close, No") << u"close"_qs << u"file"_qs << no << none << true << none << q;
    QTest::newRow("close, Yes saves the file")
        << u"close"_qs << u"file"_qs << yes << none << true << u"doc.txt"_qs << q;
    QTest::newRow("close, Yes, untitled, name chosen")
        << u"close"_qs << u"untitled"_qs << yes << u"new.txt"_qs << true << u"new.txt"_qs << qSave;
    QTest::newRow("close, Yes, untitled, Save As cancelled")
        << u"close"_qs << u"untitled"_qs << yes << none << false << none << qSave;
    QTest::newRow("close, Yes, save fails")
        << u"close"_qs << u"file, now a folder"_qs << yes << none << false << none
        << QStringList{u"save?"_qs, u"message"_qs};
    QTest::newRow("exit, Cancel") << u"exit"_qs << u"file"_qs << cancel << none << false << none
                                  << q;
    QTest::newRow("exit, No") << u"exit"_qs << u"untitled"_qs << no << none << true << none << q;
    QTest::newRow("open, nothing changed") << u"open"_qs << u"saved"_qs << QList<int>{} << none
                                           << true << none << QStringList{u"Open"_qs};
    QTest::newRow("open, Cancel") << u"open"_qs << u"file"_qs << cancel << none << false << none
                                  << QStringList{u"Open"_qs, u"save?"_qs};
    QTest::newRow("open, No") << u"open"_qs << u"file"_qs << no << none << true << none
                              << QStringList{u"Open"_qs, u"save?"_qs};
    QTest::newRow("open, Yes") << u"open"_qs << u"file"_qs << yes << none << true << u"doc.txt"_qs
                               << QStringList{u"Open"_qs, u"save?"_qs};
    QTest::newRow("open, Yes, untitled, Save As cancelled")
        << u"open"_qs << u"untitled"_qs << yes << none << false << none
        << QStringList{u"Open"_qs, u"save?"_qs, u"Save"_qs};
    QTest::newRow("drop, Cancel") << u"drop"_qs << u"file"_qs << cancel << none << false << none
                                  << q;
    QTest::newRow("drop, Yes, save fails")
        << u"drop"_qs << u"file, now a folder"_qs << yes << none << false << none
        << QStringList{u"save?"_qs, u"message"_qs};
}

void TstFileCommands::unsavedChangesAreAskedFor()
{
    QFETCH(QString, trigger);
    QFETCH(QString, setup);
    QFETCH(QList<int>, answers);
    QFETCH(QString, saveAs);
    QFETCH(bool, goesOn);
    QFETCH(QString, savedTo);
    QFETCH(QStringList, asked);

    Fixture f(setup == u"untitled" ? setup : u"file"_qs);
    if (setup == u"saved")
        f.w.textRich->widget()->document()->setModified(false);
    if (setup == u"file, now a folder") {
        // The document's file was replaced by a folder behind the program's back.
        QVERIFY(QFile::remove(f.doc));
        QVERIFY(QDir().mkdir(f.doc));
    }
    for (int a : answers)
        f.prompts.msgBoxAnswers.push_back(a);
    if (trigger == u"open")
        f.prompts.fileAnswers.push_back(f.other);
    f.prompts.fileAnswers.push_back(saveAs.isEmpty() ? QString() : f.path(saveAs));

    const QString textBefore = f.w.textRich->Text();
    const QString fileBefore = f.w.strFileName;
    const bool modifiedBefore = f.w.textRich->Modified();

    if (trigger == u"close")
        f.w.close();
    else if (trigger == u"exit")
        f.w.mnu(u"mnuExit"_qs)->trigger();
    else if (trigger == u"open")
        f.run(1);
    else
        QCOMPARE(f.w.OpenDocument(f.other), goesOn);

    QCOMPARE(describeAll(f.prompts), asked);
    const bool closing = trigger == u"close" || trigger == u"exit";
    if (closing)
        QCOMPARE(!f.w.isVisible(), goesOn);
    if (goesOn && !closing) {
        QCOMPARE(f.w.textRich->Text(), kOtherText);
        QCOMPARE(f.w.strFileName, f.other);
    }
    if (!goesOn) {
        QCOMPARE(f.w.textRich->Text(), textBefore);
        QCOMPARE(f.w.strFileName, fileBefore);
        QCOMPARE(f.w.windowTitle(), captionFor(fileBefore));
        QCOMPARE(f.w.textRich->Modified(), modifiedBefore);
        // A cancelled Save As empties the history, as Save As always does.
        QCOMPARE(canUndo(f.w), !asked.contains(u"Save"_qs));
    }
    if (savedTo.isEmpty()) {
        if (QFileInfo(f.doc).isFile())
            QCOMPARE(testsupport::readFile(f.doc), kDocBytes);
        QVERIFY(!QFile::exists(f.path(u"new.txt"_qs)));
    } else {
        QCOMPARE(decodedFile(f.path(savedTo)), textBefore);
    }
}

void TstFileCommands::failuresChangeNothing_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("target"); // the path given in the dialog, or "" for Save
    QTest::addColumn<QString>("prepare");
    QTest::addColumn<QString>("reason"); // part of the message

    QTest::newRow("open a folder") << 1 << u"folder"_qs << u"folder"_qs << u"フォルダー"_qs;
    QTest::newRow("open a file of invalid bytes")
        << 1 << u"bad.txt"_qs << u"invalid bytes"_qs << u"読めない文字"_qs;
    QTest::newRow("open a missing file")
        << 1 << u"gone.txt"_qs << QString() << u"ファイルが見つかりません"_qs;
    QTest::newRow("save as a folder's name")
        << 3 << u"folder"_qs << u"folder"_qs << u"同じ名前のフォルダーがあります"_qs;
    QTest::newRow("save as into a missing folder")
        << 3 << u"missing/new.txt"_qs << QString() << u"保存先のフォルダーがありません"_qs;
    QTest::newRow("save as under a regular file")
        << 3 << u"doc.txt/new.txt"_qs << QString() << u"同じ名前のファイルがあります"_qs;
    QTest::newRow("save as into a read-only folder")
        << 3 << u"locked/new.txt"_qs << u"read-only folder"_qs << u"権限がありません"_qs;
    QTest::newRow("save over a file in a read-only folder")
        << 2 << QString() << u"doc in read-only folder"_qs << u"権限がありません"_qs;
}

void TstFileCommands::failuresChangeNothing()
{
    QFETCH(int, code);
    QFETCH(QString, target);
    QFETCH(QString, prepare);
    QFETCH(QString, reason);

    Fixture f(u"file"_qs);
    QString path = f.path(target);
    if (prepare == u"folder")
        QVERIFY(QDir().mkdir(path));
    if (prepare == u"invalid bytes")
        QVERIFY(testsupport::writeFile(path, QByteArray("ok\x85\x40 then more")));
    if (prepare == u"read-only folder") {
        QVERIFY(QDir().mkdir(f.path(u"locked"_qs)));
        QFile::setPermissions(f.path(u"locked"_qs), QFile::ReadOwner | QFile::ExeOwner);
        // Root writes through permission bits; sysfs refuses every new file, root's too.
        if (!permissionsBindUs())
            path = u"/sys/mossline-test.txt"_qs;
    }
    if (prepare == u"doc in read-only folder") {
        if (!permissionsBindUs())
            QSKIP("Permission bits do not stop root; the Save As rows cover root.");
        QFile::setPermissions(f.dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        path = f.doc;
    }
    f.prompts.fileAnswers.push_back(path);
    // Open first asks about the unsaved edit; even after No a failed open keeps the text.
    if (code == 1)
        f.prompts.msgBoxAnswers.push_back(mb::IDNO);

    const QString textBefore = f.w.textRich->Text();
    const bool pathWasFolder = QFileInfo(path).isDir();
    f.run(static_cast<qint16>(code));
    QFile::setPermissions(f.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(f.path(u"locked"_qs),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const auto shown = messages(f.prompts);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.constFirst().title, u"Mossline"_qs);
    QVERIFY2(shown.constFirst().prompt.contains(path), qPrintable(shown.constFirst().prompt));
    QVERIFY2(shown.constFirst().prompt.contains(reason), qPrintable(shown.constFirst().prompt));
    // Nothing changed: the text and its history, the file name and caption, the disk.
    QCOMPARE(f.w.textRich->Text(), textBefore);
    QVERIFY(f.w.textRich->Modified());
    QVERIFY(canUndo(f.w));
    QCOMPARE(f.w.strFileName, f.doc);
    QCOMPARE(f.w.windowTitle(), captionFor(f.doc));
    QCOMPARE(testsupport::readFile(f.doc), kDocBytes);
    QCOMPARE(QFileInfo(path).isDir(), pathWasFolder);
    if (code == 3 && !pathWasFolder)
        QVERIFY(!QFile::exists(path));
    // No half-written or temporary file is left behind.
    QStringList expectedFiles{u"doc.txt"_qs, u"other.txt"_qs};
    if (prepare == u"invalid bytes")
        expectedFiles.prepend(u"bad.txt"_qs);
    QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expectedFiles);
}

void TstFileCommands::unencodableCharacterOffersUtf8_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("target"); // Save As name, "" for Save to doc.txt
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("saved");

    QTest::newRow("Save As, No") << 3 << u"new.txt"_qs << mb::IDNO << false;
    QTest::newRow("Save As, Yes") << 3 << u"new.txt"_qs << mb::IDYES << true;
    QTest::newRow("Save over a code page 932 file, No") << 2 << QString() << mb::IDNO << false;
    QTest::newRow("Save over a code page 932 file, Yes") << 2 << QString() << mb::IDYES << true;
    QTest::newRow("Yes, but the folder is missing")
        << 3 << u"missing/new.txt"_qs << mb::IDYES << false;
}

void TstFileCommands::unencodableCharacterOffersUtf8()
{
    QFETCH(int, code);
    QFETCH(QString, target);
    QFETCH(int, answer);
    QFETCH(bool, saved);

    Fixture f(u"file"_qs);
    // Hangul is not in code page 932; the first such character is on line 3.
    f.w.textRich->SetSelText(u"ok\n한국"_qs);
    const QString path = target.isEmpty() ? f.doc : f.path(target);
    f.prompts.fileAnswers.push_back(path);
    f.prompts.msgBoxAnswers.push_back(answer);
    const QString textBefore = f.w.textRich->Text();
    f.run(static_cast<qint16>(code));

    const auto shown = messages(f.prompts);
    QVERIFY(!shown.isEmpty());
    const QString offer = shown.constFirst().prompt;
    QVERIFY2(offer.contains(path), qPrintable(offer));
    QVERIFY2(offer.contains(u"「한」"_qs) && offer.contains(u"3 行目"_qs), qPrintable(offer));
    QVERIFY2(offer.contains(u"UTF-8"_qs), qPrintable(offer));
    QCOMPARE(shown.constFirst().style & 0xF, mb::YesNo);
    QCOMPARE(f.w.textRich->Text(), textBefore);
    if (saved) {
        QCOMPARE(shown.size(), 1);
        QCOMPARE(f.w.strFileName, path);
        QCOMPARE(f.w.textRich->format().encoding, codec::Encoding::Utf8);
        const QByteArray bytes = testsupport::readFile(path);
        QVERIFY(bytes.startsWith("\xE8\xBF\xBD")); // 追, the first typed character
        QVERIFY(bytes.contains("ok\r\n\xED\x95\x9C\xEA\xB5\xAD"
                               "\xE5\x85\x83")); // 한국元
        QCOMPARE(decodedFile(path), textBefore);
        QVERIFY(!canUndo(f.w));
    } else {
        // No, or Yes and a failed write (then shown as a second message): nothing changed.
        QCOMPARE(shown.size(), answer == mb::IDYES ? 2 : 1);
        QCOMPARE(f.w.strFileName, f.doc);
        QCOMPARE(f.w.textRich->format().encoding, codec::Encoding::Cp932);
        QCOMPARE(testsupport::readFile(f.doc), kDocBytes);
        QVERIFY(target.isEmpty() || !QFile::exists(path));
        QVERIFY(canUndo(f.w));
    }
}

void TstFileCommands::relativePathsBecomeFull()
{
    Fixture f(u"empty"_qs);
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(f.dir.path()));
    const bool opened = f.w.OpenDocument(u"other.txt"_qs);
    QDir::setCurrent(before);
    QVERIFY(opened);
    QCOMPARE(f.w.strFileName, f.other);
    QCOMPARE(f.w.windowTitle(), captionFor(f.other));
}

// The toolkit's own dialogs, driven as a user would: Open a file, then Save As under a
// name that exists (the dialog asks; No), then under a new name, with the Open's
// cdlOFNFileMustExist still in the dialog object.
void TstFileCommands::realFileDialogs()
{
    QTemporaryDir dir;
    const QString doc = dir.filePath(u"doc.txt"_qs);
    const QString other = dir.filePath(u"other.txt"_qs);
    const QString fresh = dir.filePath(u"新しい名前.txt"_qs);
    QVERIFY(testsupport::writeFile(doc, kDocBytes));
    QVERIFY(testsupport::writeFile(other, kOtherBytes));
    frmEdit w;
    w.RefreshCaption();
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // The user goes to the folder and types the file's name.
    const auto type = [](QFileDialog* dlg, const QString& path) {
        dlg->setDirectory(QFileInfo(path).absolutePath());
        auto* edit = dlg->findChild<QLineEdit*>(u"fileNameEdit"_qs);
        // The name field has the focus, as when the user clicks into it.
        dlg->activateWindow();
        edit->setFocus();
        (void)QTest::qWaitForWindowActive(dlg);
        QTest::keyClick(edit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(edit, Qt::Key_Backspace);
        // Japanese comes in through the input method, as a committed string.
        for (const QChar c : QFileInfo(path).fileName()) {
            if (c.unicode() < 0x80) {
                QTest::keyClicks(edit, QString(c));
            } else {
                QInputMethodEvent commit;
                commit.setCommitString(QString(c));
                QApplication::sendEvent(edit, &commit);
            }
        }
    };
    // Presses Open or Save; a dialog left open when it should have closed is cancelled,
    // so that a failure cannot hang the test.
    const auto press = [](QFileDialog* dlg, QDialogButtonBox::StandardButton which,
                          bool closes = true) {
        dlg->findChild<QDialogButtonBox*>(u"buttonBox"_qs)->button(which)->click();
        if (closes && dlg->isVisible())
            dlg->reject();
    };

    QStringList openFilters;
    whenShown<QFileDialog>([&](QFileDialog* dlg) {
        openFilters = dlg->nameFilters();
        openFilters.prepend(dlg->selectedNameFilter());
        type(dlg, doc);
        press(dlg, QDialogButtonBox::Open);
    });
    w.mnu(u"mnuOpen"_qs)->trigger();
    QCOMPARE(w.strFileName, doc);
    QCOMPARE(openFilters, (QStringList{u"ﾃｷｽﾄﾌｧｲﾙ (*.txt)"_qs, u"ﾃｷｽﾄﾌｧｲﾙ (*.txt)"_qs,
                                       u"すべてのﾌｧｲﾙ (*.*)"_qs}));
    w.textRich->SetSelText(kTyped);
    const QString text = w.textRich->Text();

    QString question;
    bool stillOpenAfterNo = false;
    whenShown<QFileDialog>([&](QFileDialog* dlg) {
        whenShown<QMessageBox>([&](QMessageBox* box) {
            question = box->text();
            box->button(QMessageBox::No)->click();
        });
        type(dlg, other);
        press(dlg, QDialogButtonBox::Save, false);
        stillOpenAfterNo = dlg->isVisible();
        type(dlg, fresh);
        press(dlg, QDialogButtonBox::Save);
    });
    w.mnu(u"mnuSaveAs"_qs)->trigger();

    QVERIFY2(question.contains(u"other.txt"_qs), qPrintable(question));
    QVERIFY(stillOpenAfterNo);
    QCOMPARE(w.CommonDialog1->Flags, 0x201000);
    QCOMPARE(testsupport::readFile(other), kOtherBytes);
    QCOMPARE(w.strFileName, fresh);
    QCOMPARE(w.windowTitle(), captionFor(fresh));
    QCOMPARE(decodedFile(fresh), text);
    QCOMPARE(testsupport::readFile(doc), kDocBytes);
}

QTEST_MAIN(TstFileCommands)
#include "tst_filecommands.moc"
