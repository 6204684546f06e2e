#pragma once

// A save that rewrites a file in place, killed on the way: in a program of its own, as a run
// of the program that is killed is.
#include "text/FileAccess.h"
#include "text/RewriteNote.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QFile>
#include <QProcess>
#include <QProcessEnvironment>
#include <QString>
#include <QTemporaryFile>

#include <csignal>
#include <sys/stat.h>
#include <unistd.h>

namespace cutrewrite {

inline const QString kAsked = QStringLiteral("MOSSLINE_TEST_CUT_REWRITE");

// In the test program started by killDuringRewrite, before its main: the save.
inline void runIfAsked()
{
    const QList<QByteArray> how = qgetenv("MOSSLINE_TEST_CUT_REWRITE").split('\n');
    if (how.size() != 4)
        return;
    const qint64 after = how.at(0).toLongLong();
    const QString path = QFile::decodeName(how.at(1));
    QFile wantedFile(QFile::decodeName(how.at(2)));
    if (!wantedFile.open(QIODevice::ReadOnly))
        ::_exit(2);
    const QByteArray wanted = wantedFile.readAll();
    struct stat target {};
    if (::stat(how.at(1).constData(), &target) != 0)
        ::_exit(2);
    fileaccess::setRewriteNoteFolder(QFile::decodeName(how.at(3)));
    qint64 written = 0;
    fileaccess::setWriteHook([&](int fd, qint64 length) -> qint64 {
        struct stat st {};
        if (::fstat(fd, &st) != 0 || st.st_ino != target.st_ino || st.st_dev != target.st_dev)
            return length;
        if (written >= after)
            ::raise(SIGKILL);
        const qint64 allowed = std::min(length, after - written);
        written += allowed;
        return allowed;
    });
    fileaccess::writeAll(path, wanted);
    ::_exit(0);
}

inline const bool ranIfAsked = (runIfAsked(), true);

} // namespace cutrewrite

// Saves wanted into path (a file with a second link, so rewritten in place) in another run
// of this test program, with notes kept in notes, and kills it (SIGKILL) once `after` bytes
// of the file itself are written. True when it ended so.
inline bool killDuringRewrite(const QString& path, const QByteArray& wanted, qint64 after,
                              const QString& notes)
{
    QTemporaryFile wantedFile;
    if (!wantedFile.open() || wantedFile.write(wanted) != wanted.size() || !wantedFile.flush())
        return false;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(cutrewrite::kAsked, QString::number(after) + u'\n' + path + u'\n' +
                                       wantedFile.fileName() + u'\n' + notes);
    QProcess child;
    child.setProcessEnvironment(env);
    child.start(QCoreApplication::applicationFilePath(), {});
    return child.waitForFinished(60000) && child.exitStatus() == QProcess::CrashExit;
}
