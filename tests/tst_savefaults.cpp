// Saving on a hostile system: a disk that fills up in the middle of a write, writes the
// system cuts short, another program that shortens the file while the save checks it.
// Whatever happens, the file afterwards holds exactly the new content (the save says it
// succeeded) or exactly the old one (the save says why not), or the save names the copy
// that holds the old content.
//
// Cases on a small tmpfs need root; without it they are skipped (QSKIP) and say so.
#include "text/FileAccess.h"
#include "text/RewriteNote.h"

#include "CutRewrite.h"
#include "Tmpfs.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QtTest>

#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

QByteArray bytesOf(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

bool put(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly | QIODevice::Truncate) && f.write(bytes) == bytes.size();
}

QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

QByteArray randomBytes(QRandomGenerator& rng, qsizetype size)
{
    QByteArray out(size, Qt::Uninitialized);
    for (char& c : out)
        c = char(rng.bounded(256));
    return out;
}

// Text as a file in code page 932 has it: kana and kanji of two bytes, some ASCII, line
// breaks.
QByteArray cp932Text(qsizetype size, int seed)
{
    QByteArray out;
    out.reserve(size);
    for (qsizetype i = 0; out.size() < size; ++i) {
        if (i % 40 == 39)
            out += "\r\n";
        else if (i % 7 == 0)
            out += char('a' + (i + seed) % 26);
        else
            out += QByteArray::fromHex("82") + char(0xA0 + (i * 3 + seed) % 0x50);
    }
    out.truncate(size);
    return out;
}

// The content handed out in pieces of the given sizes, over and over.
fileaccess::ChunkSource piecesOf(const QByteArray& content, QList<qsizetype> sizes)
{
    return [content, sizes, at = qsizetype(0), i = 0](QByteArray& chunk) mutable {
        const qsizetype n = std::min(sizes.at(i++ % sizes.size()), content.size() - at);
        chunk = content.mid(at, n);
        at += n;
        return FileResult::success();
    };
}

// A disk with room for `room` more bytes: the write that reaches it is cut short there and
// the next fails with ENOSPC. Then the disk has room again (some was given back), or, when
// it stays full, every later write fails too. Writes may be cut short anywhere meanwhile,
// as the system may.
struct FillingDisk {
    qint64 room = 0;
    bool staysFull = false;
    QRandomGenerator* rng = nullptr;
    bool wasFull = false;

    qint64 operator()(int, qint64 length)
    {
        if (wasFull && staysFull)
            return -ENOSPC;
        qint64 allowed = length;
        if (rng->bounded(3) == 0)
            allowed = rng->bounded(qint64(1), length + 1);
        if (wasFull)
            return allowed;
        if (room == 0) {
            wasFull = true;
            return -ENOSPC;
        }
        allowed = std::min(allowed, room);
        room -= allowed;
        return allowed;
    }
};

// The copy of the old content a failed save names, if it names one.
QString copyNamedIn(const QString& reason)
{
    static const QRegularExpression named(u"元の内容は「(.+)」に残してあります。"_s);
    return named.match(reason).captured(1);
}

// A save run in a child process, so that a signal that would end the program ends the
// child: the result, or the signal that ended the child (0 for none).
struct ChildSave {
    FileResult result;
    int signal = 0;
};

ChildSave inChild(const std::function<FileResult()>& save)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return {FileResult::error(FileResult::Kind::ReadFailed, u"<no pipe>"_s), 0};
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        const FileResult r = save();
        const QByteArray said = QByteArray::number(int(r.kind)) + ' ' + r.reason.toUtf8();
        (void)!::write(fds[1], said.constData(), size_t(said.size()));
        ::_exit(0);
    }
    ::close(fds[1]);
    QByteArray said;
    char buf[512];
    for (ssize_t n; (n = ::read(fds[0], buf, sizeof buf)) > 0;)
        said.append(buf, n);
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    ChildSave out;
    out.signal = WIFSIGNALED(status) ? WTERMSIG(status) : 0;
    const qsizetype space = said.indexOf(' ');
    out.result.kind = FileResult::Kind(said.left(space).toInt());
    out.result.reason = QString::fromUtf8(said.mid(space + 1));
    return out;
}

