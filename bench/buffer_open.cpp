// Opens a file into a text buffer as the program will, and says what it holds: for
// measuring the time and memory of opening (run under /usr/bin/time -v).
#include "buffer/BufferLoad.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>

#include <cstdio>

namespace {

// What the process holds in memory now (VmRSS), in MB.
long long residentMb()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (const QByteArray& line : status.readAll().split('\n')) {
        if (line.startsWith("VmRSS:"))
            return line.mid(6).trimmed().split(' ').value(0).toLongLong() / 1024;
    }
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: buffer_open FILE\n");
        return 2;
    }
    QElapsedTimer timer;
    timer.start();
    const bufferload::Loaded loaded = bufferload::load(QString::fromLocal8Bit(argv[1]));
    if (!loaded.result.ok()) {
        std::fprintf(stderr, "%s\n", loaded.result.reason.toUtf8().constData());
        return 1;
    }
    std::printf("%lld characters, %lld lines, %s, opened in %lld ms, %lld MB resident\n",
                static_cast<long long>(loaded.buffer->size()),
                static_cast<long long>(loaded.buffer->lineCount()),
                codec::encodingName(loaded.format.encoding).toUtf8().constData(),
                static_cast<long long>(timer.elapsed()), residentMb());
    return 0;
}
