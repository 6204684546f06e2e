// libFuzzer target for the CD player's disc images: the bytes as an image (a Nero .nrg,
// a .cue sheet or a cdrdao .toc, chosen by the first byte) beside a .bin of twenty sectors
// of sound, opened as the player opens a source.
//
// The CD library reads the image in the player's child process, where whatever it does
// (failing its own checks, crashing, running past its arrays) only costs the disc. Here
// the promises of the window's side are checked: opening never ends this process; a
// table of contents is one a disc can have; the sectors of its audio can be asked for
// and nothing outside it is read. A broken promise is described on stderr and aborts, so
// libFuzzer keeps the input.

#include "cd/CdDrive.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>

namespace {

[[noreturn]] void broken(const char* what)
{
    std::fprintf(stderr, "fuzz_cdimage: %s\n", what);
    std::abort();
}

void write(const QString& path, const QByteArray& bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        broken("cannot write the image");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    static QTemporaryDir dir;
    static const bool binWritten = [] {
        QByteArray sound(20 * cd::kBytesPerSector, '\0');
        for (qsizetype i = 0; i < sound.size(); ++i)
            sound[i] = char(i * 7);
        write(dir.filePath(QStringLiteral("crafted.bin")), sound);
        return true;
    }();
    if (!binWritten || size == 0)
        return 0;
    static const char* const suffixes[] = {"crafted.nrg", "crafted.cue", "crafted.toc"};
    const QString path = dir.filePath(QLatin1String(suffixes[data[0] % 3]));
    write(path, QByteArray(reinterpret_cast<const char*>(data + 1), qsizetype(size - 1)));

    const std::unique_ptr<CdDrive> drive = CdDrive::open(path, false);
    if (drive) {
        const cd::Toc toc = drive->readToc();
        if (!toc.tracks.isEmpty() && !toc.isPossible())
            broken("a table of contents no disc can have");
        if (toc.hasAudio() && drive->openReader()) {
            char sector[cd::kBytesPerSector];
            drive->readSector(toc.start(), sector);
            drive->readSector(toc.end() - 1, sector);
            if (drive->readSector(toc.end(), sector))
                broken("a sector past the audio was read");
        }
    }
    QFile::remove(path);
    return 0;
}