// The temporary folder, where a save may keep a copy of the old content, set to a folder of
// the test's own while it lives.
class OwnTempFolder {
public:
    OwnTempFolder() : m_before(qgetenv("TMPDIR")) { qputenv("TMPDIR", native(m_dir.path())); }
    ~OwnTempFolder()
    {
        if (m_before.isNull())
            qunsetenv("TMPDIR");
        else
            qputenv("TMPDIR", m_before);
    }
    OwnTempFolder(const OwnTempFolder&) = delete;
    OwnTempFolder& operator=(const OwnTempFolder&) = delete;
    QString path() const { return m_dir.path(); }

private:
    QTemporaryDir m_dir;
    QByteArray m_before;
};

// A size as a message about a full disk gives it.
QString sizeText(qint64 n)
{
    if (n < 1024)
        return u"%1 バイト"_s.arg(n);
    if (n < (1 << 20))
        return QLocale::c().toString(double(n) / 1024, 'f', 1) + u" KB"_s;
    return QLocale::c().toString(double(n) / (1 << 20), 'f', 1) + u" MB"_s;
}

qint64 freeSpace(const QString& folder)
{
    struct statvfs fs {};
    return ::statvfs(native(folder).constData(), &fs) == 0
               ? qint64(fs.f_bavail) * qint64(fs.f_frsize)
               : -1;
}

} // namespace

class TstSaveFaults : public QObject {
    Q_OBJECT
private slots:
    void cleanup() { fileaccess::setWriteHook({}); }
    void fillingDiskLeavesOneWholeContent_data();
    void fillingDiskLeavesOneWholeContent();
    void fullTmpfsFallsBackInPlace_data();
    void fullTmpfsFallsBackInPlace();
    void fileShortenedDuringCheck_data();
    void fileShortenedDuringCheck();
    void linkedFileOnNearlyFullDisk_data();
    void linkedFileOnNearlyFullDisk();
    void newFileOnNearlyFullDisk();
    void leftScratchFilesGo_data();
    void leftScratchFilesGo();
    void cutRewriteIsNoted();
};

void TstSaveFaults::fillingDiskLeavesOneWholeContent_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<bool>("staysFull");
    for (const QString& setup : {u"plain"_s, u"hard link"_s, u"new file"_s}) {
        QTest::addRow("%s, room again after", qPrintable(setup)) << setup << false;
        QTest::addRow("%s, stays full", qPrintable(setup)) << setup << true;
    }
}

// Against a model: random old and new contents, random pieces, the disk full at a random
// byte of all the save writes (the new file beside, the copy of the old content, the file
// itself, the old content put back).
void TstSaveFaults::fillingDiskLeavesOneWholeContent()
{
    QFETCH(QString, setup);
    QFETCH(bool, staysFull);
    QTemporaryDir dir;
    const OwnTempFolder temp;
    const QString path = dir.filePath(u"f.txt"_s);
    const QString link = dir.filePath(u"other"_s);
    QRandomGenerator rng(qHash(setup) ^ (staysFull ? 1u : 0u));
    for (int trial = 0; trial < 300; ++trial) {
        const QByteArray old = randomBytes(rng, rng.bounded(40000));
        const QByteArray wanted = randomBytes(rng, rng.bounded(60000));
        QList<qsizetype> sizes;
        for (int i = 0, n = rng.bounded(1, 5); i < n; ++i)
            sizes.append(rng.bounded(1, 9000));
        QFile::remove(path);
        QFile::remove(link);
        if (setup != u"new file")
            QVERIFY(put(path, old));
        if (setup == u"hard link")
            QVERIFY(::link(native(path).constData(), native(link).constData()) == 0);
        const QStringList before = entries(dir.path());

        FillingDisk disk;
        const qint64 room = rng.bounded(qint64(2 * (old.size() + wanted.size()) + 2));
        disk.room = room;
        disk.staysFull = staysFull;
        disk.rng = &rng;
        fileaccess::setWriteHook(std::ref(disk));
        const FileResult r = fileaccess::writeAll(path, piecesOf(wanted, sizes), wanted.size());
        fileaccess::setWriteHook({});

        const QString what = u"trial %1: %2 bytes → %3, room %4: %5"_s.arg(trial)
                                 .arg(old.size())
                                 .arg(wanted.size())
                                 .arg(room)
                                 .arg(r.ok() ? u"saved"_s : r.reason);
        const QString copy = copyNamedIn(r.reason);
        if (r.ok()) {
            QVERIFY2(bytesOf(path) == wanted, qPrintable(what));
        } else if (!copy.isEmpty()) {
            QVERIFY2(bytesOf(copy) == old, qPrintable(what));
            QVERIFY(QFile::remove(copy));
        } else {
            QVERIFY2(!r.reason.isEmpty(), qPrintable(what));
            if (setup == u"new file")
                QVERIFY2(!QFileInfo::exists(path), qPrintable(what));
            else
                QVERIFY2(bytesOf(path) == old, qPrintable(what));
        }
        if (setup == u"hard link")
            QVERIFY2(bytesOf(link) == bytesOf(path), qPrintable(what));
        // Nothing of the save's own is left behind.
        QCOMPARE(entries(dir.path()),
                 before +
                     (r.ok() && setup == u"new file" ? QStringList{u"f.txt"_s} : QStringList{}));
        QCOMPARE(entries(temp.path()), QStringList());
    }
}

