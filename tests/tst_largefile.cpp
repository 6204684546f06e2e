// Large files: loaded on a worker thread, and still edited, searched and saved exactly
// like small ones.
#include "Tmpfs.h"
#include "WindowAccess.h"
#include "app/frmEdit.h"
#include "buffer/BufferLoad.h"
#include "buffer/BufferSave.h"
#include "dialogs/Prompts.h"
#include "document/RichTextBox.h"
#include "platform/Fonts.h"
#include "recovery/Journal.h"
#include "testsupport.h"
#include "text/DocumentCodec.h"

#include <QClipboard>
#include <QPushButton>
#include <QStringEncoder>
#include <QTemporaryDir>
#include <QToolBar>
#include <QtTest>

#include <atomic>
#include <semaphore>
#include <thread>

using namespace Qt::StringLiterals;

namespace {

// Where a long line is worth editing: about where the buffer's pieces and the view's
// layouts cut it.
constexpr int kCut = 4096;

// A text area on screen, 600 x 400.
struct ShownBox {
    QWidget window;
    RichTextBox box{&window};
    ShownBox()
    {
        window.resize(600, 400);
        box.widget()->resize(600, 400);
        window.show();
    }
};

void tripleClick(TextView* area, QPoint at)
{
    QTest::mouseDClick(area->viewport(), Qt::LeftButton, {}, at);
    QTest::mousePress(area->viewport(), Qt::LeftButton, {}, at);
    QTest::mouseRelease(area->viewport(), Qt::LeftButton, {}, at);
}

// Lines of Japanese text, numbered, ending in CRLF: a little over 5 MB.
QByteArray largeCp932File(int lines = 120000)
{
    QStringEncoder enc("windows-31j");
    QByteArray out;
    out.reserve(lines * 48);
    for (int i = 0; i < lines; ++i)
        out += enc.encode(QStringLiteral("第%1行 日本語の文章と表示ソフト abc\\def\r\n").arg(i));
    return out;
}

// The large file, edited at its start, saving in the background over a small file.
struct SaveOverOldContent {
    QWidget parent;
    RichTextBox box{&parent};
    QTemporaryDir dir;
    const QString target = dir.filePath(QStringLiteral("target.txt"));
    const QByteArray old{"the old content\r\n"};
    std::optional<FileResult> r;

    explicit SaveOverOldContent(const QString& big)
    {
        if (box.LoadFile(big).ok()) {
            box.SetSelStart(0);
            box.SetSelText(u"変更"_s);
        }
        testsupport::writeFile(target, old);
    }
    // Whether the save is under way.
    bool start()
    {
        box.SaveFile(target, RichTextBox::rtfText, [this](const FileResult& done) { r = done; });
        return box.Modified() && box.saving();
    }
    // The save ended as stopped, and the file and its folder are as they were.
    bool stoppedAsItWas() const
    {
        return r && r->kind == FileResult::Kind::Cancelled &&
               testsupport::readFile(target) == old &&
               QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot) ==
                   QStringList{u"target.txt"_s};
    }
};

} // namespace

class TstLargeFile : public QObject {
    Q_OBJECT
    QTemporaryDir m_dir;
    QString m_big;
    QByteArray m_bytes;
    // A box that holds the large file as loaded: unchanged, nothing to undo, saved as it is.
    void savesAsTheFile(RichTextBox& box, const QString& copyName);

private slots:
    void initTestCase();
    void roundTripsByteForByte();
    void editsKeepLineEnds();
    void lineOperationsWorkInsideTheFile();
    void stopLeavesTheDocumentAsItWas_data();
    void stopLeavesTheDocumentAsItWas();
    void inputWaitsUntilTheLoadEnds();
    void firstPartIsShownWhileTheRestLoads();
    void firstPartGivesWayToTheDocument_data();
    void firstPartGivesWayToTheDocument();
    void journalKeepsToTheDocumentDuringTheLoad();
    void windowWaitsForTheLoad_data();
    void windowWaitsForTheLoad();
    void stoppedSaveLeavesTheFileAsItWas();
    void stopReachesTheWaitingWriter();
    void inputWaitsUntilTheSaveEnds();
    void closingWaitsForTheSave_data();
    void closingWaitsForTheSave();
    void openAfterYesWaitsForTheSave();
    void piecesMakeTheSavedText_data();
    void piecesMakeTheSavedText();
    void chunkBoundariesNeverCutACharacter_data();
    void chunkBoundariesNeverCutACharacter();
    void tooLargeIsRefusedBeforeReading();
    void longLineRoundTrips();
    void longLineTripleClick();
    void tripleClickTakesALineSeparatorAsACharacter();
    void longLineEditsAtItsCuts_data();
    void longLineEditsAtItsCuts();
    void backgroundSaveOnNearlyFullDisk();
};

namespace {

// A line of 50,000 characters between two short ones, with "NEEDLE" across the place
// where the long line is cut the first time (kCut).
struct LongLine {
    QString text;
    QByteArray bytes;
    int lineStart = 0; // offset of the long line in the text
    int needleAt = 0;  // offset of "NEEDLE" in the text
};

LongLine longLine()
{
    LongLine l;
    QString line;
    while (line.size() < 50000)
        line += u"日本語の長い行abc"_s;
    line.truncate(50000);
    line.replace(kCut - 3, 6, u"NEEDLE"_s);
    l.text = u"一行目\n"_s + line + u"\n最後の行\n"_s;
    l.lineStart = 4;
    l.needleAt = l.lineStart + kCut - 3;
    QStringEncoder enc("windows-31j");
    l.bytes = enc.encode(QString(l.text).replace(u"\n"_s, u"\r\n"_s));
    return l;
}

} // namespace

