// Reading and saving files on real file-system objects: what a save keeps (owner, group,
// mode, ACLs, extended attributes, links), what it refuses, the reasons it gives, and how
// a change made by another program is seen.
//
// Cases that mount a tmpfs, make device nodes, give files to another owner or act as
// another user need root; without it they are skipped (QSKIP) and say so.
#include "text/FileAccess.h"
#include "text/FileSystem.h"

#include "Tmpfs.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QTemporaryDir>
#include <QtTest>

#include <functional>

#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

namespace {

// Both texts hold CRLF line ends and multi-byte characters, so a save that converted line ends or
// encoding would fail the byte comparisons. The new text is longer than the old, and the two
// differ from their first byte.
const QByteArray kOld("old content\r\n2 行目\r\n");
const QByteArray kNew("new content, longer than the old one\r\n3 行目まで\r\n\r\n");
// These numbers are used for chown and for the child process that changes user, while the ACL case
// names the user nobody to setfacl instead.
constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

bool isRoot()
{
    return geteuid() == 0;
}

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

// Returns the marker "<unreadable>" when the file cannot be opened, which equals neither test
// text, so a failed read cannot pass as matching content. O_NONBLOCK lets the open of a FIFO
// return at once instead of waiting for a writer.
QByteArray bytesOf(const QByteArray& path)
{
    QFile f(QFile::decodeName(path));
    const int fd = ::open(path.constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0 || !f.open(fd, QIODevice::ReadOnly, QFileDevice::AutoCloseHandle))
        return "<unreadable>";
    return f.readAll();
}

// Rewrites an existing file in place: O_TRUNC keeps its inode, owner and mode, and 0644 (less the
// umask) applies when the file is created. A test that needs another inode has to rename or
// unlink.
bool put(const QByteArray& path, const QByteArray& bytes)
{
    const int fd = ::open(path.constData(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    // A short write counts as failure, so a test never goes on with half of its starting content.
    // The fd test comes first and keeps write from being called with -1.
    const bool ok = fd >= 0 && ::write(fd, bytes.constData(), size_t(bytes.size())) == bytes.size();
    if (fd >= 0)
        ::close(fd);
    return ok;
}

// What a save must keep of a file.
struct Meta {
    bool exists = false;
    mode_t mode = 0; // type and all mode bits
    uid_t uid = 0;
    gid_t gid = 0;
    ino_t inode = 0;
    nlink_t links = 0;
    // A sorted map, so two files compare equal whatever order the system lists their attributes
    // in.
    QMap<QByteArray, QByteArray> attributes; // ACLs included

    // The inode is left out on purpose: a save that replaces the file changes it and may still
    // keep everything else. The save test compares inodes separately, against its inPlace column.
    bool keptBy(const Meta& after) const
    {
        return after.exists && mode == after.mode && uid == after.uid && gid == after.gid &&
               links == after.links && attributes == after.attributes;
    }
};

// Lets a failed comparison print both states. Attribute names are shown without their values, so
// two printouts can look alike although a value differs.
QDebug operator<<(QDebug d, const Meta& m)
{
    QDebugStateSaver saver(d);
    d.nospace() << "mode " << Qt::oct << m.mode << Qt::dec << " uid " << m.uid << " gid " << m.gid
                << " links " << m.links << " attributes " << m.attributes.keys();
    return d;
}

// Follows symbolic links, so for a link the result describes its target. A path that stat cannot
// reach gives the default Meta with exists false.
Meta metaOf(const QByteArray& path)
{
    Meta m;
    struct stat st {};
    if (::stat(path.constData(), &st) != 0)
        return m;
    m = {true, st.st_mode, st.st_uid, st.st_gid, st.st_ino, st.st_nlink, {}};
    QByteArray names(4096, '\0');
    const ssize_t n = ::listxattr(path.constData(), names.data(), size_t(names.size()));
    // The names come back to back, each ended by a zero byte: "user.note\0" splits into
    // "user.note" and an empty part, which is skipped. A failed call returns -1, which max turns
    // into 0, so the file then counts as having no attributes.
    for (const QByteArray& name : names.left(std::max<ssize_t>(n, 0)).split('\0')) {
        if (name.isEmpty())
            continue;
        QByteArray value(4096, '\0');
        const ssize_t got =
            ::getxattr(path.constData(), name.constData(), value.data(), size_t(value.size()));
        // The buffer is cut to the length the system reported; without that the zero padding would
        // be part of the value. A value that cannot be read is stored as empty, its name still
        // listed.
        m.attributes.insert(name, value.left(std::max<ssize_t>(got, 0)));
    }
    return m;
}

// Hidden and System bring in dot files, FIFOs, sockets, device nodes and dangling links, so a
// temporary file left behind by a save shows up when two listings are compared.
QStringList entries(const QString& dir)
{
    return QDir(dir).entryList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::Name);
}

// Removes a file whose name QDir cannot spell, however the test ends.
struct RemovedAtEnd {
    QByteArray path;
    // Declared after the temporary folder in the tests that use it, so it runs first and the
    // folder is empty of the odd name when its own clean-up comes.
    ~RemovedAtEnd()
    {
        if (!path.isEmpty())
            ::unlink(path.constData());
    }
};

bool run(const QString& program, const QStringList& args)
{
    // A program that is missing or crashes gives a negative result, so it counts as failure just
    // like a nonzero exit status.
    return QProcess::execute(program, args) == 0;
}

// Runs act in a child process as the user nobody; what act returns comes back.
FileResult asNobody(const std::function<FileResult()>& act)
{
    // The kind of the result travels as the child's exit status and the reason as UTF-8 through
    // the pipe. Whatever act writes into captured variables, such as a DiskState, stays in the
    // child's copy of memory and is not seen by the caller.
    int pipeFds[2];
    if (::pipe(pipeFds) != 0)
        return FileResult::error(FileResult::Kind::ReadFailed, u"<no pipe>"_s);
    const pid_t child = ::fork();
    // The child leaves through _exit, which runs no destructors: otherwise it would tear down the
    // temporary folder and mount that the parent still uses.
    if (child == 0) {
        ::close(pipeFds[0]);
        // Groups and group id go first, because after setuid the process no longer has the right
        // to change them. Status 100 is reserved for a failure here, so no result kind may have
        // that value.
        if (::setgroups(0, nullptr) != 0 || ::setgid(kNogroup) != 0 || ::setuid(kNobody) != 0)
            ::_exit(100);
        const FileResult r = act();
        const QByteArray said = r.reason.toUtf8();
        (void)!::write(pipeFds[1], said.constData(), size_t(said.size()));
        ::_exit(static_cast<int>(r.kind));
    }
    ::close(pipeFds[1]);
    QByteArray said;
    char buf[512];
    // Reads until end of file, which comes because the parent has closed its own writing end.
    // Reading before waitpid matters too: a child blocked on a full pipe would never exit.
    for (ssize_t n; (n = ::read(pipeFds[0], buf, sizeof buf)) > 0;)
        said.append(buf, n);
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A child killed by a signal is mapped to 100 as well, so a crash in act is reported as a
    // failed child and not as some result kind.
    const int code = WIFEXITED(status) ? WEXITSTATUS(status) : 100;
    if (code == 100)
        return FileResult::error(FileResult::Kind::ReadFailed, u"<child failed>"_s);
    return FileResult{static_cast<FileResult::Kind>(code), QString::fromUtf8(said), {}};
}

} // namespace

// Qt Test runs the slots in the order declared and calls a slot with the suffix _data first to get
// the rows for the test of the same name.
class TstFileAccess : public QObject {
    Q_OBJECT
private slots:
    void saveKeepsTheFile_data();
    void saveKeepsTheFile();
    void strangeFilesAreRefused_data();
    void strangeFilesAreRefused();
    void changesOnDiskAreSeen_data();
    void changesOnDiskAreSeen();
    void pathsAreResolvedByTheSystem();
    void contentInPieces_data();
    void contentInPieces();
    void largeFilesReadWhole_data();
    void largeFilesReadWhole();
};

void TstFileAccess::saveKeepsTheFile_data()
{
    // The wording steers the test. A start of "full" asks for the small tmpfs, an end of "as
    // nobody" runs the save in the child, and a leading slash makes the text itself the path.
    // "owned by nobody" does not end that way, so root does that save.
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason"); // part of the message; "" when the save succeeds
    QTest::addColumn<bool>("inPlace");   // the same inode afterwards (not a replacement)

    const QString ok;
    QTest::newRow("plain file") << u"plain"_s << ok << false;
    QTest::newRow("set-group bit and an odd mode") << u"setgid"_s << ok << false;
    QTest::newRow("extended attribute") << u"xattr"_s << ok << false;
    QTest::newRow("ACL") << u"acl"_s << ok << false;
    QTest::newRow("owned by another user") << u"owned by nobody"_s << ok << false;
    // Must be written in place: a replacement would give the new content to one name and leave the
    // old content under the other.
    QTest::newRow("hard link") << u"hard link"_s << ok << true;
    QTest::newRow("symbolic link") << u"symlink"_s << ok << false;
    // The name already fills the limit, so a temporary name made by adding a suffix to it would be
    // refused by the system.
    QTest::newRow("255-byte name") << u"long name"_s << ok << false;
    QTest::newRow("255-byte name, new file") << u"long name, new"_s << ok << false;
    // In place, because a replacement made by nobody would belong to nobody and the save has to
    // keep root as the owner.
    QTest::newRow("another user's writable file, as nobody")
        << u"root's file, as nobody"_s << ok << true;
    // In place, because nobody owns the file and may write it, but cannot create a second file in
    // a folder that belongs to root.
    QTest::newRow("writable file in a read-only folder, as nobody")
        << u"read-only folder, as nobody"_s << ok << true;
    QTest::newRow("another user's set-group file, as nobody")
        << u"root's setgid file, as nobody"_s << ok << true;
    QTest::newRow("read-only file, as nobody")
        << u"read-only file, as nobody"_s << u"ファイルに書き込む権限がありません"_s << true;
    // The few new bytes fit in the room the old content already holds, so writing in place works
    // where a second file would find no space.
    QTest::newRow("full disk, shorter content") << u"full, shorter"_s << ok << true;
    QTest::newRow("full disk") << u"full"_s << u"ディスクの空き容量が足りません"_s << true;
    QTest::newRow("full disk, hard link")
        << u"full, hard link"_s << u"ディスクの空き容量が足りません"_s << true;
    QTest::newRow("read-only file system") << u"read-only fs"_s << u"読み取り専用"_s << true;
    QTest::newRow("FIFO") << u"fifo"_s << u"通常のファイルではない"_s << true;
    QTest::newRow("device node") << u"device"_s << u"通常のファイルではない"_s << true;
    QTest::newRow("folder") << u"folder"_s << u"同じ名前のフォルダーがあります"_s << true;
    QTest::newRow("256-byte name")
        << u"too long name"_s
        << u"ファイル名が長すぎます (256 バイト。この場所の上限は 255 バイト"_s << true;
    QTest::newRow("symbolic link loop") << u"loop"_s << u"循環"_s << true;
    QTest::newRow("missing folder")
        << u"missing folder"_s << u"保存先のフォルダーがありません"_s << true;
    QTest::newRow("name not valid UTF-8 beside") << u"ambiguous name"_s << u"UTF-8"_s << true;
    QTest::newRow("file under /sys")
        << u"/sys/kernel/mm/transparent_hugepage/enabled"_s << u"/proc や /sys"_s << true;
}

// Builds the situation named by the row, records the file and its folder, saves, and compares.
// Success must change the content and nothing else that Meta holds; refusal must leave file and
// folder as found.
void TstFileAccess::saveKeepsTheFile()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);
    QFETCH(bool, inPlace);

    const bool needsRoot = setup.startsWith(u"full") || setup == u"read-only fs" ||
                           setup == u"device" || setup.contains(u"nobody");
    if (needsRoot && !isRoot())
        QSKIP("Needs root (mounts, device nodes, other owners or another user).");
    const bool fs = setup.startsWith(u"full") || setup == u"read-only fs";
    // As root every case runs on a tmpfs of its own, which has user attributes and ACLs.
    Tmpfs tmpfs(fs ? "size=64k" : "size=4m,mode=0755");
    // These cases are meaningless without the mount. The others go on in an ordinary temporary
    // folder when no tmpfs could be mounted.
    if (fs && !tmpfs.mounted())
        QSKIP("Cannot mount a tmpfs here, even as root.");
    QTemporaryDir scratch;
    QString dir = tmpfs.mounted() ? tmpfs.path() : scratch.path();
    QString path = setup.startsWith(u'/') ? setup : dir + u"/f.txt"_s;
    if (setup.startsWith(u'/') && !QFile::exists(path))
        QSKIP("This system has no such file.");
    QByteArray file = native(path); // the file that holds the content
    QByteArray other;               // another name that must show the same content
    // Set when the target does not exist before the save: its old content is then taken as empty,
    // and the comparison with the earlier metadata is left out.
    bool createsNew = false;
    RemovedAtEnd oddName;
    // More than a full disk's last page can take.
    const QByteArray content = setup == u"full, shorter"   ? QByteArray("short\r\n")
                               : setup.startsWith(u"full") ? QByteArray(20000, 'z') + kNew
                                                           : kNew;

    // Starts nearly every case with f.txt, which the branches below then alter, rename or remove.
    // In the too-long-name and link-loop cases it stays behind as a bystander that must not
    // change.
    const bool made = setup.startsWith(u'/') || put(file, kOld);
    QVERIFY(made);
    // A mode other than the 0644 used for new files, so a replacement that forgot to copy the mode
    // would be noticed.
    if (!setup.startsWith(u'/'))
        ::chmod(file.constData(), 0640);
    if (setup.startsWith(u'/')) {
        dir = QFileInfo(path).path();
    } else if (setup == u"setgid") {
        QVERIFY(::chmod(file.constData(), 02751) == 0);
    } else if (setup == u"xattr") {
        QVERIFY(run(u"setfattr"_s, {u"-n"_s, u"user.note"_s, u"-v"_s, u"kept"_s, path}));
    } else if (setup == u"acl") {
        QVERIFY(run(u"setfacl"_s, {u"-m"_s, u"u:nobody:rw,g::r,m::rw"_s, path}));
    } else if (setup == u"owned by nobody") {
        QVERIFY(::chown(file.constData(), kNobody, kNogroup) == 0);
    } else if (setup == u"hard link") {
        other = native(dir + u"/second name"_s);
        QVERIFY(::link(file.constData(), other.constData()) == 0);
    } else if (setup == u"symlink") {
        // The save goes through the link while file still names the target, so the checks look at
        // the content and metadata behind the link.
        path = dir + u"/link"_s;
        QVERIFY(QFile::link(u"f.txt"_s, path));
    } else if (setup.startsWith(u"long name")) {
        // 251 letters and the four characters of ".txt" make exactly 255 bytes.
        path = dir + u'/' + QString(251, u'n') + u".txt"_s;
        QVERIFY(::rename(file.constData(), native(path).constData()) == 0);
        file = native(path);
        if (setup.endsWith(u"new")) {
            QVERIFY(::unlink(file.constData()) == 0);
            createsNew = true;
        }
    } else if (setup == u"root's file, as nobody") {
        QVERIFY(::chmod(native(dir).constData(), 0777) == 0);
        QVERIFY(::chmod(file.constData(), 0666) == 0);
    } else if (setup == u"read-only folder, as nobody") {
        QVERIFY(::chown(file.constData(), kNobody, kNogroup) == 0);
    } else if (setup == u"root's setgid file, as nobody") {
        // Kept because nobody is in the group and the file is not executable by it: a
        // write by anyone else drops the bit, and only the owner could set it back.
        QVERIFY(::chmod(native(dir).constData(), 0777) == 0);
        QVERIFY(::chown(file.constData(), 0, kNogroup) == 0);
        QVERIFY(::chmod(file.constData(), 02666) == 0);
    } else if (setup == u"read-only file, as nobody") {
        // The open folder would let nobody put a new file in this one's place, so the refusal has
        // to come from the file's own mode 0444, which holds even for its owner.
        QVERIFY(::chmod(native(dir).constData(), 0777) == 0);
        QVERIFY(::chown(file.constData(), kNobody, kNogroup) == 0);
        QVERIFY(::chmod(file.constData(), 0444) == 0);
    } else if (setup.startsWith(u"full")) {
        if (setup.endsWith(u"hard link")) {
            other = native(dir + u"/second name"_s);
            QVERIFY(::link(file.constData(), other.constData()) == 0);
        }
        // Done after the file and its second name exist, since creating them needs room.
        fill(dir);
    } else if (setup == u"read-only fs") {
        QVERIFY(tmpfs.makeReadOnly());
    } else if (setup == u"fifo" || setup == u"device" || setup == u"folder") {
        QVERIFY(::unlink(file.constData()) == 0);
        const int r = setup == u"fifo" ? ::mkfifo(file.constData(), 0644)
                      : setup == u"device"
                          ? ::mknod(file.constData(), S_IFCHR | 0644, makedev(1, 3))
                          : ::mkdir(file.constData(), 0755);
        QVERIFY(r == 0);
    } else if (setup == u"too long name") {
        path = dir + u'/' + QString(256, u'n');
        // This name can never exist, so file names something missing both before and after the
        // refused save.
        file = native(path);
        createsNew = true;
    } else if (setup == u"loop") {
        // The link points to itself, so resolving it can never end at a file.
        path = dir + u"/loop"_s;
        QVERIFY(QFile::link(u"loop"_s, path));
    } else if (setup == u"missing folder") {
        path = dir + u"/missing/f.txt"_s;
        file = native(path);
        createsNew = true;
    } else if (setup == u"ambiguous name") {
        // a\xff.txt exists; "a\uFFFD.txt" is what Qt makes of its name.
        file = native(dir) + "/a\xff.txt";
        // file is the name really on disk and path the lossy text form of it. Checking file
        // afterwards shows that the save neither wrote to it nor, by way of the folder listing,
        // created a look-alike.
        oddName.path = file;
        QVERIFY(put(file, kOld));
        path = dir + u"/a\uFFFD.txt"_s;
    }

    // Everything is recorded after the setup is complete and before the save, so differences found
    // later come from the save alone.
    const Meta before = metaOf(file);
    const QByteArray bytesBefore = createsNew ? QByteArray() : bytesOf(file);
    const QStringList entriesBefore = entries(dir);
    fileaccess::DiskState state;
    const FileResult r = setup.endsWith(u"as nobody")
                             ? asNobody([&] { return fileaccess::writeAll(path, content, &state); })
                             : fileaccess::writeAll(path, content, &state);
    if (setup == u"read-only folder, as nobody")
        ::chmod(native(dir).constData(), 0755);

    const Meta after = metaOf(file);
    if (reason.isEmpty()) {
        QVERIFY2(r.ok(), qPrintable(r.reason));
        QCOMPARE(bytesOf(file), content);
        if (!other.isEmpty())
            QCOMPARE(bytesOf(other), content);
        if (!createsNew) {
            QVERIFY2(before.keptBy(after), qPrintable(QDebug::toString(before) + u" became "_s +
                                                      QDebug::toString(after)));
            // Compared in both directions: a row that expects a replacement also fails if the file
            // was overwritten in place.
            QCOMPARE(after.inode == before.inode, inPlace);
        }
        if (setup == u"symlink")
            QVERIFY(QFileInfo(path).isSymLink());
        // The listing must be the old one, plus the new name where one was created. A leftover
        // temporary file would be an extra entry and fail the comparison.
        QStringList expected = entriesBefore;
        if (createsNew)
            expected = QStringList(expected << QFile::decodeName(file).section(u'/', -1));
        expected.sort();
        QCOMPARE(entries(dir), expected);
    } else {
        QVERIFY(!r.ok());
        QVERIFY2(r.reason.contains(reason), qPrintable(r.reason));
        QCOMPARE(after.exists, before.exists);
        // Content is compared for regular files alone; a folder, FIFO or device has none to
        // compare, and its mode and inode are checked below instead.
        if (before.exists && S_ISREG(before.mode))
            QCOMPARE(bytesOf(file), bytesBefore);
        if (before.exists) {
            QCOMPARE(after.mode, before.mode);
            QCOMPARE(after.inode, before.inode);
        }
        // Nothing left behind, and nothing made under another name.
        QCOMPARE(entries(dir), entriesBefore);
    }
}