void TstSaveFaults::fullTmpfsFallsBackInPlace_data()
{
    QTest::addColumn<bool>("inPieces");
    QTest::newRow("whole content") << false;
    QTest::newRow("in pieces") << true;
}

// A file of 600 KB on a disk of 1 MB: the new content does not fit beside the old one, so
// the file is rewritten in place, its old content kept in the temporary folder meanwhile.
void TstSaveFaults::fullTmpfsFallsBackInPlace()
{
    QFETCH(bool, inPieces);
    if (geteuid() != 0)
        QSKIP("Needs root to mount a tmpfs.");
    Tmpfs tmpfs("size=1m");
    if (!tmpfs.mounted())
        QSKIP("Cannot mount a tmpfs here, even as root.");
    const QString path = tmpfs.path() + u"/f.txt"_s;
    const QByteArray old = cp932Text(600 * 1024, 0);
    const QByteArray wanted = cp932Text(600 * 1024 + 17, 1);
    QVERIFY(put(path, old));
    const FileResult r =
        inPieces ? fileaccess::writeAll(path, piecesOf(wanted, {65536, 1000}), wanted.size())
                 : fileaccess::writeAll(path, wanted);
    QVERIFY2(r.ok(), qPrintable(r.reason));
    QCOMPARE(QFileInfo(path).size(), wanted.size());
    QVERIFY(bytesOf(path) == wanted);
    QCOMPARE(entries(tmpfs.path()), QStringList{u"f.txt"_s});
}

void TstSaveFaults::fileShortenedDuringCheck_data()
{
    QTest::addColumn<qint64>("shortenTo"); // -1: left alone
    QTest::newRow("left alone") << qint64(-1);
    QTest::newRow("emptied") << qint64(0);
    QTest::newRow("cut in half") << qint64(1 << 20);
}

