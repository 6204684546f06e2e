#pragma once

class CdDrive;

// Digital audio extraction from an open drive or image with libcdio-paranoia, which
// reads overlapping stretches and repairs what a worn disc gets wrong. The extraction
// runs in the drive's child process; a read waits for it, for as long as the disc needs
// within the drive's time limit: use it on the player's thread, never on the window's.
class CdReader {
public:
    explicit CdReader(CdDrive& drive); // drive must outlive this
    CdReader(const CdReader&) = delete;
    CdReader& operator=(const CdReader&) = delete;

    bool isValid() const { return m_valid; }

    // Moves to sector; the next read returns that sector.
    void seek(int sector) { m_position = sector; }
    int position() const { return m_position; }

    // Reads the sector at position() into out (cd::kBytesPerSector bytes of 16-bit stereo
    // samples in the machine's byte order) and moves on; false when it cannot be read.
    bool read(char* out);

private:
    CdDrive& m_drive;
    bool m_valid = false;
    int m_position = 0;
};