void TstFileAccess::strangeFilesAreRefused_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<QString>("reason"); // "" when the file opens

    QTest::newRow("regular file") << u"regular"_s << QString();
    // The system reports size 0 although the file has content, so the reader has to go on to the
    // end of file rather than trust the size.
    QTest::newRow("file under /proc (size 0)") << u"/proc/self/status"_s << QString();
    QTest::newRow("file under /sys")
        << u"/sys/kernel/mm/transparent_hugepage/enabled"_s << QString();
    // A plain blocking open would wait here for a writer that never comes, and the test would hang
    // instead of failing.
    QTest::newRow("FIFO without a writer") << u"fifo"_s << u"名前付きパイプ"_s;
    // Reading this to the end would never finish, so it has to be refused by its type.
    QTest::newRow("/dev/zero") << u"/dev/zero"_s << u"デバイス"_s;
    QTest::newRow("/dev/urandom") << u"/dev/urandom"_s << u"デバイス"_s;
    QTest::newRow("block device node") << u"block device"_s << u"デバイス"_s;
    QTest::newRow("socket") << u"socket"_s << u"ソケット"_s;
    QTest::newRow("folder") << u"folder"_s << u"フォルダー"_s;
    QTest::newRow("missing file") << u"missing"_s << u"見つかりません"_s;
    QTest::newRow("symbolic link loop") << u"loop"_s << u"循環"_s;
    QTest::newRow("256-byte name") << u"too long name"_s << u"ファイル名が長すぎます"_s;
    QTest::newRow("name not valid UTF-8 beside") << u"ambiguous name"_s << u"UTF-8"_s;
    QTest::newRow("over the limit")
        << u"huge"_s << u"開けるのは 2,146,959,485 バイト (約 2 GB) まで"_s;
    QTest::newRow("unreadable, as nobody") << u"unreadable"_s << u"読む権限がありません"_s;
}