// A file with a second link is rewritten in place and then checked; another program that
// shortens it meanwhile makes the save fail, and the old content is put back.
void TstSaveFaults::fileShortenedDuringCheck()
{
    QFETCH(qint64, shortenTo);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"f.txt"_s);
    const QByteArray old = cp932Text(3 << 20, 0);
    const QByteArray wanted = cp932Text((2 << 20) + 5, 1);
    QVERIFY(put(path, old));
    QVERIFY(::link(native(path).constData(), native(dir.filePath(u"other"_s)).constData()) == 0);
    const QStringList before = entries(dir.path());
    const fileaccess::ContentCheck check = [&](QByteArrayView content) {
        if (shortenTo >= 0 && ::truncate(native(path).constData(), shortenTo) != 0)
            return FileResult::error(FileResult::Kind::WriteFailed, u"<no truncate>"_s);
        size_t sum = 0;
        for (const char c : content)
            sum += static_cast<unsigned char>(c);
        return sum > 0 ? FileResult::success()
                       : FileResult::error(FileResult::Kind::WriteFailed, u"<empty>"_s);
    };
    const ChildSave saved = inChild([&] {
        return fileaccess::writeAll(path, piecesOf(wanted, {1 << 20}), wanted.size(), nullptr,
                                    check);
    });
    QCOMPARE(saved.signal, 0);
    if (shortenTo < 0) {
        QVERIFY2(saved.result.ok(), qPrintable(saved.result.reason));
        QVERIFY(bytesOf(path) == wanted);
    } else {
        QCOMPARE(saved.result.kind, FileResult::Kind::WriteFailed);
        QVERIFY(saved.result.reason.contains(u"ほかのプログラム"_s));
        QVERIFY(bytesOf(path) == old);
    }
    QCOMPARE(entries(dir.path()), before);
}

void TstSaveFaults::linkedFileOnNearlyFullDisk_data()
{
    QTest::addColumn<qint64>("oldSize");
    QTest::addColumn<qint64>("free");   // on the disk of 1 MB, with the file on it
    QTest::addColumn<qint64>("growth"); // bytes the new content has more than the old
    QTest::addColumn<int>("estimate");  // the size the save is told to expect, in new sizes
    QTest::addColumn<bool>("tempOnTheDisk");
    QTest::addColumn<qint64>("needed"); // for a save that cannot be made, what it says it needs
    constexpr qint64 KB = 1024;
    QTest::newRow("one character more")
        << 600 * KB << 100 * KB << qint64(1) << 1 << false << qint64(0);
    QTest::newRow("one character more, twice the size expected")
        << 600 * KB << 100 * KB << qint64(1) << 2 << false << qint64(0);
    QTest::newRow("room for the copy only elsewhere, growth here")
        << 400 * KB << 624 * KB << 300 * KB << 1 << false << qint64(0);
    // The copy of the old content fits nowhere: it is what the save says it needs.
    QTest::newRow("no room for the copy anywhere")
        << 600 * KB << 100 * KB << qint64(1) << 2 << true << 600 * KB;
    // The copy is on the same disk: both are what it needs.
    QTest::newRow("no room for both the copy and the growth")
        << 300 * KB << 400 * KB << 200 * KB << 1 << true << 500 * KB;
    // The copy is elsewhere: the file's growth is what it needs.
    QTest::newRow("no room for the growth")
        << 600 * KB << 100 * KB << 200 * KB << 2 << false << 200 * KB;
}

// A file with a second link is rewritten in place, its old content copied to its folder
// or, where that has no room, to the temporary folder. The disk is asked for no more than
// the save takes, and a save that truly cannot be made says the true figures.
void TstSaveFaults::linkedFileOnNearlyFullDisk()
{
    QFETCH(qint64, oldSize);
    QFETCH(qint64, free);
    QFETCH(qint64, growth);
    QFETCH(int, estimate);
    QFETCH(bool, tempOnTheDisk);
    QFETCH(qint64, needed);
    if (geteuid() != 0)
        QSKIP("Needs root to mount a tmpfs.");
    Tmpfs tmpfs("size=1m");
    if (!tmpfs.mounted())
        QSKIP("Cannot mount a tmpfs here, even as root.");
    const OwnTempFolder elsewhere;
    if (tempOnTheDisk) {
        QVERIFY(QDir(tmpfs.path()).mkdir(u"tmp"_s));
        qputenv("TMPDIR", native(tmpfs.path() + u"/tmp"_s));
    }
    const QString path = tmpfs.path() + u"/f.txt"_s;
    const QByteArray old = cp932Text(oldSize, 0);
    QVERIFY(put(path, old));
    QVERIFY(::link(native(path).constData(), native(tmpfs.path() + u"/other"_s).constData()) == 0);
    QVERIFY(put(tmpfs.path() + u"/filler"_s, QByteArray(freeSpace(tmpfs.path()) - free, 'x')));
    QCOMPARE(freeSpace(tmpfs.path()), free);
    const QStringList before = entries(tmpfs.path());

    QByteArray wanted = old;
    wanted[10] = 'Z';
    wanted += cp932Text(growth, 1);
    const FileResult r =
        fileaccess::writeAll(path, piecesOf(wanted, {100000}), estimate * wanted.size());
    if (needed == 0) {
        QVERIFY2(r.ok(), qPrintable(r.reason));
        QVERIFY(bytesOf(path) == wanted);
        QVERIFY(bytesOf(tmpfs.path() + u"/other"_s) == wanted);
    } else {
        QVERIFY(!r.ok());
        QVERIFY(bytesOf(path) == old);
        const QString figures =
            u"(必要: %1、空き: %2)"_s.arg(sizeText(needed), sizeText(freeSpace(tmpfs.path())));
        QVERIFY2(r.reason.contains(figures), qPrintable(r.reason + u" ≠ "_s + figures));
    }
    QCOMPARE(entries(tmpfs.path()), before);
    QCOMPARE(entries(elsewhere.path()), QStringList());
}