void TstLargeFile::initTestCase()
{
    fonts::installSubstitutions();
    m_bytes = largeCp932File();
    QVERIFY(m_bytes.size() > (4 << 20));
    m_big = m_dir.filePath(QStringLiteral("big.txt"));
    QVERIFY(testsupport::writeFile(m_big, m_bytes));
}

void TstLargeFile::roundTripsByteForByte()
{
    QWidget parent;
    RichTextBox box(&parent);
    const FileResult r = box.LoadFile(m_big);
    QVERIFY2(r.ok(), qPrintable(r.reason));
    QCOMPARE(box.widget()->buffer().lineCount(), 120001);
    const QString text = box.Text();
    QCOMPARE(text.count(u'\n'), 120000);
    QVERIFY(text.startsWith(u"第0行 日本語の文章と表示ソフト abc\\def\n第1行"_s));
    savesAsTheFile(box, QStringLiteral("copy.txt"));
}

void TstLargeFile::savesAsTheFile(RichTextBox& box, const QString& copyName)
{
    QVERIFY(!box.Modified());
    QCOMPARE(SendMessageA(box.hWnd(), EM_CANUNDO, 0, 0), 0);
    const QString copy = m_dir.filePath(copyName);
    QVERIFY(box.SaveFile(copy).ok());
    QCOMPARE(testsupport::readFile(copy), m_bytes);
}

void TstLargeFile::editsKeepLineEnds()
{
    QWidget parent;
    RichTextBox box(&parent);
    QVERIFY(box.LoadFile(m_big).ok());
    box.SetSelStart(0);
    box.SetSelLength(4); // "第0行 "
    box.SetSelText(u"先頭\n二行目 "_s);
    box.SetSelStart(int(box.Text().size()));
    box.SetSelText(u"末尾"_s);
    const QString copy = m_dir.filePath(QStringLiteral("edited.txt"));
    QVERIFY(box.SaveFile(copy).ok());
    QStringEncoder enc("windows-31j");
    const QByteArray expected =
        enc.encode(u"先頭\r\n二行目 "_s) + m_bytes.mid(6) + enc.encode(u"末尾"_s);
    QCOMPARE(testsupport::readFile(copy), expected);
}

void TstLargeFile::lineOperationsWorkInsideTheFile()
{
    ShownBox shown;
    RichTextBox& box = shown.box;
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    QVERIFY(box.LoadFile(m_big).ok());
    TextView* area = box.widget();
    area->setFocus();

    const QString line2 = u"第2行 日本語の文章と表示ソフト abc\\def"_s;
    const int line2Start = int(box.Text().indexOf(line2));
    area->setCaret(line2Start + 3);
    QTest::keyClick(area, Qt::Key_End);
    QCOMPARE(area->caret(), line2Start + int(line2.size()));
    QTest::keyClick(area, Qt::Key_Home);
    QCOMPARE(area->caret(), line2Start);

    // A triple click selects that one line and its line end.
    area->ensureCaretVisible();
    const QPoint at = area->caretRect().center() + QPoint(20, 0);
    tripleClick(area, at);
    QCOMPARE(box.SelText(), line2 + u'\n');

    // Typing, then one undo. (The cursor stands after the selected line end: go back.)
    QTest::keyClick(area, Qt::Key_Left);
    QTest::keyClick(area, Qt::Key_Home);
    QTest::keyClicks(area, u"xyz"_s);
    QCOMPARE(box.Text().mid(line2Start, 4), u"xyz第"_s);
    SendMessageA(box.hWnd(), EM_UNDO, 0, 0);
    QCOMPARE(box.Text().mid(line2Start, line2.size()), line2);

    // Shift+Enter starts a real new line.
    QTest::keyClick(area, Qt::Key_Return, Qt::ShiftModifier);
    QCOMPARE(box.Text().mid(line2Start, 1), u"\n"_s);
    QVERIFY(!box.textWithLineEnds().contains(QChar::LineSeparator));
}

namespace {

// A load through the window's form of LoadFile, and what it reported.
struct Load {
    bool done = false;
    FileResult result;
    void start(RichTextBox& box, const QString& path)
    {
        box.LoadFile(path, RichTextBox::rtfText, [this](const FileResult& r) {
            done = true;
            result = r;
        });
    }
};

} // namespace

void TstLargeFile::stopLeavesTheDocumentAsItWas_data()
{
    QTest::addColumn<bool>("byButton"); // else by Esc
    QTest::newRow("Esc") << false;
    QTest::newRow("中止") << true;
}

