#pragma once

// A save that rewrites a file in place, killed on the way.
#include "text/FileAccess.h"
#include "text/RewriteNote.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <csignal>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

// Saves wanted into path (a file with a second link, so rewritten in place) in a child
// process, with notes kept in notes, and kills the child (SIGKILL) once `after` bytes of the
// file itself are written. True when the child ended so.
inline bool killDuringRewrite(const QString& path, const QByteArray& wanted, qint64 after,
                              const QString& notes)
{
    struct stat target {};
    if (::stat(QFile::encodeName(path).constData(), &target) != 0)
        return false;
    const pid_t child = ::fork();
    if (child == 0) {
        fileaccess::setRewriteNoteFolder(notes);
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
    int status = 0;
    ::waitpid(child, &status, 0);
    return WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL;
}