// A new file that does not fit: the figures are those of its content and of the disk without
// the part that was written, however much the save was told to expect.
void TstSaveFaults::newFileOnNearlyFullDisk()
{
    if (geteuid() != 0)
        QSKIP("Needs root to mount a tmpfs.");
    Tmpfs tmpfs("size=256k");
    if (!tmpfs.mounted())
        QSKIP("Cannot mount a tmpfs here, even as root.");
    QVERIFY(put(tmpfs.path() + u"/filler"_s, QByteArray(156 * 1024, 'x')));
    const qint64 free = freeSpace(tmpfs.path());
    const QByteArray wanted = cp932Text(200 * 1024, 0);
    const FileResult r = fileaccess::writeAll(tmpfs.path() + u"/new.txt"_s,
                                              piecesOf(wanted, {30000}), 2 * wanted.size());
    QVERIFY(!r.ok());
    const QString figures = u"(必要: %1、空き: %2)"_s.arg(sizeText(wanted.size()), sizeText(free));
    QVERIFY2(r.reason.contains(figures), qPrintable(r.reason + u" ≠ "_s + figures));
    QCOMPARE(entries(tmpfs.path()), QStringList{u"filler"_s});
}

void TstSaveFaults::leftScratchFilesGo_data()
{
    QTest::addColumn<QString>("left"); // how the hidden file came to be there
    QTest::addColumn<bool>("removed");
    QTest::newRow("a save killed on the way") << u"killed"_s << true;
    QTest::newRow("a save under way") << u"locked"_s << false;
    QTest::newRow("just made") << u"new"_s << false;
    QTest::newRow("another user's") << u"nobody"_s << false;
    QTest::newRow("a copy of old content") << u"old copy"_s << false;
    QTest::newRow("a link") << u"link"_s << false;
}