void TstLargeFile::stopLeavesTheDocumentAsItWas()
{
    QFETCH(bool, byButton);
    QWidget parent;
    RichTextBox box(&parent);
    box.SetText(u"前の文書"_s);
    box.SetSelStart(4);
    box.SetSelText(u"。"_s);
    Load load;
    load.start(box, m_big);
    QVERIFY(!load.done);
    QVERIFY(box.loading());
    if (byButton) {
        auto* stop = box.widget()->findChild<QPushButton*>(QStringLiteral("loadStop"));
        QVERIFY(stop);
        QCOMPARE(stop->text(), u"中止"_s);
        stop->click();
    } else {
        QTest::keyClick(box.widget(), Qt::Key_Escape);
    }
    QTRY_VERIFY(load.done);
    QCOMPARE(load.result.kind, FileResult::Kind::Cancelled);
    QVERIFY(!box.loading());
    QCOMPARE(box.Text(), u"前の文書。"_s);
    QCOMPARE(SendMessageA(box.hWnd(), EM_CANUNDO, 0, 0), 1);
    QVERIFY(box.Modified());
    QVERIFY(!box.widget()->findChild<QPushButton*>(QStringLiteral("loadStop")));
}

void TstLargeFile::inputWaitsUntilTheLoadEnds()
{
    // Keys typed during the load reach neither the old document nor the new one, so no
    // later save can mix them with a half-loaded text.
    QWidget parent;
    RichTextBox box(&parent);
    box.SetText(u"old"_s);
    Load load;
    load.start(box, m_big);
    QVERIFY(!load.done);
    QTest::keyClicks(box.widget(), u"typed"_s);
    QTest::keyClick(box.widget(), Qt::Key_Return);
    QTRY_VERIFY(load.done);
    QVERIFY(load.result.ok());
    QVERIFY(!box.Text().contains(u"typed"_s));
    QVERIFY(!box.Modified());
    const QString copy = m_dir.filePath(QStringLiteral("typed.txt"));
    QVERIFY(box.SaveFile(copy).ok());
    QCOMPARE(testsupport::readFile(copy), m_bytes);
}

namespace {

// Holds a background load's worker once its first part is on its way to the window, until
// let go; small pieces, so that the first part is a small share of the file.
struct HeldAfterFirstPart {
    std::counting_semaphore<> sent{0};
    std::counting_semaphore<> goOn{0};
    HeldAfterFirstPart()
    {
        richtextbox::testhooks::setLoadPieceBytes(64 << 10);
        richtextbox::testhooks::setFirstPartSent([this] {
            sent.release();
            goOn.acquire();
        });
    }
    ~HeldAfterFirstPart()
    {
        // A worker still held (a test that failed) ends its load.
        goOn.release(1000);
    }
    // Waits, with the window's events, until the worker is held; the part is then shown.
    bool waitUntilHeld()
    {
        for (int i = 0; i < 500; ++i) {
            if (sent.try_acquire()) {
                QCoreApplication::processEvents();
                return true;
            }
            QTest::qWait(10);
        }
        return false;
    }
    // Set back before the worker ends, while nothing else loads.
    static void unhook()
    {
        richtextbox::testhooks::setFirstPartSent({});
        richtextbox::testhooks::setLoadPieceBytes(0);
    }
};

// On screen, a document of its own lines, one edit made, scrolled from its start, and
// where the area stands in it.
struct ShownOldDocument : ShownBox {
    bool exposed = QTest::qWaitForWindowExposed(&window);
    QString before;
    TextView* area = box.widget();
    TextView::Place placeBefore;
    ShownOldDocument()
    {
        QString text;
        for (int i = 0; i < 300; ++i)
            text += u"前の文書の%1行目\n"_s.arg(i);
        box.SetText(text);
        box.SetSelStart(0);
        box.SetSelText(u"編集"_s);
        before = u"編集"_s + text;
        area->scrollByRows(100);
        area->setSelection(area->buffer().lineStart(120) + 2, area->buffer().lineStart(121));
        placeBefore = area->place();
    }
};

} // namespace

void TstLargeFile::firstPartIsShownWhileTheRestLoads()
{
    ShownOldDocument shown;
    QVERIFY(shown.exposed);
    RichTextBox& box = shown.box;
    TextView* area = shown.area;
    const QString& before = shown.before;
    const TextView::Place& placeBefore = shown.placeBefore;
    Load load;
    {
        HeldAfterFirstPart held;
        load.start(box, m_big);
        QVERIFY(held.waitUntilHeld());
        HeldAfterFirstPart::unhook();
        // The file's start is shown, read-only, while the document is still the one before.
        QVERIFY(!load.done);
        QVERIFY(box.loading());
        QVERIFY(area->isReadOnly());
        const qint64 partLines = area->buffer().lineCount();
        QVERIFY2(partLines > 200 && partLines < 120001, qPrintable(QString::number(partLines)));
        QVERIFY(area->buffer().text(0, 40).startsWith(u"第0行 日本語の文章と表示ソフト"_s));
        QCOMPARE(box.Text(), before);
        QVERIFY(box.Modified());
        QCOMPARE(box.selection().anchor, placeBefore.anchor);
        QCOMPARE(box.selection().caret, placeBefore.caret);
        // Typing reaches nothing; the part scrolls, and its caret moves.
        QTest::keyClicks(area, u"typed"_s);
        QCOMPARE(area->buffer().text(0, 5), u"第0行 日"_s);
        QVERIFY(area->scrollByRows(150));
        area->setCaret(area->buffer().lineStart(160) + 3);
        QCOMPARE(area->firstVisibleLine(), 150);
        held.goOn.release();
        QTRY_VERIFY(load.done);
    }
    QVERIFY2(load.result.ok(), qPrintable(load.result.reason));
    // The whole file, where the area stood in its first part.
    QCOMPARE(area->buffer().lineCount(), 120001);
    QCOMPARE(area->firstVisibleLine(), 150);
    QCOMPARE(area->caret(), area->buffer().lineStart(160) + 3);
    QVERIFY(!area->isReadOnly());
    savesAsTheFile(box, QStringLiteral("afterpart.txt"));
}

