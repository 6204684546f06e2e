#pragma once

#include "cd/CdToc.h"

#include <QString>

#include <memory>

typedef struct _CdIo CdIo_t;

// A CD-audio source opened through libcdio: a drive, or a disc image (.cue with its .bin,
// cdrdao .toc, .nrg) that behaves like a drive with a disc in it.
class CdDrive {
public:
    ~CdDrive();
    CdDrive(const CdDrive&) = delete;
    CdDrive& operator=(const CdDrive&) = delete;

    // The source the player uses: the drive or image named by the environment variable
    // MOSSLINE_CD_DEVICE, else the system's default CD drive; "" when there is none.
    static QString defaultSource();

    // Opens source; nullptr when it cannot be opened (no such drive or file, no
    // permission, not a disc image, or held by another program). exclusive opens a drive
    // with O_EXCL: no other program can open it exclusively or mount it meanwhile.
    static std::unique_ptr<CdDrive> open(const QString& source, bool exclusive);

    // Closes the tray of the drive source (an image has none) and gives a disc being
    // pulled in a few seconds to become readable. Runs on the player's thread.
    static void closeTray(const QString& source);

    bool isImage() const { return m_image; }
    const QString& source() const { return m_source; }
    CdIo_t* handle() const { return m_cdio; }

    // The disc's table of contents; empty without a disc or when it cannot be read.
    cd::Toc readToc() const;

    // Opens a drive's tray; an image is only let go. Either way the handle is closed.
    void eject();

private:
    CdDrive(CdIo_t* cdio, QString source, bool image);

    CdIo_t* m_cdio = nullptr;
    QString m_source;
    bool m_image = false;
};