// The new content a killed save left beside the file goes at the next save into the
// folder; nothing else does.
void TstSaveFaults::leftScratchFilesGo()
{
    QFETCH(QString, left);
    QFETCH(bool, removed);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"f.txt"_s);
    QVERIFY(put(path, "old"));
    QString hidden;
    if (left == u"killed") {
        const pid_t child = ::fork();
        if (child == 0) {
            qint64 written = 0;
            fileaccess::setWriteHook([&](int, qint64 length) {
                if ((written += length) > 100000)
                    ::raise(SIGKILL);
                return length;
            });
            fileaccess::writeAll(path, piecesOf(QByteArray(300000, 'n'), {40000}), 300000);
            ::_exit(0);
        }
        int status = 0;
        ::waitpid(child, &status, 0);
        QVERIFY(WIFSIGNALED(status));
        const QStringList now = entries(dir.path());
        QCOMPARE(now.size(), 2);
        hidden = dir.filePath(now.first());
    } else {
        hidden =
            dir.filePath(left == u"old copy" ? u".mossline-old-12ab"_s : u".mossline-new-12ab"_s);
        if (left == u"link")
            QVERIFY(QFile::link(path, hidden));
        else
            QVERIFY(put(hidden, QByteArray(5000, 'n')));
    }
    QVERIFY(QFileInfo(hidden).fileName().startsWith(u".mossline-"_s));
    if (left == u"nobody") {
        if (geteuid() != 0)
            QSKIP("Needs root to give a file to another user.");
        QVERIFY(::chown(native(hidden).constData(), 65534, 65534) == 0);
    }
    // Made by a save that ended a while ago, unless just made.
    if (left != u"new") {
        const struct timespec times[2] = {{0, UTIME_OMIT}, {::time(nullptr) - 3600, 0}};
        QVERIFY(::utimensat(AT_FDCWD, native(hidden).constData(), times, AT_SYMLINK_NOFOLLOW) == 0);
    }
    const int held = ::open(native(hidden).constData(), O_RDONLY | O_CLOEXEC);
    if (left == u"locked")
        QVERIFY(held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) == 0);

    QVERIFY(fileaccess::writeAll(dir.filePath(u"g.txt"_s), "another file").ok());
    QVERIFY(fileaccess::writeAll(path, "new").ok());
    if (held >= 0)
        ::close(held);
    QCOMPARE(QFileInfo::exists(hidden) || QFileInfo(hidden).isSymLink(), !removed);
    QCOMPARE(bytesOf(path), QByteArray("new"));
}

// A rewrite in place killed half way leaves the file half new, half old: its note names the
// file and the copy that holds the old content. A save that ends, or is under way, leaves
// none to find.
void TstSaveFaults::cutRewriteIsNoted()
{
    QTemporaryDir dir;
    QTemporaryDir notes;
    const QString path = dir.filePath(u"f.txt"_s);
    const QByteArray old = cp932Text(200000, 0);
    const QByteArray wanted = cp932Text(150000, 1);
    QVERIFY(put(path, old));
    QVERIFY(::link(native(path).constData(), native(dir.filePath(u"other"_s)).constData()) == 0);
    QVERIFY(killDuringRewrite(path, wanted, 70000, notes.path()));
    QVERIFY(bytesOf(path) == wanted.left(70000) + old.mid(70000));

    std::vector<fileaccess::InterruptedRewrite> found =
        fileaccess::InterruptedRewrite::find(notes.path());
    QCOMPARE(found.size(), size_t(1));
    QCOMPARE(found.front().file(), path);
    QVERIFY(QFileInfo(found.front().copy()).fileName().startsWith(u".mossline-old-"_s));
    QByteArray copy;
    QVERIFY(found.front().readCopy(copy));
    QVERIFY(copy == old);
    // Held by this start: another one finds nothing meanwhile.
    QCOMPARE(fileaccess::InterruptedRewrite::find(notes.path()).size(), size_t(0));
    found.clear();
    QCOMPARE(fileaccess::InterruptedRewrite::find(notes.path()).size(), size_t(1));

    // A save under way holds its note: it is not offered.
    const QString note = notes.filePath(entries(notes.path()).value(0));
    const int held = ::open(native(note).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(held >= 0 && ::flock(held, LOCK_EX | LOCK_NB) == 0);
    QCOMPARE(fileaccess::InterruptedRewrite::find(notes.path()).size(), size_t(0));
    ::close(held);

    fileaccess::InterruptedRewrite::find(notes.path()).front().remove();
    QCOMPARE(entries(notes.path()), QStringList());
    QCOMPARE(entries(dir.path()), (QStringList{u"f.txt"_s, u"other"_s}));
    // A rewrite that ends takes its note and its copy with it.
    fileaccess::setRewriteNoteFolder(notes.path());
    const FileResult r = fileaccess::writeAll(path, wanted);
    fileaccess::setRewriteNoteFolder({});
    QVERIFY2(r.ok(), qPrintable(r.reason));
    QVERIFY(bytesOf(path) == wanted);
    QCOMPARE(entries(notes.path()), QStringList());
    QCOMPARE(entries(dir.path()), (QStringList{u"f.txt"_s, u"other"_s}));
}

QTEST_GUILESS_MAIN(TstSaveFaults)
#include "tst_savefaults.moc"
