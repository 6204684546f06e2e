// The File menu's commands: New, Open, Save, Save As and Print, what each does to the
// text, the file name, the caption and the undo history; the dialog object's memory;
// and that unsaved text and failed reads and writes never lose anything.
#include "app/Startup.h"
#include "app/frmEdit.h"
#include "dialogs/CommonDialog.h"
#include "document/EditMessages.h"
#include "document/RichTextBox.h"
#include "testsupport.h"
#include "text/DocumentCodec.h"

#include <QAction>
#include <QApplication>
#include <QDialogButtonBox>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QInputMethodEvent>
#include <QLineEdit>
#include <QMessageBox>
#include <QPrinter>
#include <QProcess>
#include <QPushButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTimer>
#include <QtTest>

#include <functional>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QString kOpenFilter = u"ﾃｷｽﾄﾌｧｲﾙ (*.txt)|*.txt|すべてのﾌｧｲﾙ (*.*)|*.*"_s;
const QString kSaveQuestion = u"変更内容を保存しますか？"_s;
// "元の文書\nline 2\n" and "別のファイル\n" in code page 932.
const QByteArray kDocBytes("\x8C\xB3\x82\xCC\x95\xB6\x8F\x91\r\nline 2\r\n");
const QByteArray kOtherBytes("\x95\xCA\x82\xCC\x83\x74\x83\x40\x83\x43\x83\x8B\r\n");
const QString kOtherText = u"別のファイル\n"_s;
const QString kTyped = u"追記した行\n"_s;

QString captionFor(const QString& file)
{
    return file.isEmpty() ? u"Mossline - Untitled"_s : u"Mossline - "_s + file;
}

// What was asked, in a few words: the dialog's kind, "save?" for the unsaved-changes
// question, "new?" for New's question, "message" for any other message box.
QString describe(const ScriptedPrompts::Asked& a)
{
    if (a.kind != ScriptedPrompts::Kind::MsgBox)
        return name(a.kind);
    if (a.prompt == kSaveQuestion && a.title == u"Mossline" && (a.style & 0xF) == mb::YesNoCancel)
        return u"save?"_s;
    if (a.prompt == u"編集中のデータを破棄しますか？" && a.title == u"新規作成" && a.style == 36)
        return u"new?"_s;
    if (a.prompt.contains(u"ほかのプログラムで変更されました") && a.title == u"Mossline" &&
        (a.style & 0xF) == mb::YesNo)
        return a.prompt.contains(u"上書き") ? u"overwrite?"_s : u"reload?"_s;
    if (a.prompt.contains(u"削除または移動されました") && a.title == u"Mossline" &&
        (a.style & 0xF) == mb::YesNo)
        return u"save removed?"_s;
    return u"message"_s;
}

// The order of asking is kept, and comparing the lists checks it: "Open", "save?" is a different
// result from "save?", "Open".
QStringList describeAll(const ScriptedPrompts& p)
{
    QStringList out;
    for (const auto& a : p.asked)
        out << describe(a);
    return out;
}

// Collects whatever describe() does not recognise, which takes in failure reports and also the
// offer to save as UTF-8. Known questions, such as "save?" before a failing Open, are left out of
// the count.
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
    return doc ? doc->text : u"<undecodable>"_s;
}

// How a test's window starts. Typed text is an edit in the undo history and an unsaved
// change.
enum class Setup {
    Empty,    // a new window
    Untitled, // typed text, no file
    File,     // doc.txt opened, then text typed
    // As File, but saved: the edit is in the undo history, and there is no unsaved change
    // for Open to ask about.
    Saved,
    // As File, then doc.txt replaced by a folder behind the program's back.
    FileNowAFolder,
};

// What the text or the file name is after a command.
enum class Text { Same, Empty, Other };
// Same is measured against the value read just before the command runs, so one table row can serve
// any Setup. The others name a fixed result: no file, other.txt or new.txt.
enum class Name { Same, None, Other, NewTxt };

// What brings the question about unsaved changes.
enum class Trigger { Close, Exit, Open, Drop };

// Commands run before a Save As: Open and Print, cancelled.
enum class Step { Open, Print, PrintSelection };

// What is on disk before a failing command.
enum class Prepare { Nothing, Folder, InvalidBytes, ReadOnlyFolder, DocInReadOnlyFolder, Fifo };

// A window over a scratch folder with doc.txt and other.txt.
struct Fixture {
    // The order of the members matters. The folder comes first because doc and other are built
    // from it in the initialiser list, and it is destroyed last, after the window that has a file
    // of it open.
    QTemporaryDir dir;
    // Holds the answers queued for the coming dialogs and, in asked, the record of what was asked.
    // Declared before the window, so it outlives it.
    ScriptedPrompts prompts;
    frmEdit w;
    QString doc, other;
    // Set in the constructor and checked by the test. A QCOMPARE in the constructor would leave
    // only the constructor on failure, and the test would go on with the wrong files on disk.
    bool folderReplacesDoc = false;

    explicit Fixture(Setup setup)
        : doc(dir.filePath(u"doc.txt"_s)), other(dir.filePath(u"other.txt"_s))
    {
        testsupport::writeFile(doc, kDocBytes);
        testsupport::writeFile(other, kOtherBytes);
        prompts.pdfPath = path(u"out.pdf"_s);
        WindowAccess::refreshCaption(w);
        const bool withFile = setup != Setup::Empty && setup != Setup::Untitled;
        if (withFile)
            w.OpenDocument(doc);
        if (setup != Setup::Empty)
            WindowAccess::text(w).SetSelText(kTyped);
        if (setup == Setup::Saved)
            WindowAccess::text(w).widget()->buffer().setUnmodified();
        if (setup == Setup::FileNowAFolder)
            folderReplacesDoc = QFile::remove(doc) && QDir().mkdir(doc);
        prompts.asked.clear();
    }
    QString path(const QString& name) const { return dir.filePath(name); }
    void run(qint16 code) { WindowAccess::fileCommand(w, code); }
};

// Whether root's writes are stopped by a folder's permission bits (they are not).
bool permissionsBindUs()
{
    // The effective user id is the one the system checks on file access, so it is asked for here
    // and not the real id.
    return geteuid() != 0;
}

