#pragma once

#include "cd/CdToc.h"

#include <QString>

#include <cstdint>
#include <memory>

#include <sys/types.h>

namespace cd::host {
enum class Op : std::int32_t;
}

// A CD-audio source: a drive, or a disc image (.cue with its .bin, cdrdao .toc, .nrg)
// that behaves like a drive with a disc in it. The library that reads it runs in a child
// process of its own (see CdHost.h); this object holds that process and asks it for the
// table of contents and the disc's sound. When the child fails, the source has no disc.
class CdDrive {
public:
    ~CdDrive();
    CdDrive(const CdDrive&) = delete;
    CdDrive& operator=(const CdDrive&) = delete;

    // The source the player uses: the drive or image named by the environment variable
    // MOSSLINE_CD_DEVICE, else the system's default CD drive; "" when there is none.
    static QString defaultSource();

    // Opens source; nullptr when it cannot be opened (no such drive or file, no
    // permission, not a disc image, held by another program, or an image the library
    // cannot read). exclusive opens a drive with O_EXCL: no other program can open it
    // exclusively or mount it meanwhile.
    static std::unique_ptr<CdDrive> open(const QString& source, bool exclusive);

    // Closes the tray of the drive source (an image has none) and gives a disc being
    // pulled in a few seconds to become readable. Runs on the player's thread.
    static void closeTray(const QString& source);

    bool isImage() const { return m_image; }
    const QString& source() const { return m_source; }

    // The disc's table of contents; empty without a disc, when it cannot be read or when
    // it is not one a disc can have.
    cd::Toc readToc();

    // Readies the extraction of the disc's audio; false when it cannot be extracted.
    bool openReader();
    // Reads one sector of audio (cd::kBytesPerSector bytes of 16-bit stereo samples in the
    // machine's byte order) into out; false when it cannot be read.
    bool readSector(int sector, char* out);

    // Opens a drive's tray; an image is only let go. Either way the source is closed.
    void eject();

private:
    CdDrive(pid_t child, int socket, QString source, bool image);

    int replyMs() const;
    bool ask(cd::host::Op op, int arg, void* reply, std::size_t size);
    bool receive(void* data, std::size_t size, int timeoutMs);
    void end(bool kill = false);

    pid_t m_child = -1;
    int m_socket = -1;
    QString m_source;
    bool m_image = false;
};