void TstLargeFile::firstPartGivesWayToTheDocument_data()
{
    QTest::addColumn<int>("how"); // 0 Esc, 1 中止, 2 bytes no longer code page 932 near the end
    QTest::addColumn<int>("kind");
    QTest::newRow("Esc") << 0 << int(FileResult::Kind::Cancelled);
    QTest::newRow("中止") << 1 << int(FileResult::Kind::Cancelled);
    QTest::newRow("bad bytes late") << 2 << int(FileResult::Kind::Undecodable);
}

void TstLargeFile::firstPartGivesWayToTheDocument()
{
    QFETCH(int, how);
    QFETCH(int, kind);
    QString path = m_big;
    QString reasonAsToday;
    if (how == 2) {
        path = m_dir.filePath(QStringLiteral("badend.txt"));
        QVERIFY(testsupport::writeFile(path, m_bytes + QByteArray("\x82\x20\r\n")));
        QWidget parent;
        RichTextBox now(&parent);
        const FileResult r = now.LoadFile(path, RichTextBox::rtfText, codec::Encoding::Cp932);
        QCOMPARE(int(r.kind), kind);
        reasonAsToday = r.reason;
    }
    ShownOldDocument shown;
    QVERIFY(shown.exposed);
    RichTextBox& box = shown.box;
    TextView* area = shown.area;
    QCOMPARE(shown.placeBefore.topLine, 100);
    Load load;
    {
        HeldAfterFirstPart held;
        box.LoadFile(
            path, RichTextBox::rtfText,
            [&](const FileResult& r) {
                load.done = true;
                load.result = r;
            },
            codec::Encoding::Cp932);
        QVERIFY(held.waitUntilHeld());
        HeldAfterFirstPart::unhook();
        QVERIFY(area->buffer().text(0, 3) == u"第0行"_s);
        area->scrollByRows(20);
        if (how == 0) {
            QTest::keyClick(area, Qt::Key_Escape);
        } else if (how == 1) {
            auto* stop = area->findChild<QPushButton*>(QStringLiteral("loadStop"));
            QVERIFY(stop);
            stop->click();
        }
        held.goOn.release();
        QTRY_VERIFY(load.done);
    }
    QCOMPARE(int(load.result.kind), kind);
    if (how == 2)
        QCOMPARE(load.result.reason, reasonAsToday);
    QVERIFY(!box.loading());
    // The document as it was, where it stood, with its changes and their undo.
    QCOMPARE(box.Text(), shown.before);
    QCOMPARE(area->buffer().text(), shown.before);
    QVERIFY(box.Modified());
    QCOMPARE(area->firstVisibleLine(), shown.placeBefore.topLine);
    QCOMPARE(area->anchor(), shown.placeBefore.anchor);
    QCOMPARE(area->caret(), shown.placeBefore.caret);
    QVERIFY(!area->isReadOnly());
    QCOMPARE(SendMessageA(box.hWnd(), EM_CANUNDO, 0, 0), 1);
    SendMessageA(box.hWnd(), EM_UNDO, 0, 0);
    QCOMPARE(box.Text(), shown.before.mid(2));
}

void TstLargeFile::journalKeepsToTheDocumentDuringTheLoad()
{
    // The record holds the document's edits and its caret: the file's first part, its
    // caret moved there, and the document coming back, write nothing to it.
    ShownOldDocument shown;
    QVERIFY(shown.exposed);
    QTemporaryDir records;
    recovery::Journal journal(shown.box, records.path(), {10, 30});
    journal.startUntitled();
    shown.box.SetSelStart(2);
    shown.box.SetSelText(u"済"_s);
    journal.sync();
    const QString path = journal.recordPath();
    QVERIFY(!path.isEmpty());
    const QByteArray written = testsupport::readFile(path);
    QVERIFY(!written.isEmpty());
    Load load;
    {
        HeldAfterFirstPart held;
        load.start(shown.box, m_big);
        QVERIFY(held.waitUntilHeld());
        HeldAfterFirstPart::unhook();
        shown.area->setCaret(shown.area->buffer().lineStart(50));
        QTest::qWait(100);
        journal.sync();
        QCOMPARE(testsupport::readFile(path), written);
        QTest::keyClick(shown.area, Qt::Key_Escape);
        held.goOn.release();
        QTRY_VERIFY(load.done);
    }
    QCOMPARE(load.result.kind, FileResult::Kind::Cancelled);
    QTest::qWait(100);
    journal.sync();
    QCOMPARE(testsupport::readFile(path), written);
}

void TstLargeFile::windowWaitsForTheLoad_data()
{
    QTest::addColumn<bool>("modified"); // the text before the load has unsaved changes
    QTest::addColumn<int>("answer");    // to the question about them, when asked
    QTest::addColumn<bool>("closes");
    QTest::newRow("unchanged text: closes once stopped") << false << int(mb::IDCANCEL) << true;
    QTest::newRow("changed text, Cancel: stays open") << true << int(mb::IDCANCEL) << false;
    QTest::newRow("changed text, No: closes") << true << int(mb::IDNO) << true;
}