// Runs act on the modal dialog of type T that the very next step opens, from inside the
// dialog's own event loop. Nothing else may run the event loop before that step.
template <typename T> void whenShown(std::function<void(T*)> act)
{
    // The queued call waits in the event queue until some event loop runs, and the dialog's exec()
    // is meant to be the first to do so. A direct call would run before the dialog exists.
    QMetaObject::invokeMethod(
        qApp,
        [act] {
            // The cast gives null both when no modal widget is active and when it is of another
            // type; act is then not run at all.
            if (auto* dlg = qobject_cast<T*>(QApplication::activeModalWidget()))
                act(dlg);
        },
        Qt::QueuedConnection);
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
    void namedEncodingSavesAsItIs_data();
    void namedEncodingSavesAsItIs();
    void relativePathsBecomeFull();
    void pathsLeadWhereTheSystemResolves();
    void anotherProgramsChangeIsAskedBeforeSave_data();
    void anotherProgramsChangeIsAskedBeforeSave();
    void changeOnDiskIsSeenOnActivation_data();
    void changeOnDiskIsSeenOnActivation();
    void questionsWhoseYesDiscardsDefaultToNo_data();
    void questionsWhoseYesDiscardsDefaultToNo();
    void realFileDialogs();
    void fileDialogNamesFoldersInJapanese();
    void fileDialogsHaveTheirTitleOverTheWindow_data();
    void fileDialogsHaveTheirTitleOverTheWindow();
};

void TstFileCommands::stateTable_data()
{
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<int>("code");
    QTest::addColumn<QList<int>>("answers"); // message boxes
    QTest::addColumn<QStringList>("files");  // file dialogs: "other", "new.txt", "" cancels
    QTest::addColumn<bool>("print");         // Print dialog confirmed
    QTest::addColumn<Text>("text");
    QTest::addColumn<Name>("file");
    QTest::addColumn<bool>("undo"); // something left to undo
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<QString>("written"); // file that now holds the text, "" none

    const QList<int> none;
    const QList<int> yes{mb::IDYES}, no{mb::IDNO};
    const QStringList noFile;
    QTest::newRow("New, text empty") << Setup::Empty << 0 << none << noFile << false << Text::Empty
                                     << Name::None << false << QStringList{} << QString();
    QTest::newRow("New, answer Yes") << Setup::File << 0 << yes << noFile << false << Text::Empty
                                     << Name::None << false << QStringList{u"new?"_s} << QString();
    QTest::newRow("New, answer No") << Setup::File << 0 << no << noFile << false << Text::Same
                                    << Name::Same << true << QStringList{u"new?"_s} << QString();
    QTest::newRow("New, untitled text, answer Yes")
        << Setup::Untitled << 0 << yes << noFile << false << Text::Empty << Name::None << false
        << QStringList{u"new?"_s} << QString();
    QTest::newRow("Open, file chosen")
        << Setup::Saved << 1 << none << QStringList{u"other"_s} << false << Text::Other
        << Name::Other << false << QStringList{u"Open"_s} << QString();
    QTest::newRow("Open, cancelled")
        << Setup::Saved << 1 << none << QStringList{u""_s} << false << Text::Same << Name::Same
        << false << QStringList{u"Open"_s} << QString();
    QTest::newRow("Save with a path") << Setup::File << 2 << none << noFile << false << Text::Same
                                      << Name::Same << false << QStringList{} << u"doc.txt"_s;
    QTest::newRow("Save without a path, name chosen")
        << Setup::Untitled << 2 << none << QStringList{u"new.txt"_s} << false << Text::Same
        << Name::NewTxt << false << QStringList{u"Save"_s} << u"new.txt"_s;
    QTest::newRow("Save without a path, cancelled")
        << Setup::Untitled << 2 << none << QStringList{u""_s} << false << Text::Same << Name::None
        << false << QStringList{u"Save"_s} << QString();
    QTest::newRow("Save As, name chosen")
        << Setup::File << 3 << none << QStringList{u"new.txt"_s} << false << Text::Same
        << Name::NewTxt << false << QStringList{u"Save"_s} << u"new.txt"_s;
    QTest::newRow("Save As, cancelled")
        << Setup::File << 3 << none << QStringList{u""_s} << false << Text::Same << Name::Same
        << false << QStringList{u"Save"_s} << QString();
    QTest::newRow("Print, printed") << Setup::File << 4 << none << noFile << true << Text::Same
                                    << Name::Same << true << QStringList{u"Print"_s} << QString();
    QTest::newRow("Print, cancelled") << Setup::File << 4 << none << noFile << false << Text::Same
                                      << Name::Same << true << QStringList{u"Print"_s} << QString();
}

void TstFileCommands::stateTable()
{
    QFETCH(Setup, setup);
    QFETCH(int, code);
    QFETCH(QList<int>, answers);
    QFETCH(QStringList, files);
    QFETCH(bool, print);
    QFETCH(Text, text);
    QFETCH(Name, file);
    QFETCH(bool, undo);
    QFETCH(QStringList, asked);
    QFETCH(QString, written);

    Fixture f(setup);
    for (int a : answers)
        f.prompts.msgBoxAnswers.push_back(a);
    for (const QString& name : files)
        f.prompts.fileAnswers.push_back(name == u"other" ? f.other
                                        : name.isEmpty() ? QString()
                                                         : f.path(name));
    f.prompts.printAnswers.push_back(print);

    const QString textBefore = WindowAccess::text(f.w).Text();
    const QString fileBefore = WindowAccess::fileName(f.w);
    QCOMPARE(canUndo(f.w), setup != Setup::Empty);

    f.run(static_cast<qint16>(code));

    const QString expectedText = text == Text::Same    ? textBefore
                                 : text == Text::Other ? kOtherText
                                                       : QString();
    const QString expectedFile = file == Name::Same    ? fileBefore
                                 : file == Name::Other ? f.other
                                 : file == Name::None  ? QString()
                                                       : f.path(u"new.txt"_s);
    QCOMPARE(describeAll(f.prompts), asked);
    QCOMPARE(WindowAccess::text(f.w).Text(), expectedText);
    QCOMPARE(WindowAccess::fileName(f.w), expectedFile);
    QCOMPARE(f.w.windowTitle(), captionFor(expectedFile));
    QCOMPARE(canUndo(f.w), undo);
    if (!written.isEmpty()) {
        QCOMPARE(decodedFile(f.path(written)), textBefore);
        QVERIFY(!WindowAccess::text(f.w).Modified());
    } else {
        QVERIFY(!QFile::exists(f.path(u"new.txt"_s)));
        QCOMPARE(testsupport::readFile(f.doc), kDocBytes);
    }
    QCOMPARE(QFile::exists(f.prompts.pdfPath), code == 4 && print);
}

