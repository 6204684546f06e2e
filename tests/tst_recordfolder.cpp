// The folder the recovery records are kept in, as a root's run may find it in a place
// others can write: made and checked without following a planted link, refused when
// another user could have put it there or may change it, private to the user otherwise.
#include "recovery/RecordStore.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtTest>

#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;

using namespace recovery;

namespace {

constexpr uid_t kNobody = 65534;

QByteArray native(const QString& path)
{
    return QFile::encodeName(path);
}

bool makeFolder(const QString& path, mode_t mode)
{
    return ::mkdir(native(path).constData(), 0700) == 0 &&
           ::chmod(native(path).constData(), mode) == 0;
}

struct stat statOf(const QString& path)
{
    struct stat st {};
    st.st_mode = 0;
    ::lstat(native(path).constData(), &st);
    return st;
}

// A record left by an ended program: unlocked, of this user, in folder.
bool leaveOrphan(const QString& folder)
{
    QFile f(folder + u"/1-00000000deadbeef.record"_s);
    return f.open(QIODevice::WriteOnly) && f.write("left") == 4;
}

} // namespace

class TstRecordFolder : public QObject {
    Q_OBJECT
private slots:
    void unsafeFoldersAreRefused_data();
    void unsafeFoldersAreRefused();
};

void TstRecordFolder::unsafeFoldersAreRefused_data()
{
    QTest::addColumn<int>("aboveMode"); // of the folder above; -1: missing, two levels too
    QTest::addColumn<QString>("kind"); // what stands at the folder's name: none, folder, link, file
    QTest::addColumn<int>("mode");     // the folder's
    QTest::addColumn<QString>("nobodyOwns"); // "folder", "above" or ""
    QTest::addColumn<bool>("refused");

    const QString none;
    QTest::newRow("missing, with the folders above it") << -1 << u"none"_s << 0 << none << false;
    QTest::newRow("ours, readable by others") << 0755 << u"folder"_s << 0755 << none << false;
    QTest::newRow("missing, in a sticky folder all may write")
        << 01777 << u"none"_s << 0 << none << false;
    QTest::newRow("link planted as the folder") << 0755 << u"link"_s << 0 << none << true;
    QTest::newRow("link planted in a sticky folder all may write")
        << 01777 << u"link"_s << 0 << none << true;
    QTest::newRow("a file in its place") << 0755 << u"file"_s << 0 << none << true;
    QTest::newRow("another user's folder") << 0755 << u"folder"_s << 0700 << u"folder"_s << true;
    QTest::newRow("ours, others may write") << 0755 << u"folder"_s << 0777 << none << true;
    QTest::newRow("ours, the group may write") << 0755 << u"folder"_s << 0770 << none << true;
    QTest::newRow("missing, in a folder all may write") << 0777 << u"none"_s << 0 << none << true;
    QTest::newRow("ours, in a folder the group may write")
        << 0775 << u"folder"_s << 0700 << none << true;
    QTest::newRow("ours, in another user's folder")
        << 0755 << u"folder"_s << 0700 << u"above"_s << true;
}

void TstRecordFolder::unsafeFoldersAreRefused()
{
    QFETCH(int, aboveMode);
    QFETCH(QString, kind);
    QFETCH(int, mode);
    QFETCH(QString, nobodyOwns);
    QFETCH(bool, refused);
    if (!nobodyOwns.isEmpty() && ::getuid() != 0)
        QSKIP("Needs root: gives a folder to the user nobody.");
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // Where a planted link leads: a folder of the user's that must stay as it is.
    const QString target = dir.filePath(u"target"_s);
    QVERIFY(makeFolder(target, 0755));
    QVERIFY(leaveOrphan(target));
    const QString above = dir.filePath(aboveMode < 0 ? u"a/b/state"_s : u"state"_s);
    if (aboveMode >= 0)
        QVERIFY(makeFolder(above, mode_t(aboveMode)));
    const QString folder = above + u"/mossline"_s;
    if (kind == u"link") {
        QVERIFY(QFile::link(target, folder));
    } else if (kind == u"file") {
        QFile f(folder);
        QVERIFY(f.open(QIODevice::WriteOnly));
    } else if (kind == u"folder") {
        QVERIFY(makeFolder(folder, mode_t(mode)));
        QVERIFY(leaveOrphan(folder));
    }
    if (!nobodyOwns.isEmpty())
        QCOMPARE(
            ::chown(native(nobodyOwns == u"folder" ? folder : above).constData(), kNobody, kNobody),
            0);
    const bool aboveAtFault =
        nobodyOwns == u"above" || ((aboveMode & 022) != 0 && (aboveMode & 01000) == 0);
    const struct stat before = statOf(folder);

    QString why;
    const bool prepared = prepareFolder(folder, &why);
    QString whyCreate;
    const std::unique_ptr<RecordFile> record = RecordFile::create(folder, &whyCreate);
    QString whyListed;
    const std::vector<Orphan> listed = orphans(folder, &whyListed);

    // What a planted link leads to is never changed, whatever happens to the folder.
    QCOMPARE(statOf(target).st_mode & 07777, 0755u);
    QCOMPARE(QDir(target).entryList(QDir::Files), QStringList{u"1-00000000deadbeef.record"_s});
    if (refused) {
        QVERIFY(!prepared);
        QVERIFY2(why.contains(u"記録用のフォルダー"_s), qPrintable(why));
        QVERIFY2(why.contains(aboveAtFault ? above : folder), qPrintable(why));
        QVERIFY(!record);
        QCOMPARE(whyCreate, why);
        QVERIFY(listed.empty());
        // Nothing to list where there is no folder; else the user hears why not.
        QCOMPARE(whyListed, kind == u"none" ? QString() : why);
        QVERIFY(!RecordFile::lockIfOrphaned(folder + u"/1-00000000deadbeef.record"_s));
        // Left as it was found.
        QCOMPARE(statOf(folder).st_mode, before.st_mode);
        QCOMPARE(statOf(folder).st_uid, before.st_uid);
    } else {
        QVERIFY2(prepared, qPrintable(why));
        const struct stat now = statOf(folder);
        QVERIFY(S_ISDIR(now.st_mode));
        QCOMPARE(now.st_mode & 07777, 0700u);
        QCOMPARE(now.st_uid, ::getuid());
        QVERIFY2(record, qPrintable(whyCreate));
        QCOMPARE(QFileInfo(record->path()).path(), folder);
        QCOMPARE(statOf(record->path()).st_mode & 07777, 0600u);
        QCOMPARE(listed.size(), size_t(kind == u"folder" ? 1 : 0));
        QCOMPARE(whyListed, QString());
    }
}

QTEST_MAIN(TstRecordFolder)
#include "tst_recordfolder.moc"