void TstLargeFile::windowWaitsForTheLoad()
{
    // Closing during a load stops it and then asks as closing always does.
    QFETCH(bool, modified);
    QFETCH(int, answer);
    QFETCH(bool, closes);
    ScriptedPrompts prompts;
    frmEdit window;
    window.Form_Load();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    RichTextBox& box = WindowAccess::text(window);
    if (modified)
        box.SetSelText(u"書きかけ"_s);
    // Answered when the text is changed (the first question comes after the load).
    prompts.msgBoxAnswers.push_back(mb::IDNO);
    prompts.msgBoxAnswers.push_back(answer);
    QVERIFY(!window.OpenDocument(m_big));
    QVERIFY(box.loading());
    // Meanwhile the window's commands are off.
    QVERIFY(!window.mnu(QStringLiteral("mnuSave"))->isEnabled());
    QVERIFY(!WindowAccess::toolbar(window)->isEnabled());
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    QTRY_VERIFY(!box.loading());
    QTRY_COMPARE(window.isVisible(), !closes);
    QCOMPARE(box.Text(), modified ? u"書きかけ"_s : QString());
    QCOMPARE(WindowAccess::fileName(window), QString());
    if (!closes) {
        QVERIFY(window.mnu(QStringLiteral("mnuSave"))->isEnabled());
        QVERIFY(WindowAccess::toolbar(window)->isEnabled());
    }
}

void TstLargeFile::stoppedSaveLeavesTheFileAsItWas()
{
    SaveOverOldContent f(m_big);
    RichTextBox& box = f.box;
    QVERIFY(f.start());
    QVERIFY(!f.r);
    QVERIFY(box.widget()->isReadOnly());
    QTest::keyClick(box.widget(), Qt::Key_Escape);
    QTRY_VERIFY(f.r.has_value());
    QVERIFY(!box.saving());
    QVERIFY(f.stoppedAsItWas());
    QVERIFY(box.Modified());
    QVERIFY(!box.widget()->isReadOnly());
    // Saved again, it is all there.
    f.r.reset();
    QVERIFY(f.start());
    QTRY_VERIFY(f.r.has_value());
    QVERIFY(f.r->ok());
    QStringEncoder enc("windows-31j");
    QCOMPARE(testsupport::readFile(f.target), enc.encode(u"変更"_s) + m_bytes);
    QVERIFY(!box.Modified());
}

// A stop that comes while the writer, finding nothing to take, is between its check and
// its wait: one stop ends the save, and the writer's thread with it.
void TstLargeFile::stopReachesTheWaitingWriter()
{
    std::binary_semaphore waits(0), finished(0);
    std::atomic<bool> first{true};
    buffersave::testhooks::setWriterStep([&](buffersave::testhooks::WriterStep step) {
        if (step == buffersave::testhooks::WriterStep::Finished) {
            finished.release();
        } else if (first.exchange(false)) {
            waits.release();
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
        }
    });
    // The second piece is held back, so that the writer, done with the first, waits for it
    // however fast the encoders are beside the disk.
    buffersave::testhooks::setEncoderStep([](qsizetype index) {
        if (index == 1)
            std::this_thread::sleep_for(std::chrono::milliseconds(500));
    });
    // Let go of after the box, which waits for the writer.
    const auto unhook = qScopeGuard([] {
        buffersave::testhooks::setWriterStep({});
        buffersave::testhooks::setEncoderStep({});
    });
    SaveOverOldContent f(m_big);
    QVERIFY(f.start());
    QVERIFY(waits.try_acquire_for(std::chrono::seconds(10)));
    f.box.stopSaving();
    QVERIFY2(finished.try_acquire_for(std::chrono::seconds(5)), "the writer missed the stop");
    QTRY_VERIFY(f.r.has_value());
    QVERIFY(f.stoppedAsItWas());
}

void TstLargeFile::inputWaitsUntilTheSaveEnds()
{
    // Keys typed while the text is written do not reach it: the file holds the text as it
    // was when Save began.
    QWidget parent;
    RichTextBox box(&parent);
    QVERIFY(box.LoadFile(m_big).ok());
    const QString copy = m_dir.filePath(QStringLiteral("typed-while-saving.txt"));
    std::optional<FileResult> r;
    box.SaveFile(copy, RichTextBox::rtfText, [&](const FileResult& done) { r = done; });
    QVERIFY(box.saving());
    QTest::keyClicks(box.widget(), u"typed"_s);
    QTRY_VERIFY(r.has_value());
    QVERIFY(r->ok());
    QCOMPARE(testsupport::readFile(copy), m_bytes);
    QVERIFY(!box.Text().contains(u"typed"_s));
    QVERIFY(!box.Modified());
    QVERIFY(!box.widget()->isReadOnly());
}

void TstLargeFile::closingWaitsForTheSave_data()
{
    QTest::addColumn<bool>("byYes"); // the save starts from Yes to the question on closing
    QTest::newRow("closed during Save") << false;
    QTest::newRow("Yes to saving on close") << true;
}