void TstFileCommands::saveAsInheritsTheDialogSettings_data()
{
    QTest::addColumn<QList<Step>>("before");
    QTest::addColumn<QString>("filter");
    // What the dialog object's Flags must hold once Save As is done. Save As sets none of its own
    // here, so the value is the one the last Open or Print left.
    QTest::addColumn<int>("flags");

    QTest::newRow("before any Open") << QList<Step>{} << QString() << 0;
    QTest::newRow("after an Open") << QList<Step>{Step::Open} << kOpenFilter << 0x201000;
    QTest::newRow("after a Print") << QList<Step>{Step::Print} << QString() << 256;
    // Text selected at the time of Print adds 1 to the flags: 257 with two characters selected,
    // 256 with none.
    QTest::newRow("after a Print of a selection")
        << QList<Step>{Step::PrintSelection} << QString() << 257;
    // Print replaces the flags but leaves the filter, so Save As gets a mixture: the filter from
    // Open and 257 from Print.
    QTest::newRow("after an Open, then a Print")
        << QList<Step>{Step::Open, Step::PrintSelection} << kOpenFilter << 257;
    QTest::newRow("after a Print, then an Open")
        << QList<Step>{Step::Print, Step::Open} << kOpenFilter << 0x201000;
}

void TstFileCommands::saveAsInheritsTheDialogSettings()
{
    QFETCH(QList<Step>, before);
    QFETCH(QString, filter);
    QFETCH(int, flags);

    Fixture f(Setup::Untitled);
    for (const Step step : before) {
        if (step == Step::Open) {
            f.run(1); // cancelled
        } else {
            WindowAccess::text(f.w).SetSelStart(0);
            WindowAccess::text(f.w).SetSelLength(step == Step::Print ? 0 : 2);
            f.run(4); // cancelled
        }
    }
    f.prompts.asked.clear();
    f.prompts.fileAnswers.push_back(f.path(u"new.txt"_s));
    f.run(3);

    QCOMPARE(f.prompts.asked.size(), 1);
    const FileDialogRequest& req = f.prompts.asked.constFirst().request;
    QCOMPARE(f.prompts.asked.constFirst().kind, ScriptedPrompts::Kind::Save);
    QCOMPARE(req.filter, filter);
    QCOMPARE(req.filterIndex, 0);
    QCOMPARE(WindowAccess::dialog(f.w).Flags, flags);
    // An inherited cdlOFNFileMustExist does not stop a new name; another file is only
    // replaced after the dialog's own question.
    QVERIFY(!req.mustExist);
    QVERIFY(req.confirmOverwrite);
    QCOMPARE(req.fileName, QString()); // an untitled document proposes no name
    QCOMPARE(WindowAccess::fileName(f.w), f.path(u"new.txt"_s));
}

void TstFileCommands::openStartsOnItsOwnSettings()
{
    Fixture f(Setup::Saved);
    f.run(1); // cancelled
    f.prompts.saveFilterChosen = 2;
    f.prompts.fileAnswers.push_back(f.path(u"new"_s));
    f.run(3);
    QCOMPARE(WindowAccess::dialog(f.w).FilterIndex, 2); // the dialog remembers the pair left on
    f.prompts.asked.clear();
    f.run(1);

    QCOMPARE(describeAll(f.prompts), QStringList{u"Open"_s});
    const FileDialogRequest& req = f.prompts.asked.constFirst().request;
    QCOMPARE(req.filter, kOpenFilter);
    QCOMPARE(req.filterIndex, 0);
    QVERIFY(req.mustExist);
    QCOMPARE(WindowAccess::dialog(f.w).Flags, 0x201000);
}

void TstFileCommands::unsavedChangesAreAskedFor_data()
{
    QTest::addColumn<Trigger>("trigger");
    QTest::addColumn<Setup>("setup");
    QTest::addColumn<QList<int>>("answers");
    QTest::addColumn<QString>("saveAs"); // answer of a Save As dialog, "" cancels
    QTest::addColumn<bool>("goesOn");
    QTest::addColumn<QString>("savedTo"); // file now holding the text, "" none
    QTest::addColumn<QStringList>("asked");

    const QList<int> yes{mb::IDYES}, no{mb::IDNO}, cancel{mb::IDCANCEL};
    const QString none;
    const QStringList q{u"save?"_s};
    const QStringList qSave{u"save?"_s, u"Save"_s};

    QTest::newRow("close, nothing changed")
        << Trigger::Close << Setup::Saved << QList<int>{} << none << true << none << QStringList{};
    QTest::newRow("close, Cancel")
        << Trigger::Close << Setup::File << cancel << none << false << none << q;
    QTest::newRow("close, No") << Trigger::Close << Setup::File << no << none << true << none << q;
    QTest::newRow("close, Yes saves the file")
        << Trigger::Close << Setup::File << yes << none << true << u"doc.txt"_s << q;
    QTest::newRow("close, Yes, untitled, name chosen")
        << Trigger::Close << Setup::Untitled << yes << u"new.txt"_s << true << u"new.txt"_s
        << qSave;
    QTest::newRow("close, Yes, untitled, Save As cancelled")
        << Trigger::Close << Setup::Untitled << yes << none << false << none << qSave;
    QTest::newRow("close, Yes, save fails")
        << Trigger::Close << Setup::FileNowAFolder << yes << none << false << none
        << QStringList{u"save?"_s, u"message"_s};
    QTest::newRow("exit, Cancel") << Trigger::Exit << Setup::File << cancel << none << false << none
                                  << q;
    QTest::newRow("exit, No") << Trigger::Exit << Setup::Untitled << no << none << true << none
                              << q;
    QTest::newRow("open, nothing changed") << Trigger::Open << Setup::Saved << QList<int>{} << none
                                           << true << none << QStringList{u"Open"_s};
    QTest::newRow("open, Cancel") << Trigger::Open << Setup::File << cancel << none << false << none
                                  << QStringList{u"Open"_s, u"save?"_s};
    QTest::newRow("open, No") << Trigger::Open << Setup::File << no << none << true << none
                              << QStringList{u"Open"_s, u"save?"_s};
    QTest::newRow("open, Yes") << Trigger::Open << Setup::File << yes << none << true
                               << u"doc.txt"_s << QStringList{u"Open"_s, u"save?"_s};
    QTest::newRow("open, Yes, untitled, Save As cancelled")
        << Trigger::Open << Setup::Untitled << yes << none << false << none
        << QStringList{u"Open"_s, u"save?"_s, u"Save"_s};
    QTest::newRow("drop, Cancel") << Trigger::Drop << Setup::File << cancel << none << false << none
                                  << q;
    QTest::newRow("drop, Yes, save fails")
        << Trigger::Drop << Setup::FileNowAFolder << yes << none << false << none
        << QStringList{u"save?"_s, u"message"_s};
}

