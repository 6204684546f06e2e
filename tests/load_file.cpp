// Loads a file as the window does, with the address space this process may take limited to
// what it holds now and a given number of megabytes more, and prints how the load ended:
// "ok" or the kind of failure and its reason. The memory a load needs cannot be known
// exactly before it runs, so running out on the way must end the load, not the program.
//
//   mossline_load_file FILE EXTRA_MB
#include "buffer/BufferLoad.h"
#include "text/Parallel.h"

#include <QCoreApplication>
#include <QFile>
#include <QTextStream>

#include <sys/resource.h>

#include <cstdlib>
#include <latch>

namespace {

qint64 addressSpaceNow()
{
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return -1;
    for (QByteArray line; !(line = status.readLine()).isEmpty();)
        if (line.startsWith("VmSize:"))
            return line.mid(7).trimmed().split(' ').value(0).toLongLong() * 1024;
    return -1;
}

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    if (argc != 3)
        return 2;
    // Every thread of the pool is made now, each job holding its thread until all have one,
    // so that their stacks are in what is counted: a thread the pool could not make under the
    // limit would fail in Qt, not in the load.
    std::latch allThere(codec::parallel::threads());
    codec::parallel::forEach(codec::parallel::threads(), [&](int) { allThere.arrive_and_wait(); });
    const qint64 now = addressSpaceNow();
    if (now < 0)
        return 2;
    const rlimit limit{rlim_t(now + (qint64(std::atoi(argv[2])) << 20)),
                       rlim_t(now + (qint64(std::atoi(argv[2])) << 20))};
    if (::setrlimit(RLIMIT_AS, &limit) != 0)
        return 2;
    const bufferload::Loaded loaded = bufferload::load(QString::fromLocal8Bit(argv[1]));
    QTextStream out(stdout);
    if (loaded.result.ok())
        out << "ok\n";
    else
        out << int(loaded.result.kind) << ' ' << loaded.result.reason << '\n';
    return 0;
}