void TstLargeFile::closingWaitsForTheSave()
{
    // Closing during a save lets it end, the file complete, and then closes: the text is
    // saved, so nothing more is asked.
    QFETCH(bool, byYes);
    ScriptedPrompts prompts;
    frmEdit window;
    window.Form_Load();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QString file = m_dir.filePath(QStringLiteral("closing.txt"));
    QVERIFY(testsupport::writeFile(file, m_bytes));
    QVERIFY(window.OpenDocument(file) || WindowAccess::text(window).loading());
    RichTextBox& box = WindowAccess::text(window);
    QTRY_VERIFY(!box.loading());
    box.SetSelStart(0);
    box.SetSelText(u"追記"_s);
    if (byYes) {
        prompts.msgBoxAnswers.push_back(mb::IDYES);
        QVERIFY(!window.close());
    } else {
        WindowAccess::fileCommand(window, 2);
    }
    QVERIFY(box.saving());
    QVERIFY(!window.mnu(QStringLiteral("mnuOpen"))->isEnabled());
    QVERIFY(!WindowAccess::toolbar(window)->isEnabled());
    QVERIFY(!window.close());
    QVERIFY(window.isVisible());
    QTRY_VERIFY(!window.isVisible());
    QVERIFY(!box.saving());
    QVERIFY(prompts.msgBoxAnswers.empty());
    QStringEncoder enc("windows-31j");
    QCOMPARE(testsupport::readFile(file), enc.encode(u"追記"_s) + m_bytes);
}

void TstLargeFile::openAfterYesWaitsForTheSave()
{
    // Yes to saving the changes before Open: the save runs in the background, and the
    // other file opens once it has ended well.
    ScriptedPrompts prompts;
    frmEdit window;
    window.Form_Load();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    RichTextBox& box = WindowAccess::text(window);
    const QString file = m_dir.filePath(QStringLiteral("before-open.txt"));
    QVERIFY(testsupport::writeFile(file, m_bytes));
    QVERIFY(window.OpenDocument(file) || box.loading());
    QTRY_VERIFY(!box.loading());
    box.SetSelStart(0);
    box.SetSelText(u"追記"_s);
    const QString other = m_dir.filePath(QStringLiteral("small-other.txt"));
    QVERIFY(testsupport::writeFile(other, "other\r\n"));
    prompts.msgBoxAnswers.push_back(mb::IDYES);
    QVERIFY(!window.OpenDocument(other));
    QVERIFY(box.saving());
    QCOMPARE(WindowAccess::fileName(window), file);
    // Meanwhile no command runs: New is off too.
    QVERIFY(!window.mnu(QStringLiteral("mnuNew"))->isEnabled());
    QTRY_COMPARE(WindowAccess::fileName(window), other);
    QVERIFY(!box.saving());
    QCOMPARE(box.Text(), u"other\n"_s);
    QVERIFY(window.mnu(QStringLiteral("mnuNew"))->isEnabled());
    QStringEncoder enc("windows-31j");
    QCOMPARE(testsupport::readFile(file), enc.encode(u"追記"_s) + m_bytes);
}

void TstLargeFile::piecesMakeTheSavedText_data()
{
    QTest::addColumn<QString>("file");
    QTest::addColumn<int>("size");
    const LongLine l = longLine();
    const QString longFile = m_dir.filePath(QStringLiteral("pieces-long.txt"));
    QVERIFY(testsupport::writeFile(longFile, l.bytes));
    // Many lines, with other ends and a U+2028 of the file's own.
    QByteArray mixed = "\xEF\xBB\xBF";
    for (int i = 0; i < 5000; ++i)
        mixed += QByteArray::number(i) + (i % 3 ? "\r\n" : i % 7 ? "\n" : "\xE2\x80\xA8x\r");
    const QString mixedFile = m_dir.filePath(QStringLiteral("pieces-mixed.txt"));
    QVERIFY(testsupport::writeFile(mixedFile, mixed));
    for (const int size : {1, 100, 5000, 1 << 20}) {
        QTest::addRow("long line, %d", size) << longFile << size;
        QTest::addRow("mixed ends, %d", size) << mixedFile << size;
    }
}

// Put together, the pieces a save takes are the text as the file holds it; each but the
// last holds at least the size asked for.
void TstLargeFile::piecesMakeTheSavedText()
{
    QFETCH(QString, file);
    QFETCH(int, size);
    QWidget parent;
    RichTextBox box(&parent);
    QVERIFY(box.LoadFile(file).ok());
    const textbuf::Snapshot snapshot = box.widget()->buffer().snapshot();
    QString all;
    qsizetype shortOnes = 0;
    const qsizetype count = snapshot.pieceCount(size);
    for (qsizetype i = 0; i < count; ++i) {
        const QString piece = snapshot.savePiece(i, size).text;
        shortOnes += piece.size() < size ? 1 : 0;
        all += piece;
    }
    QVERIFY(shortOnes <= 1);
    QCOMPARE(all, box.textWithLineEnds());
}