void TstFileCommands::unsavedChangesAreAskedFor()
{
    QFETCH(Trigger, trigger);
    QFETCH(Setup, setup);
    QFETCH(QList<int>, answers);
    QFETCH(QString, saveAs);
    QFETCH(bool, goesOn);
    QFETCH(QString, savedTo);
    QFETCH(QStringList, asked);

    Fixture f(setup);
    QCOMPARE(f.folderReplacesDoc, setup == Setup::FileNowAFolder);
    for (int a : answers)
        f.prompts.msgBoxAnswers.push_back(a);
    if (trigger == Trigger::Open)
        f.prompts.fileAnswers.push_back(f.other);
    f.prompts.fileAnswers.push_back(saveAs.isEmpty() ? QString() : f.path(saveAs));

    const QString textBefore = WindowAccess::text(f.w).Text();
    const QString fileBefore = WindowAccess::fileName(f.w);
    const bool modifiedBefore = WindowAccess::text(f.w).Modified();

    switch (trigger) {
    case Trigger::Close:
        f.w.close();
        break;
    case Trigger::Exit:
        f.w.mnu(u"mnuExit"_s)->trigger();
        break;
    case Trigger::Open:
        f.run(1);
        break;
    case Trigger::Drop:
        QCOMPARE(f.w.OpenDocument(f.other), goesOn);
        break;
    }

    QCOMPARE(describeAll(f.prompts), asked);
    const bool closing = trigger == Trigger::Close || trigger == Trigger::Exit;
    if (closing)
        QCOMPARE(!f.w.isVisible(), goesOn);
    if (goesOn && !closing) {
        QCOMPARE(WindowAccess::text(f.w).Text(), kOtherText);
        QCOMPARE(WindowAccess::fileName(f.w), f.other);
    }
    if (!goesOn) {
        QCOMPARE(WindowAccess::text(f.w).Text(), textBefore);
        QCOMPARE(WindowAccess::fileName(f.w), fileBefore);
        QCOMPARE(f.w.windowTitle(), captionFor(fileBefore));
        QCOMPARE(WindowAccess::text(f.w).Modified(), modifiedBefore);
        // A cancelled Save As empties the history, as Save As always does.
        QCOMPARE(canUndo(f.w), !asked.contains(u"Save"_s));
    }
    if (savedTo.isEmpty()) {
        if (QFileInfo(f.doc).isFile())
            QCOMPARE(testsupport::readFile(f.doc), kDocBytes);
        QVERIFY(!QFile::exists(f.path(u"new.txt"_s)));
    } else {
        QCOMPARE(decodedFile(f.path(savedTo)), textBefore);
    }
}

void TstFileCommands::failuresChangeNothing_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("target"); // the path given in the dialog, or "" for Save
    QTest::addColumn<Prepare>("prepare");
    QTest::addColumn<QString>("reason"); // part of the message

    QTest::newRow("open a folder") << 1 << u"folder"_s << Prepare::Folder << u"フォルダー"_s;
    QTest::newRow("open a file of invalid bytes")
        << 1 << u"bad.txt"_s << Prepare::InvalidBytes << u"読めない文字"_s;
    QTest::newRow("open a missing file")
        << 1 << u"gone.txt"_s << Prepare::Nothing << u"ファイルが見つかりません"_s;
    // Refused at once: neither waits for a writer or reads without end.
    QTest::newRow("open a FIFO") << 1 << u"pipe"_s << Prepare::Fifo << u"名前付きパイプ"_s;
    QTest::newRow("open /dev/zero") << 1 << u"/dev/zero"_s << Prepare::Nothing << u"デバイス"_s;
    QTest::newRow("save over /dev/null")
        << 3 << u"/dev/null"_s << Prepare::Nothing << u"通常のファイルではない"_s;
    QTest::newRow("save as a folder's name")
        << 3 << u"folder"_s << Prepare::Folder << u"同じ名前のフォルダーがあります"_s;
    QTest::newRow("save as into a missing folder")
        << 3 << u"missing/new.txt"_s << Prepare::Nothing << u"保存先のフォルダーがありません"_s;
    QTest::newRow("save as under a regular file")
        << 3 << u"doc.txt/new.txt"_s << Prepare::Nothing << u"同じ名前のファイルがあります"_s;
    QTest::newRow("save as into a read-only folder")
        << 3 << u"locked/new.txt"_s << Prepare::ReadOnlyFolder << u"権限がありません"_s;
    // A writable file in a read-only folder is saved in place; this one is read-only too.
    QTest::newRow("save over a read-only file in a read-only folder")
        << 2 << QString() << Prepare::DocInReadOnlyFolder << u"権限がありません"_s;
}