// Puts one object of the named kind at the path and reads it. A refusal must carry the expected
// reason and leave the byte array empty.
void TstFileAccess::strangeFilesAreRefused()
{
    QFETCH(QString, setup);
    QFETCH(QString, reason);

    QTemporaryDir dir;
    QString path = setup.startsWith(u'/') ? setup : dir.filePath(u"f"_s);
    const QByteArray file = native(path);
    RemovedAtEnd oddName;
    if (setup == u"regular" || setup == u"unreadable") {
        QVERIFY(put(file, kOld));
    } else if (setup == u"fifo") {
        QVERIFY(::mkfifo(file.constData(), 0644) == 0);
    } else if (setup == u"block device") {
        if (!isRoot())
            QSKIP("Needs root to make a device node.");
        QVERIFY(::mknod(file.constData(), S_IFBLK | 0600, makedev(7, 200)) == 0);
    } else if (setup == u"socket") {
        const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un addr{};
        addr.sun_family = AF_UNIX;
        qstrncpy(addr.sun_path, file.constData(), sizeof addr.sun_path);
        // Binding creates the socket's entry in the folder, and that entry stays after the
        // descriptor is closed.
        QVERIFY(::bind(s, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0);
        ::close(s);
    } else if (setup == u"folder") {
        QVERIFY(QDir().mkdir(path));
    } else if (setup == u"loop") {
        QVERIFY(QFile::link(path, path));
    } else if (setup == u"too long name") {
        path = dir.filePath(QString(256, u'n'));
    } else if (setup == u"ambiguous name") {
        oddName.path = native(dir.path()) + "/a\xff.txt";
        QVERIFY(put(oddName.path, kOld));
        path = dir.filePath(u"a\uFFFD.txt"_s);
    } else if (setup == u"huge") {
        // Sparse: takes no room.
        QFile f(path);
        // One byte above the limit, the smallest size that has to be refused.
        QVERIFY(f.open(QIODevice::WriteOnly) && f.resize(fileaccess::kLargestFile + 1));
    } else if (setup.startsWith(u'/') && !QFile::exists(path)) {
        QSKIP("This system has no such file.");
    }

    QByteArray bytes;
    fileaccess::DiskState state;
    FileResult r;
    if (setup == u"unreadable") {
        if (!isRoot())
            QSKIP("Needs root to act as another user.");
        QVERIFY(::chmod(file.constData(), 0600) == 0);
        // QTemporaryDir makes its folder private to its owner. Opened to 0755, it lets nobody
        // reach the file, so what stops the read is the file's mode 0600.
        QVERIFY(::chmod(native(dir.path()).constData(), 0755) == 0);
        r = asNobody([&] { return fileaccess::readAll(path, bytes, &state); });
    } else {
        r = fileaccess::readAll(path, bytes, &state);
    }
    if (reason.isEmpty()) {
        QVERIFY2(r.ok(), qPrintable(r.reason));
        QVERIFY(!bytes.isEmpty());
        QVERIFY(state.known);
        if (setup == u"regular")
            QCOMPARE(bytes, kOld);
    } else {
        QVERIFY(!r.ok());
        QVERIFY2(r.reason.contains(reason), qPrintable(r.reason));
        QVERIFY(bytes.isEmpty());
    }
}

void TstFileAccess::changesOnDiskAreSeen_data()
{
    QTest::addColumn<QString>("change");
    QTest::addColumn<int>("seen"); // fileaccess::Change

    const int none = int(fileaccess::Change::None), changed = int(fileaccess::Change::Changed);
    QTest::newRow("nothing") << u"nothing"_s << none;
    // The content is untouched, so a changed mode must not be reported as another program's edit.
    QTest::newRow("mode changed") << u"chmod"_s << none;
    QTest::newRow("content, same size, time set back") << u"same size"_s << changed;
    QTest::newRow("appended") << u"append"_s << changed;
    QTest::newRow("touched") << u"touch"_s << changed;
    QTest::newRow("replaced by another file") << u"replace"_s << changed;
    QTest::newRow("removed") << u"remove"_s << int(fileaccess::Change::Gone);
    // The save is given the same DiskState as the read, so the comparison afterwards is with the
    // file as saved, not as first read.
    QTest::newRow("saved by us") << u"our save"_s << none;
}

void TstFileAccess::changesOnDiskAreSeen()
{
    QFETCH(QString, change);
    QFETCH(int, seen);

    QTemporaryDir dir;
    const QString path = dir.filePath(u"f.txt"_s);
    const QByteArray file = native(path);
    QVERIFY(put(file, kOld));
    QByteArray bytes;
    fileaccess::DiskState state;
    QVERIFY(fileaccess::readAll(path, bytes, &state).ok());
    struct stat st {};
    QVERIFY(::stat(file.constData(), &st) == 0);
    // Taken with nanoseconds before any change, so that a case can put back exactly the times the
    // file had when it was read.
    const timespec times[2] = {st.st_atim, st.st_mtim};

    if (change == u"chmod") {
        QVERIFY(::chmod(file.constData(), 0600) == 0);
    } else if (change == u"same size") {
        QByteArray altered = kOld;
        // One letter changes from "o" to "O", so the size stays the same. With the old times
        // restored, neither size nor modification time gives the change away.
        altered[0] = 'O';
        QVERIFY(put(file, altered));
        QVERIFY(::utimensat(AT_FDCWD, file.constData(), times, 0) == 0);
    } else if (change == u"append") {
        QVERIFY(put(file, kOld + "more"));
    } else if (change == u"touch") {
        const timespec later[2] = {st.st_atim, {st.st_mtim.tv_sec + 10, st.st_mtim.tv_nsec}};
        QVERIFY(::utimensat(AT_FDCWD, file.constData(), later, 0) == 0);
    } else if (change == u"replace") {
        // The new file has the same bytes but is another object with its own inode, and that alone
        // has to count as a change.
        QVERIFY(put(native(dir.filePath(u"g.txt"_s)), kOld));
        QVERIFY(::rename(native(dir.filePath(u"g.txt"_s)).constData(), file.constData()) == 0);
    } else if (change == u"remove") {
        QVERIFY(::unlink(file.constData()) == 0);
    } else if (change == u"our save") {
        QVERIFY(fileaccess::writeAll(path, kNew, &state).ok());
    }
    QCOMPARE(int(fileaccess::changedSince(path, state)), seen);
}

// The folder part of a path as the system resolves it; the file's own name kept.
void TstFileAccess::pathsAreResolvedByTheSystem()
{
    QTemporaryDir dir;
    // The temporary folder may itself be reached through a link; its resolved form is needed for
    // the expected path to match.
    const QString root = QFileInfo(dir.path()).canonicalFilePath();
    QVERIFY(QDir().mkpath(root + u"/real/inner"_s));
    QVERIFY(QFile::link(root + u"/real/inner"_s, root + u"/link"_s));
    QVERIFY(put(native(root + u"/real/f.txt"_s), kOld));
    // The two files differ in content, so reading or writing the wrong one is caught and not just
    // a wrong path string.
    QVERIFY(put(native(root + u"/f.txt"_s), "the other file"));

    // Text-wise "link/../f.txt" is root/f.txt; the system finds root/real/f.txt.
    const QString viaLink = root + u"/link/../f.txt"_s;
    QCOMPARE(fileaccess::resolvedPath(viaLink), root + u"/real/f.txt"_s);
    QByteArray bytes;
    QVERIFY(fileaccess::readAll(viaLink, bytes).ok());
    QCOMPARE(bytes, kOld);
    QVERIFY(fileaccess::writeAll(viaLink, kNew).ok());
    QCOMPARE(bytesOf(native(root + u"/real/f.txt"_s)), kNew);
    QCOMPARE(bytesOf(native(root + u"/f.txt"_s)), QByteArray("the other file"));
}

// Content handed over piece by piece: written in order, fingerprinted as a read of the
// whole file is; a source that fails part way leaves the file, and the folder, as they were.
void TstFileAccess::contentInPieces_data()
{
    QTest::addColumn<QString>("setup");
    QTest::addColumn<int>("failAfter"); // pieces handed out before the source fails; -1 never
    for (const QString& setup : {u"plain"_s, u"hard link"_s, u"new file"_s}) {
        QTest::addRow("%s, complete", qPrintable(setup)) << setup << -1;
        QTest::addRow("%s, fails after 3 pieces", qPrintable(setup)) << setup << 3;
        QTest::addRow("%s, fails at once", qPrintable(setup)) << setup << 0;
        // After all the pieces, of which the disk was asked to write some already.
        QTest::addRow("%s, fails at the end", qPrintable(setup)) << setup << 7;
    }
}

void TstFileAccess::contentInPieces()
{
    QFETCH(QString, setup);
    QFETCH(int, failAfter);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"f.txt"_s);
    if (setup != u"new file")
        QVERIFY(put(native(path), kOld));
    if (setup == u"hard link")
        QVERIFY(::link(native(path).constData(), native(dir.filePath(u"other"_s)).constData()) ==
                0);
    const QStringList entriesBefore = entries(dir.path());

    // Pieces of uneven sizes, one of them empty, some larger than a fingerprint block, the
    // last one large enough that the disk is asked to write the content before its end.
    QList<QByteArray> pieces;
    // Each piece repeats a letter of its own, so pieces written in the wrong order show up. The
    // sizes run 1, 700002, 0, 599997 and so on.
    for (int i = 0; i < 7; ++i)
        pieces.append(QByteArray(i == 2 ? 0 : (i * 700001) % 1500007 + 1, char('a' + i)));
    pieces.append(QByteArray(9 << 20, 'h'));
    int given = 0;
    int calls = 0;
    const fileaccess::ChunkSource source = [&](QByteArray& chunk) {
        // Counts calls from 0, so 3 lets three pieces through and -1 never matches.
        if (calls++ == failAfter)
            return FileResult::error(FileResult::Kind::Cancelled, u"stopped"_s);
        chunk = given < pieces.size() ? pieces.at(given) : QByteArray();
        // An empty piece in the middle would end the content: the next one instead.
        if (chunk.isEmpty() && given + 1 < pieces.size())
            chunk = pieces.at(++given);
        ++given;
        return FileResult::success();
    };
    fileaccess::DiskState state;
    const FileResult r = fileaccess::writeAll(path, source, 1 << 20, &state);
    if (failAfter >= 0) {
        // The source's own error has to come back unchanged, not turned into a general write
        // error.
        QCOMPARE(r.kind, FileResult::Kind::Cancelled);
        QCOMPARE(r.reason, u"stopped"_s);
        QCOMPARE(QFileInfo::exists(path), setup != u"new file");
        if (setup != u"new file")
            QCOMPARE(bytesOf(native(path)), kOld);
        QCOMPARE(entries(dir.path()), entriesBefore);
        return;
    }
    QVERIFY2(r.ok(), qPrintable(r.reason));
    const QByteArray whole = pieces.join();
    QCOMPARE(bytesOf(native(path)), whole);
    if (setup == u"hard link")
        QCOMPARE(bytesOf(native(dir.filePath(u"other"_s))), whole);
    QByteArray read;
    fileaccess::DiskState readState;
    QVERIFY(fileaccess::readAll(path, read, &readState).ok());
    // The fingerprint built while writing must equal the one from reading the file back; otherwise
    // the program's own save would look like a foreign change.
    QCOMPARE(state.contentHash, readState.contentHash);
    QVERIFY(state.sameStamp(readState));
    // The fingerprint depends on the content, not on how it was cut.
    fileaccess::ContentHash other;
    // Cut after three bytes, unlike any boundary between the pieces, and still the value must be
    // the same.
    other.add(QByteArrayView(whole).first(3));
    other.add(QByteArrayView(whole).sliced(3));
    QCOMPARE(other.value(), readState.contentHash);
    fileaccess::ContentHash changed;
    // Changes the last byte of a copy, so a hash that dropped the final partial block would be
    // caught.
    changed.add(QByteArray(whole).replace(whole.size() - 1, 1, "!"));
    QVERIFY(changed.value() != readState.contentHash);
}