void TstLargeFile::chunkBoundariesNeverCutACharacter_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<int>("encoding");
    constexpr qsizetype chunk = 4 << 20;
    // Multi-byte characters with no byte below 0x40 for a long stretch around every
    // place the decoder might cut.
    QByteArray sjis;
    while (sjis.size() < chunk + 300000)
        sjis += "\x95\x5C\x83\x5C\xB1"; // 表ソｱ
    QTest::newRow("code page 932") << sjis << int(codec::Encoding::Cp932);
    QByteArray utf8;
    while (utf8.size() < chunk + 300000)
        utf8 += "\xF0\x9F\x98\x80\xE6\x97\xA5"; // 😀日
    QTest::newRow("UTF-8") << utf8 << int(codec::Encoding::Utf8);
    QByteArray feff;
    while (feff.size() < chunk + 300000)
        feff += "\n\xEF\xBB\xBF"; // U+FEFF after each line end, so at the start of chunks
    QTest::newRow("UTF-8 with U+FEFF in the text") << feff << int(codec::Encoding::Utf8);
    QByteArray utf16("\xFF\xFE");
    while (utf16.size() < chunk + 300000)
        utf16 += QByteArray("\x3D\xD8\x00\xDE\xE5\x65", 6); // 😀日
    QTest::newRow("UTF-16LE surrogates") << utf16 << int(codec::Encoding::Utf16LE);
}

void TstLargeFile::chunkBoundariesNeverCutACharacter()
{
    QFETCH(QByteArray, bytes);
    QFETCH(int, encoding);
    QString reason;
    const std::optional<codec::Decoded> doc = codec::decode(bytes, &reason);
    QVERIFY2(doc, qPrintable(reason));
    QCOMPARE(int(doc->format.encoding), encoding);
    QVERIFY(!doc->text.contains(QChar::ReplacementCharacter));
    const std::optional<QByteArray> back =
        codec::encode(doc->text, doc->format.encoding, doc->format.bom);
    QVERIFY(back);
    QVERIFY(*back == bytes);
}

void TstLargeFile::tooLargeIsRefusedBeforeReading()
{
    // A file far larger than the memory there is: refused by its size, with the memory it
    // would need and the memory there is named.
    const FileResult r = bufferload::checkFits(qint64(1) << 45);
    QCOMPARE(r.kind, FileResult::Kind::TooLarge);
    QVERIFY2(r.reason.contains(u"メモリ"_s) && r.reason.contains(u"MB"_s), qPrintable(r.reason));
    QVERIFY(bufferload::checkFits(m_bytes.size()).ok());
    QVERIFY(bufferload::checkFits(m_bytes.size(), codec::Encoding::Cp932).ok());
    const FileResult known = bufferload::checkFits(qint64(1) << 45, codec::Encoding::Utf8);
    QCOMPARE(known.kind, FileResult::Kind::TooLarge);
}

void TstLargeFile::longLineRoundTrips()
{
    const LongLine l = longLine();
    const QString file = m_dir.filePath(QStringLiteral("long.txt"));
    QVERIFY(testsupport::writeFile(file, l.bytes));
    QWidget parent;
    RichTextBox box(&parent);
    QVERIFY(box.LoadFile(file).ok());
    QCOMPARE(box.Text(), l.text);

    box.SetSelStart(0);
    box.SetSelLength(int(box.Text().size()));
    QCOMPARE(box.SelLength(), int(l.text.size()));
    QCOMPARE(box.SelText(), l.text);
    QGuiApplication::clipboard()->clear();
    box.widget()->copy();
    QCOMPARE(QGuiApplication::clipboard()->text(), l.text);

    box.SetSelStart(0);
    QCOMPARE(box.Find(u"needle"_s), l.needleAt);
    QCOMPARE(box.SelText(), u"NEEDLE"_s);
    QCOMPARE(box.SelLength(), 6);
    box.SetSelStart(l.needleAt + 2);
    box.SetSelLength(3);
    QCOMPARE(box.SelText(), u"EDL"_s);

    const QString copy = m_dir.filePath(QStringLiteral("long-copy.txt"));
    QVERIFY(box.SaveFile(copy).ok());
    QCOMPARE(testsupport::readFile(copy), l.bytes);
}

void TstLargeFile::longLineTripleClick()
{
    const LongLine l = longLine();
    const QString file = m_dir.filePath(QStringLiteral("long-click.txt"));
    QVERIFY(testsupport::writeFile(file, l.bytes));
    ShownBox shown;
    RichTextBox& box = shown.box;
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    QVERIFY(box.LoadFile(file).ok());
    TextView* area = box.widget();
    // Somewhere past the long line's second cut.
    box.SetSelStart(l.lineStart + 2 * kCut + 100);
    area->ensureCaretVisible();
    const QPoint at = area->caretRect().center();
    tripleClick(area, at);
    const QString line = l.text.mid(l.lineStart, 50000);
    QCOMPARE(box.SelLength(), 50001);
    QVERIFY(box.SelText() == line + u'\n');

    // A short line is selected as usual, with its line end.
    box.SetSelStart(1);
    area->ensureCaretVisible();
    const QPoint first = area->caretRect().center();
    tripleClick(area, first);
    QCOMPARE(box.SelText(), u"一行目\n"_s);
}