void TstFileCommands::failuresChangeNothing()
{
    QFETCH(int, code);
    QFETCH(QString, target);
    QFETCH(Prepare, prepare);
    QFETCH(QString, reason);

    Fixture f(Setup::File);
    QString path = target.startsWith(u'/') ? target : f.path(target);
    if (prepare == Prepare::Folder)
        QVERIFY(QDir().mkdir(path));
    if (prepare == Prepare::InvalidBytes)
        QVERIFY(testsupport::writeFile(path, QByteArray("ok\x86\xF2 then more")));
    if (prepare == Prepare::Fifo)
        QVERIFY(::mkfifo(QFile::encodeName(path).constData(), 0644) == 0);
    if (prepare == Prepare::ReadOnlyFolder) {
        QVERIFY(QDir().mkdir(f.path(u"locked"_s)));
        QFile::setPermissions(f.path(u"locked"_s), QFile::ReadOwner | QFile::ExeOwner);
        // Root writes through permission bits; sysfs refuses every new file, root's too.
        if (!permissionsBindUs())
            path = u"/sys/mossline-test.txt"_s;
    }
    if (prepare == Prepare::DocInReadOnlyFolder) {
        if (!permissionsBindUs())
            QSKIP("Permission bits do not stop root; the Save As rows cover root.");
        QFile::setPermissions(f.doc, QFile::ReadOwner);
        QFile::setPermissions(f.dir.path(), QFile::ReadOwner | QFile::ExeOwner);
        path = f.doc;
    }
    f.prompts.fileAnswers.push_back(path);
    // Open first asks about the unsaved edit; even after No a failed open keeps the text.
    if (code == 1)
        f.prompts.msgBoxAnswers.push_back(mb::IDNO);

    const QString textBefore = WindowAccess::text(f.w).Text();
    const bool pathWasFolder = QFileInfo(path).isDir();
    f.run(static_cast<qint16>(code));
    QFile::setPermissions(f.dir.path(), QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    QFile::setPermissions(f.path(u"locked"_s),
                          QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);

    const auto shown = messages(f.prompts);
    QCOMPARE(shown.size(), 1);
    QCOMPARE(shown.constFirst().title, u"Mossline"_s);
    QVERIFY2(shown.constFirst().prompt.contains(path), qPrintable(shown.constFirst().prompt));
    QVERIFY2(shown.constFirst().prompt.contains(reason), qPrintable(shown.constFirst().prompt));
    // Nothing changed: the text and its history, the file name and caption, the disk.
    QCOMPARE(WindowAccess::text(f.w).Text(), textBefore);
    QVERIFY(WindowAccess::text(f.w).Modified());
    QVERIFY(canUndo(f.w));
    QCOMPARE(WindowAccess::fileName(f.w), f.doc);
    QCOMPARE(f.w.windowTitle(), captionFor(f.doc));
    QCOMPARE(testsupport::readFile(f.doc), kDocBytes);
    QCOMPARE(QFileInfo(path).isDir(), pathWasFolder);
    if (code == 3 && !pathWasFolder && prepare == Prepare::Nothing && !path.startsWith(u"/dev/"))
        QVERIFY(!QFile::exists(path));
    if (path == u"/dev/null")
        QVERIFY(QFileInfo(path).exists() && !QFileInfo(path).isFile());
    // No half-written or temporary file is left behind.
    QStringList expectedFiles{u"doc.txt"_s, u"other.txt"_s};
    if (prepare == Prepare::InvalidBytes)
        expectedFiles.prepend(u"bad.txt"_s);
    QCOMPARE(QDir(f.dir.path()).entryList(QDir::Files | QDir::Hidden, QDir::Name), expectedFiles);
}

void TstFileCommands::unencodableCharacterOffersUtf8_data()
{
    QTest::addColumn<int>("code");
    QTest::addColumn<QString>("target"); // Save As name, "" for Save to doc.txt
    QTest::addColumn<int>("answer");
    QTest::addColumn<bool>("saved");

    QTest::newRow("Save As, No") << 3 << u"new.txt"_s << mb::IDNO << false;
    QTest::newRow("Save As, Yes") << 3 << u"new.txt"_s << mb::IDYES << true;
    QTest::newRow("Save over a code page 932 file, No") << 2 << QString() << mb::IDNO << false;
    QTest::newRow("Save over a code page 932 file, Yes") << 2 << QString() << mb::IDYES << true;
    QTest::newRow("Yes, but the folder is missing")
        << 3 << u"missing/new.txt"_s << mb::IDYES << false;
}

void TstFileCommands::unencodableCharacterOffersUtf8()
{
    QFETCH(int, code);
    QFETCH(QString, target);
    QFETCH(int, answer);
    QFETCH(bool, saved);

    Fixture f(Setup::File);
    // Hangul is not in code page 932; the first such character is on line 3.
    WindowAccess::text(f.w).SetSelText(u"ok\n한국"_s);
    const QString path = target.isEmpty() ? f.doc : f.path(target);
    f.prompts.fileAnswers.push_back(path);
    f.prompts.msgBoxAnswers.push_back(answer);
    const QString textBefore = WindowAccess::text(f.w).Text();
    f.run(static_cast<qint16>(code));

    const auto shown = messages(f.prompts);
    QVERIFY(!shown.isEmpty());
    const QString offer = shown.constFirst().prompt;
    QVERIFY2(offer.contains(path), qPrintable(offer));
    QVERIFY2(offer.contains(u"「한」"_s) && offer.contains(u"3行目の「한」"_s), qPrintable(offer));
    QVERIFY2(offer.contains(u"UTF-8"_s), qPrintable(offer));
    QCOMPARE(shown.constFirst().style & 0xF, mb::YesNo);
    QCOMPARE(WindowAccess::text(f.w).Text(), textBefore);
    if (saved) {
        QCOMPARE(shown.size(), 1);
        QCOMPARE(WindowAccess::fileName(f.w), path);
        QCOMPARE(WindowAccess::text(f.w).format().encoding, codec::Encoding::Utf8);
        const QByteArray bytes = testsupport::readFile(path);
        QVERIFY(bytes.startsWith("\xE8\xBF\xBD")); // 追, the first typed character
        QVERIFY(bytes.contains("ok\r\n\xED\x95\x9C\xEA\xB5\xAD"
                               "\xE5\x85\x83")); // 한국元
        QCOMPARE(decodedFile(path), textBefore);
        QVERIFY(!canUndo(f.w));
    } else {
        // No, or Yes and a failed write (then shown as a second message): nothing changed.
        QCOMPARE(shown.size(), answer == mb::IDYES ? 2 : 1);
        QCOMPARE(WindowAccess::fileName(f.w), f.doc);
        QCOMPARE(WindowAccess::text(f.w).format().encoding, codec::Encoding::Cp932);
        QCOMPARE(testsupport::readFile(f.doc), kDocBytes);
        QVERIFY(target.isEmpty() || !QFile::exists(path));
        QVERIFY(canUndo(f.w));
    }
}

void TstFileCommands::namedEncodingSavesAsItIs_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("name"); // as given to --encoding
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("typedBytes"); // 追記 in that encoding
    const QByteArray eucTyped("\xC4\xC9\xB5\xAD");
    const QByteArray sjisTyped("\x92\xC7\x8B\x4C");
    QTest::newRow("EUC-JP kanji that read as UTF-8")
        << QByteArray("\xC3\xA9\xC3\xA9\n") << u"euc-jp"_s << u"辿辿\n"_s << eucTyped;
    QTest::newRow("code page 932 that reads as UTF-8")
        << QByteArray("\xE7\xB5\xB5\r\n") << u"cp932"_s << u"邨ｵ\n"_s << sjisTyped;
    QTest::newRow("short EUC-JP line")
        << QByteArray("\xA4\xC8\xA4\xE8\xA4\xD5\xA4\xAF /\xCB\xAD\xCA\xA1/\n") << u"euc-jp"_s
        << u"とよふく /豊福/\n"_s << eucTyped;
}