// A large file is read in stretches at once: it comes whole and in order, also when it
// is shorter or longer than its size said when the read began.
void TstFileAccess::largeFilesReadWhole_data()
{
    QTest::addColumn<qint64>("size");
    QTest::addColumn<qint64>("sizeHint");
    constexpr qint64 MB = 1 << 20;
    QTest::newRow("as large as it said") << 13 * MB + 5 << 13 * MB + 5;
    QTest::newRow("whole stretches") << 16 * MB << 16 * MB;
    QTest::newRow("shorter than it said, in the last stretch") << 15 * MB << 16 * MB - 1;
    // The hint is more than twice the real size, so whole stretches lie beyond the end of the file
    // and must add nothing.
    QTest::newRow("shorter than it said by stretches") << 9 * MB + 77 << 20 * MB;
    // Here 4 MB and 3 bytes follow after the promised size, and reading has to go on past it.
    QTest::newRow("longer than it said") << 12 * MB + 3 << 8 * MB;
    // The cast is needed: a plain 0 is an int, and Qt Test demands the exact type of the column.
    QTest::newRow("empty now") << qint64(0) << 9 * MB;
}

void TstFileAccess::largeFilesReadWhole()
{
    QFETCH(qint64, size);
    QFETCH(qint64, sizeHint);
    QByteArray content(size, Qt::Uninitialized);
    for (qint64 i = 0; i < size; ++i)
        content[i] = char((i * 7 + i / 4093) & 0xFF);
    QTemporaryDir dir;
    const QString path = dir.filePath(u"large.txt"_s);
    QVERIFY(put(native(path), content));
    const int fd = ::open(native(path).constData(), O_RDONLY | O_CLOEXEC);
    QVERIFY(fd >= 0);
    QByteArray read;
    // Called on an open descriptor with a size of the test's choosing, which imitates a file that
    // grew or shrank without having to change it during the read.
    const int error = fileaccess::detail::readToEnd(fd, read, sizeHint, fileaccess::kLargestFile);
    ::close(fd);
    QCOMPARE(error, 0);
    QCOMPARE(read.size(), size);
    QVERIFY(read == content);
}

// Runs with a core application and no window system, so these tests need no display.
QTEST_GUILESS_MAIN(TstFileAccess)
#include "tst_fileaccess.moc"
