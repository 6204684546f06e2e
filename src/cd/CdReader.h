#pragma once

typedef struct _CdIo CdIo_t;
typedef struct cdrom_drive_s cdrom_drive_t;
typedef struct cdrom_paranoia_s cdrom_paranoia_t;

// Digital audio extraction from an open drive or image with libcdio-paranoia, which
// reads overlapping stretches and repairs what a worn disc gets wrong. Reads block for as
// long as the disc needs: use it on the player's thread, never on the window's.
class CdReader {
public:
    explicit CdReader(CdIo_t* cdio); // cdio stays owned by the caller and must outlive this
    ~CdReader();
    CdReader(const CdReader&) = delete;
    CdReader& operator=(const CdReader&) = delete;

    bool isValid() const { return m_paranoia != nullptr; }

    // Moves to sector; the next read returns that sector.
    void seek(int sector);
    int position() const { return m_position; }

    // Reads the sector at position() into out (cd::kBytesPerSector bytes of 16-bit stereo
    // samples in the machine's byte order) and moves on; false when it cannot be read.
    bool read(char* out);

private:
    cdrom_drive_t* m_drive = nullptr;
    cdrom_paranoia_t* m_paranoia = nullptr;
    int m_position = 0;
};