// A file opened in the encoding the user names (mossline --encoding) is saved in it, as
// it is, though its bytes would open as another encoding: no question, no other bytes.
void TstFileCommands::namedEncodingSavesAsItIs()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, name);
    QFETCH(QString, text);
    QFETCH(QByteArray, typedBytes);
    QTemporaryDir dir;
    const QString doc = dir.filePath(u"named.txt"_s);
    QVERIFY(testsupport::writeFile(doc, bytes));
    ScriptedPrompts prompts;
    frmEdit w;
    const std::optional<codec::Encoding> enc = codec::encodingFromName(name);
    QVERIFY(enc);
    QVERIFY(w.OpenDocument(doc, enc));
    RichTextBox& box = WindowAccess::text(w);
    QCOMPARE(box.Text(), text);

    WindowAccess::fileCommand(w, 2);
    QCOMPARE(describeAll(prompts), QStringList());
    QCOMPARE(testsupport::readFile(doc), bytes);

    box.SetSelStart(0);
    box.SetSelText(u"追記"_s);
    WindowAccess::fileCommand(w, 2);
    QCOMPARE(describeAll(prompts), QStringList());
    QCOMPARE(testsupport::readFile(doc), typedBytes + bytes);
    QCOMPARE(box.format().encoding, *enc);
    QVERIFY(!box.Modified());
}

void TstFileCommands::relativePathsBecomeFull()
{
    Fixture f(Setup::Empty);
    const QString before = QDir::currentPath();
    QVERIFY(QDir::setCurrent(f.dir.path()));
    const bool opened = f.w.OpenDocument(u"other.txt"_s);
    QDir::setCurrent(before);
    QVERIFY(opened);
    QCOMPARE(WindowAccess::fileName(f.w), f.other);
    QCOMPARE(f.w.windowTitle(), captionFor(f.other));
}

// "link/../doc.txt" is the doc.txt beside the link's target, and the caption says so.
void TstFileCommands::pathsLeadWhereTheSystemResolves()
{
    Fixture f(Setup::Empty);
    const QString root = QFileInfo(f.dir.path()).canonicalFilePath();
    QVERIFY(testsupport::writeFile(root + u"/sub/doc.txt"_s, kOtherBytes));
    QVERIFY(QDir().mkpath(root + u"/sub/inner"_s));
    QVERIFY(QFile::link(root + u"/sub/inner"_s, root + u"/link"_s));

    QVERIFY(f.w.OpenDocument(root + u"/link/../doc.txt"_s));
    QCOMPARE(WindowAccess::text(f.w).Text(), kOtherText);
    QCOMPARE(WindowAccess::fileName(f.w), root + u"/sub/doc.txt"_s);
    QCOMPARE(f.w.windowTitle(), captionFor(root + u"/sub/doc.txt"_s));
    WindowAccess::text(f.w).SetSelText(kTyped);
    f.run(2);
    QCOMPARE(decodedFile(root + u"/sub/doc.txt"_s), kTyped + kOtherText);
    QCOMPARE(testsupport::readFile(f.doc), kDocBytes);
}

void TstFileCommands::anotherProgramsChangeIsAskedBeforeSave_data()
{
    QTest::addColumn<QString>("change"); // "none", "rewritten", "replaced", "removed"
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<bool>("saved");

    const QStringList overwrite{u"overwrite?"_s};
    QTest::newRow("unchanged: no question") << u"none"_s << 0 << QStringList{} << true;
    QTest::newRow("rewritten, No") << u"rewritten"_s << mb::IDNO << overwrite << false;
    QTest::newRow("rewritten, Yes") << u"rewritten"_s << mb::IDYES << overwrite << true;
    QTest::newRow("replaced, No") << u"replaced"_s << mb::IDNO << overwrite << false;
    QTest::newRow("removed, No") << u"removed"_s << mb::IDNO << QStringList{u"save removed?"_s}
                                 << false;
    QTest::newRow("removed, Yes") << u"removed"_s << mb::IDYES << QStringList{u"save removed?"_s}
                                  << true;
}

void TstFileCommands::anotherProgramsChangeIsAskedBeforeSave()
{
    QFETCH(QString, change);
    QFETCH(int, answer);
    QFETCH(QStringList, asked);
    QFETCH(bool, saved);

    Fixture f(Setup::File);
    const QByteArray theirs("their own line\r\n");
    if (change == u"rewritten") {
        QVERIFY(testsupport::writeFile(f.doc, theirs));
    } else if (change == u"replaced") {
        QVERIFY(testsupport::writeFile(f.path(u"theirs.txt"_s), theirs));
        QVERIFY(::rename(QFile::encodeName(f.path(u"theirs.txt"_s)).constData(),
                         QFile::encodeName(f.doc).constData()) == 0);
    } else if (change == u"removed") {
        QVERIFY(QFile::remove(f.doc));
    }
    if (answer)
        f.prompts.msgBoxAnswers.push_back(answer);
    const QString text = WindowAccess::text(f.w).Text();
    f.run(2);

    QCOMPARE(describeAll(f.prompts), asked);
    QCOMPARE(WindowAccess::text(f.w).Text(), text);
    QCOMPARE(WindowAccess::fileName(f.w), f.doc);
    QCOMPARE(WindowAccess::text(f.w).Modified(), !saved);
    QCOMPARE(canUndo(f.w), !saved);
    if (saved) {
        QCOMPARE(decodedFile(f.doc), text);
        // Saved: the next Save has nothing to ask.
        f.prompts.asked.clear();
        WindowAccess::text(f.w).SetSelText(kTyped);
        f.run(2);
        QCOMPARE(describeAll(f.prompts), QStringList{});
    } else {
        QCOMPARE(QFile::exists(f.doc), change != u"removed");
        if (change != u"removed")
            QCOMPARE(testsupport::readFile(f.doc), theirs);
    }
}

