// Opens a file into a text buffer as the program will, and says what it holds: for
// measuring the time and memory of opening (run under /usr/bin/time -v). With a second
// file, also types a character in the middle and saves there, and says how long it took.
#include "buffer/BufferLoad.h"
#include "buffer/BufferSave.h"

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
    if (argc != 2 && argc != 3) {
        std::fprintf(stderr, "usage: buffer_open FILE [SAVED]\n");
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
    if (argc == 3) {
        loaded.buffer->replace(loaded.buffer->size() / 2, loaded.buffer->size() / 2,
                               QStringLiteral("x"));
        timer.restart();
        const FileResult saved = buffersave::save(
            loaded.buffer->snapshot(), QString::fromLocal8Bit(argv[2]), loaded.format, nullptr);
        if (!saved.ok()) {
            std::fprintf(stderr, "%s\n", saved.reason.toUtf8().constData());
            return 1;
        }
        std::printf("saved after one edit in %lld ms\n", static_cast<long long>(timer.elapsed()));
    }
    return 0;
}