void TstLargeFile::tripleClickTakesALineSeparatorAsACharacter()
{
    // In a file of many lines, the file's own U+2028 is a character of its line, not a
    // line end.
    QByteArray bytes = "\xE6\x97\xA5\nab\xE2\x80\xA8"
                       "cd\n";
    for (int i = 0; i < 5000; ++i)
        bytes += "x\n";
    const QString file = m_dir.filePath(QStringLiteral("separator.txt"));
    QVERIFY(testsupport::writeFile(file, bytes));
    ShownBox shown;
    RichTextBox& box = shown.box;
    QVERIFY(QTest::qWaitForWindowExposed(&shown.window));
    QVERIFY(box.LoadFile(file).ok());
    TextView* area = box.widget();
    box.SetSelStart(3);
    area->ensureCaretVisible();
    tripleClick(area, area->caretRect().center());
    QCOMPARE(box.SelText(), u"ab\u2028cd\n"_s);
}

void TstLargeFile::longLineEditsAtItsCuts_data()
{
    QTest::addColumn<int>("key"); // 0: type `typed` through SetSelText; < 0: see below
    QTest::addColumn<int>("modifiers");
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QString>("expected"); // what "NEEDLE", cut after "NEE", becomes
    const int none = Qt::NoModifier;
    QTest::newRow("Enter") << int(Qt::Key_Return) << none << QString() << u"NEE\nDLE"_s;
    QTest::newRow("Enter, Left, Enter")
        << -int(Qt::Key_Return) << none << QString() << u"NEE\n\nDLE"_s;
    QTest::newRow("Shift+Enter") << int(Qt::Key_Return) << int(Qt::ShiftModifier) << QString()
                                 << u"NEE\nDLE"_s;
    QTest::newRow("Backspace") << int(Qt::Key_Backspace) << none << QString() << u"NEDLE"_s;
    QTest::newRow("Delete") << int(Qt::Key_Delete) << none << QString() << u"NEELE"_s;
    QTest::newRow("typed") << int(Qt::Key_X) << none << QString() << u"NEExDLE"_s;
    QTest::newRow("pasted lines") << 0 << none << u"a\r\nb"_s << u"NEEa\nbDLE"_s;
}

void TstLargeFile::longLineEditsAtItsCuts()
{
    QFETCH(int, key);
    QFETCH(int, modifiers);
    QFETCH(QString, typed);
    QFETCH(QString, expected);
    const LongLine l = longLine();
    const QString file = m_dir.filePath(QStringLiteral("long-edit.txt"));
    QVERIFY(testsupport::writeFile(file, l.bytes));
    QWidget parent;
    RichTextBox box(&parent);
    QVERIFY(box.LoadFile(file).ok());
    TextView* area = box.widget();
    // The caret at the long line's first cut, after "NEE".
    box.SetSelStart(l.needleAt + 3);
    if (key < 0) {
        QTest::keyClick(area, Qt::Key(-key));
        QTest::keyClick(area, Qt::Key_Left);
        QTest::keyClick(area, Qt::Key(-key));
    } else if (key)
        QTest::keyClick(area, Qt::Key(key), Qt::KeyboardModifiers(modifiers));
    else
        box.SetSelText(typed);

    QString text = l.text;
    text.replace(l.needleAt, 6, expected);
    QCOMPARE(box.Text(), text);
    const QString saved = m_dir.filePath(QStringLiteral("long-saved.txt"));
    QVERIFY(box.SaveFile(saved).ok());
    QStringEncoder enc("windows-31j");
    QCOMPARE(testsupport::readFile(saved),
             QByteArray(enc.encode(QString(text).replace(u"\n"_s, u"\r\n"_s))));

    // Undo brings back the line as it was.
    while (SendMessageA(box.hWnd(), EM_CANUNDO, 0, 0) == 1)
        SendMessageA(box.hWnd(), EM_UNDO, 0, 0);
    QCOMPARE(box.Text(), l.text);
    QVERIFY(box.SaveFile(saved).ok());
    QCOMPARE(testsupport::readFile(saved), l.bytes);
}

// The large file saved in the background over itself on a disk with no room for a second
// copy: the new content cannot be finished beside it, so the file is rewritten in place,
// and holds exactly the edited text.
void TstLargeFile::backgroundSaveOnNearlyFullDisk()
{
    if (geteuid() != 0)
        QSKIP("Needs root to mount a tmpfs.");
    Tmpfs tmpfs("size=8m");
    if (!tmpfs.mounted())
        QSKIP("Cannot mount a tmpfs here, even as root.");
    const QString target = tmpfs.path() + u"/big.txt"_s;
    QVERIFY(testsupport::writeFile(target, m_bytes));
    QWidget parent;
    RichTextBox box(&parent);
    QVERIFY(box.LoadFile(target).ok());
    box.SetSelStart(0);
    box.SetSelText(u"変更"_s);
    std::optional<FileResult> r;
    box.SaveFile(target, RichTextBox::rtfText, [&](const FileResult& done) { r = done; });
    QVERIFY(box.saving());
    QTRY_VERIFY_WITH_TIMEOUT(r.has_value(), 60000);
    QVERIFY2(r->ok(), qPrintable(r->reason));
    QStringEncoder enc("windows-31j");
    const QByteArray wanted = enc.encode(u"変更"_s) + m_bytes;
    const QByteArray saved = testsupport::readFile(target);
    QCOMPARE(saved.size(), wanted.size());
    QVERIFY(saved == wanted);
    QCOMPARE(QDir(tmpfs.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
             QStringList{u"big.txt"_s});
}

QTEST_MAIN(TstLargeFile)
#include "tst_largefile.moc"
