// A save that rewrote a file in place killed on the way: the next start offers the old
// content back, and keeps both the copy and the file as they are until the user says.
#include "CutRewrite.h"
#include "WindowAccess.h"
#include "app/Startup.h"
#include "app/frmEdit.h"
#include "document/RichTextBox.h"
#include "recovery/Journal.h"
#include "recovery/RecordStore.h"
#include "testsupport.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

const QStringList kButtons = {u"元の内容を開く"_s, u"あとで決める"_s, u"控えを削除する"_s};
constexpr int kOpen = 0;
constexpr int kLater = 1;
constexpr int kDelete = 2;
constexpr int kClosed = -1;

const QByteArray kOld = QString(u"元の内容の一行目\n二行目\n"_s).repeated(4000).toUtf8();
const QByteArray kNew = QString(u"新しい内容\n"_s).repeated(5000).toUtf8();

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

QStringList hiddenIn(const QString& dir)
{
    return QDir(dir).entryList({u".mossline-*"_s}, QDir::Files | QDir::Hidden);
}

} // namespace

class TstInterruptedSave : public QObject {
    Q_OBJECT
private slots:
    void init();
    void offeredAtStart_data();
    void offeredAtStart();
    void wholeFileAsksNothing();
    void pipeInItsPlaceIsNotRead();

private:
    std::unique_ptr<QTemporaryDir> m_dir;
    QString m_path;
    QString m_notes;
    QByteArray m_half;
};

void TstInterruptedSave::init()
{
    m_dir = std::make_unique<QTemporaryDir>();
    qputenv("XDG_STATE_HOME", QFile::encodeName(m_dir->filePath(u"state"_s)));
    m_notes = recovery::defaultFolder();
    QVERIFY(recovery::prepareFolder(m_notes));
    m_path = m_dir->filePath(u"memo.txt"_s);
    QFile f(m_path);
    QVERIFY(f.open(QIODevice::WriteOnly) && f.write(kOld) == kOld.size());
    f.close();
    QCOMPARE(::link(QFile::encodeName(m_path).constData(),
                    QFile::encodeName(m_dir->filePath(u"other.txt"_s)).constData()),
             0);
    QVERIFY(killDuringRewrite(m_path, kNew, 30000, m_notes));
    m_half = bytesOf(m_path);
    QVERIFY(m_half != kOld && m_half != kNew);
    QCOMPARE(hiddenIn(m_dir->path()).size(), 1);
}

void TstInterruptedSave::offeredAtStart_data()
{
    QTest::addColumn<int>("answer");
    QTest::newRow("opened") << kOpen;
    QTest::newRow("later") << kLater;
    QTest::newRow("Esc") << kClosed;
    QTest::newRow("copy deleted") << kDelete;
}

void TstInterruptedSave::offeredAtStart()
{
    QFETCH(int, answer);
    const QString copy = m_dir->filePath(hiddenIn(m_dir->path()).value(0));
    {
        ScriptedPrompts prompts;
        prompts.chooseAnswers.push_back(answer);
        frmEdit w;
        startEditor(w, QString());
        QCOMPARE(prompts.asked.size(), 1);
        const ScriptedPrompts::Asked& asked = prompts.asked.front();
        QCOMPARE(asked.kind, ScriptedPrompts::Kind::Choose);
        QCOMPARE(asked.buttons, kButtons);
        // Enter opens the old content: the answer that throws nothing away.
        QCOMPARE(asked.style >> 8, kOpen);
        QVERIFY(asked.prompt.contains(m_path));
        QVERIFY(asked.prompt.contains(copy));
        // Whatever the answer, the file stays as the save left it until the user saves.
        QVERIFY(bytesOf(m_path) == m_half);
        RichTextBox& text = WindowAccess::text(w);
        if (answer == kOpen) {
            QCOMPARE(WindowAccess::fileName(w), m_path);
            QCOMPARE(text.Text(), QString::fromUtf8(kOld));
            QVERIFY(text.Modified());
            QVERIFY(!QFile::exists(copy));
            QCOMPARE(QDir(m_notes).entryList({u"*.rewrite"_s}, QDir::Files), QStringList());
            // The text is kept in a record of its own meanwhile.
            QVERIFY(QFile::exists(WindowAccess::journal(w).recordPath()));
            w.mnu(u"mnuSave"_s)->trigger();
            QVERIFY(bytesOf(m_path) == kOld);
            QVERIFY(bytesOf(m_dir->filePath(u"other.txt"_s)) == kOld);
            return;
        }
        QCOMPARE(text.Text(), QString());
        QCOMPARE(WindowAccess::fileName(w), QString());
    }
    QCOMPARE(QFile::exists(copy), answer != kDelete);
    QCOMPARE(QDir(m_notes).entryList({u"*.rewrite"_s}, QDir::Files).size(),
             answer == kDelete ? 0 : 1);
    // Kept: asked again at the next start.
    ScriptedPrompts prompts;
    frmEdit w;
    startEditor(w, QString());
    QCOMPARE(prompts.asked.size(), answer == kDelete ? 0 : 1);
    QVERIFY(bytesOf(m_path) == m_half);
}

// The file holds its old content again (another program put it back): nothing is lost,
// nothing asked, and the copy goes.
void TstInterruptedSave::wholeFileAsksNothing()
{
    QFile f(m_path);
    QVERIFY(f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(kOld) == kOld.size());
    f.close();
    ScriptedPrompts prompts;
    frmEdit w;
    startEditor(w, QString());
    QCOMPARE(prompts.asked.size(), 0);
    QCOMPARE(hiddenIn(m_dir->path()), QStringList());
    QCOMPARE(QDir(m_notes).entryList({u"*.rewrite"_s}, QDir::Files), QStringList());
}

// A pipe put where the file was is not waited for: the copy is offered as it is.
void TstInterruptedSave::pipeInItsPlaceIsNotRead()
{
    QVERIFY(QFile::remove(m_path));
    QCOMPARE(::mkfifo(QFile::encodeName(m_path).constData(), 0600), 0);
    ScriptedPrompts prompts;
    frmEdit w;
    startEditor(w, QString());
    QCOMPARE(prompts.asked.size(), 1);
    QCOMPARE(hiddenIn(m_dir->path()).size(), 1);
}

QTEST_MAIN(TstInterruptedSave)
#include "tst_interruptedsave.moc"