void TstFileCommands::changeOnDiskIsSeenOnActivation_data()
{
    QTest::addColumn<bool>("edited"); // unsaved changes when the file changes
    QTest::addColumn<bool>("changed");
    QTest::addColumn<int>("answer");
    QTest::addColumn<QStringList>("asked");
    QTest::addColumn<bool>("reloaded");

    const QStringList reload{u"reload?"_s};
    QTest::newRow("unchanged") << false << false << 0 << QStringList{} << false;
    QTest::newRow("no unsaved changes: reloaded") << false << true << 0 << QStringList{} << true;
    QTest::newRow("unsaved changes, Yes") << true << true << mb::IDYES << reload << true;
    QTest::newRow("unsaved changes, No") << true << true << mb::IDNO << reload << false;
}

// A real window, activated after another program rewrote its file.
void TstFileCommands::changeOnDiskIsSeenOnActivation()
{
    QFETCH(bool, edited);
    QFETCH(bool, changed);
    QFETCH(int, answer);
    QFETCH(QStringList, asked);
    QFETCH(bool, reloaded);

    Fixture f(Setup::File);
    if (!edited)
        WindowAccess::text(f.w).widget()->buffer().setUnmodified();
    const QString text = WindowAccess::text(f.w).Text();
    if (answer)
        f.prompts.msgBoxAnswers.push_back(answer);
    if (changed)
        QVERIFY(testsupport::writeFile(f.doc, kOtherBytes));
    // No window manager under Xvfb activates a window: it is activated by hand, again if
    // another test's window on the same display took the focus first.
    f.w.show();
    QVERIFY(QTest::qWaitForWindowExposed(&f.w));
    for (int tries = 0; tries < 10 && !f.w.isActiveWindow(); ++tries) {
        f.w.activateWindow();
        (void)QTest::qWaitForWindowActive(&f.w, 1000);
    }
    QVERIFY(f.w.isActiveWindow() || !f.prompts.asked.isEmpty());
    // The check runs just after the activation.
    QTRY_COMPARE(describeAll(f.prompts), asked);
    QTRY_COMPARE(WindowAccess::text(f.w).Text(), reloaded ? kOtherText : text);
    // A change is dealt with once: the next activation has nothing to ask or load.
    f.prompts.asked.clear();
    WindowAccess::checkFileOnDisk(f.w);
    QCOMPARE(describeAll(f.prompts), QStringList{});

    QCOMPARE(WindowAccess::fileName(f.w), f.doc);
    QCOMPARE(WindowAccess::text(f.w).Text(), reloaded ? kOtherText : text);
    QCOMPARE(WindowAccess::text(f.w).Modified(), edited && !reloaded);
    if (reloaded)
        QVERIFY(!canUndo(f.w));
    // After No the file is still another program's: Save asks before overwriting it.
    if (edited && !reloaded) {
        f.run(2);
        QCOMPARE(describeAll(f.prompts), QStringList{u"overwrite?"_s});
        QCOMPARE(testsupport::readFile(f.doc), kOtherBytes);
    }
}

void TstFileCommands::questionsWhoseYesDiscardsDefaultToNo_data()
{
    QTest::addColumn<QString>("question"); // "reload?" (on activation) or "overwrite?" (Save)
    QTest::addColumn<bool>("real");        // the toolkit's box, answered by Enter
    for (const QString& question : {u"reload?"_s, u"overwrite?"_s}) {
        QTest::addRow("%s scripted", qPrintable(question)) << question << false;
        QTest::addRow("%s real, Enter", qPrintable(question)) << question << true;
    }
}

// Unsaved edits and another program's change on disk: Yes to either question throws one
// of them away, so Enter answers No and both are kept.
void TstFileCommands::questionsWhoseYesDiscardsDefaultToNo()
{
    QFETCH(QString, question);
    QFETCH(bool, real);
    Fixture f(Setup::File);
    const QString text = WindowAccess::text(f.w).Text();
    QVERIFY(testsupport::writeFile(f.doc, kOtherBytes));
    QString shown;
    if (real) {
        Prompts::install(nullptr);
        whenShown<QMessageBox>([&shown](QMessageBox* box) {
            // As the box shows it: without the joiners that keep words on one line.
            shown = box->text().remove(QChar(0x2060));
            QTest::keyClick(box, Qt::Key_Return);
        });
    } else {
        f.prompts.msgBoxAnswers.push_back(mb::IDNO);
    }
    if (question == u"reload?")
        WindowAccess::checkFileOnDisk(f.w);
    else
        f.run(2);

    if (real) {
        QVERIFY2(
            shown.contains(question == u"reload?" ? u"読み込み直しますか"_s : u"上書きしますか"_s),
            qPrintable(shown));
    } else {
        QCOMPARE(describeAll(f.prompts), QStringList{question});
        QCOMPARE(f.prompts.asked.constFirst().style & mb::DefaultButton2, mb::DefaultButton2);
    }
    QCOMPARE(WindowAccess::text(f.w).Text(), text);
    QVERIFY(WindowAccess::text(f.w).Modified());
    QCOMPARE(testsupport::readFile(f.doc), kOtherBytes);
}

// The toolkit's own dialogs, driven as a user would: Open a file, then Save As under a
// name that exists (the dialog asks; No), then under a new name, with the Open's
// cdlOFNFileMustExist still in the dialog object.
void TstFileCommands::realFileDialogs()
{
    QTemporaryDir dir;
    const QString doc = dir.filePath(u"doc.txt"_s);
    const QString other = dir.filePath(u"other.txt"_s);
    const QString fresh = dir.filePath(u"新しい名前.txt"_s);
    QVERIFY(testsupport::writeFile(doc, kDocBytes));
    QVERIFY(testsupport::writeFile(other, kOtherBytes));
    frmEdit w;
    WindowAccess::refreshCaption(w);
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    // The user goes to the folder and types the file's name.
    const auto type = [](QFileDialog* dlg, const QString& path) {
        if (dlg->directory() != QDir(QFileInfo(path).absolutePath()))
            dlg->setDirectory(QFileInfo(path).absolutePath());
        auto* edit = dlg->findChild<QLineEdit*>(u"fileNameEdit"_s);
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
        dlg->findChild<QDialogButtonBox*>(u"buttonBox"_s)->button(which)->click();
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
    w.mnu(u"mnuOpen"_s)->trigger();
    QCOMPARE(WindowAccess::fileName(w), doc);
    QCOMPARE(openFilters,
             (QStringList{u"ﾃｷｽﾄﾌｧｲﾙ (*.txt)"_s, u"ﾃｷｽﾄﾌｧｲﾙ (*.txt)"_s, u"すべてのﾌｧｲﾙ (*.*)"_s}));
    WindowAccess::text(w).SetSelText(kTyped);
    const QString text = WindowAccess::text(w).Text();

    QString question;
    bool stillOpenAfterNo = false;
    QString proposedFolder, proposedName;
    whenShown<QFileDialog>([&](QFileDialog* dlg) {
        // Save As starts on the document's own name, in its folder.
        proposedFolder = dlg->directory().absolutePath();
        proposedName = dlg->findChild<QLineEdit*>(u"fileNameEdit"_s)->text();
        type(dlg, other);
        whenShown<QMessageBox>([&](QMessageBox* box) {
            question = box->text();
            box->button(QMessageBox::No)->click();
        });
        press(dlg, QDialogButtonBox::Save, false);
        stillOpenAfterNo = dlg->isVisible();
        type(dlg, fresh);
        press(dlg, QDialogButtonBox::Save);
    });
    w.mnu(u"mnuSaveAs"_s)->trigger();

    QCOMPARE(proposedFolder, QFileInfo(doc).absolutePath());
    QCOMPARE(proposedName, u"doc.txt"_s);
    QVERIFY2(question.contains(u"other.txt"_s), qPrintable(question));
    QVERIFY(stillOpenAfterNo);
    QCOMPARE(WindowAccess::dialog(w).Flags, 0x201000);
    QCOMPARE(testsupport::readFile(other), kOtherBytes);
    QCOMPARE(WindowAccess::fileName(w), fresh);
    QCOMPARE(w.windowTitle(), captionFor(fresh));
    QCOMPARE(decodedFile(fresh), text);
    QCOMPARE(testsupport::readFile(doc), kDocBytes);
}

// The file dialog's list in detail names a folder's type in Japanese, as the rest of the
// dialog.
void TstFileCommands::fileDialogNamesFoldersInJapanese()
{
    QTemporaryDir dir;
    QVERIFY(QDir(dir.path()).mkdir(u"下書き"_s));
    QString type;
    whenShown<QFileDialog>([&](QFileDialog* dlg) {
        dlg->setViewMode(QFileDialog::Detail);
        if (auto* files = dlg->findChild<QFileSystemModel*>()) {
            const QModelIndex folder = files->index(dir.filePath(u"下書き"_s), 2);
            (void)QTest::qWaitFor([&] { return !files->data(folder).toString().isEmpty(); });
            type = files->data(folder).toString();
        }
        dlg->reject();
    });
    const FileDialogRequest request{{}, 0, false, false, dir.filePath(u"memo.txt"_s)};
    QVERIFY(QtPrompts().GetOpenFileName(request, nullptr).isEmpty());
    QCOMPARE(type, u"フォルダー"_s);
}

namespace {

// The title of the X window that says it belongs to owner and is none of this program's
// Qt windows (a platform's own dialog); "" while there is none.
QString titleOfForeignDialog(WId owner)
{
    QProcess tree;
    tree.start(u"xwininfo"_s, {u"-root"_s, u"-children"_s});
    if (!tree.waitForFinished(10000))
        return {};
    const QString children = QString::fromLatin1(tree.readAllStandardOutput());
    const QString ownerId = u"0x"_s + QString::number(owner, 16);
    static const QRegularExpression window(u"^\\s+(0x[0-9a-f]+) "_s,
                                           QRegularExpression::MultilineOption);
    for (auto it = window.globalMatch(children); it.hasNext();) {
        const QString id = it.next().captured(1);
        QProcess props;
        props.start(u"xprop"_s, {u"-id"_s, id, u"WM_TRANSIENT_FOR"_s, u"_NET_WM_NAME"_s});
        if (!props.waitForFinished(10000))
            continue;
        const QString out = QString::fromUtf8(props.readAllStandardOutput());
        if (!out.contains(u"WM_TRANSIENT_FOR(WINDOW): window id # "_s + ownerId + u'\n'))
            continue;
        const QRegularExpressionMatch name =
            QRegularExpression(u"_NET_WM_NAME\\(UTF8_STRING\\) = \"(.*)\""_s).match(out);
        return name.hasMatch() ? name.captured(1) : QString();
    }
    return {};
}

} // namespace

void TstFileCommands::fileDialogsHaveTheirTitleOverTheWindow_data()
{
    QTest::addColumn<QString>("menu");
    QTest::addColumn<QString>("title");
    QTest::newRow("Open") << u"mnuOpen"_s << u"開く"_s;
    QTest::newRow("Save As") << u"mnuSaveAs"_s << u"名前を付けて保存"_s;
}

// Each file dialog opens over the window with its title, Qt's own dialog as a platform's:
// also run under the GTK platform theme (tst_filecommands_gtk), where the X window of
// GTK's dialog is looked at.
void TstFileCommands::fileDialogsHaveTheirTitleOverTheWindow()
{
    QFETCH(QString, menu);
    QFETCH(QString, title);
    const bool gtk = qEnvironmentVariable("QT_QPA_PLATFORMTHEME") == u"gtk3";
    frmEdit w;
    WindowAccess::refreshCaption(w);
    QVERIFY(QTest::qWaitForWindowExposed(&w));

    bool seen = false, native = false;
    QString shownTitle, platformTitle;
    const QWidget* parent = nullptr;
    QTimer poll;
    connect(&poll, &QTimer::timeout, [&] {
        for (QWidget* top : QApplication::topLevelWidgets()) {
            auto* dlg = qobject_cast<QFileDialog*>(top);
            if (!dlg || !dlg->isVisible())
                continue;
            poll.stop();
            seen = true;
            shownTitle = dlg->windowTitle();
            parent = dlg->parentWidget();
            native = !dlg->findChild<QLineEdit*>(u"fileNameEdit"_s);
            if (native)
                (void)QTest::qWaitFor([&] {
                    platformTitle = titleOfForeignDialog(w.winId());
                    return !platformTitle.isEmpty();
                });
            dlg->reject();
        }
    });
    poll.start(20);
    QTimer::singleShot(10000, &poll, &QTimer::stop);
    w.mnu(menu)->trigger();

    QVERIFY(seen);
    if (gtk && !native)
        QSKIP("no GTK platform theme here (package qt6-gtk-platformtheme)");
    QCOMPARE(parent, &w);
    QCOMPARE(shownTitle, title);
    if (native)
        QCOMPARE(platformTitle, title);
}

// Supplies main() with a QApplication, which the widgets and dialogs need. The moc file is
// included after it because the Q_OBJECT class is defined in a source file, not in a header.
QTEST_MAIN(TstFileCommands)
#include "tst_filecommands.moc"
