#include "cd/CdReader.h"

#include "cd/CdToc.h"

#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <cstdio>
#include <cstring>

namespace {
// Retries of one stretch before paranoia gives up on it and skips: a scratch costs a
// moment of silence instead of a player that stops for minutes.
constexpr int kMaxRetries = 5;
} // namespace

CdReader::CdReader(CdIo_t* cdio)
{
    if (!cdio)
        return;
    m_drive = cdio_cddap_identify_cdio(cdio, CDDA_MESSAGE_FORGETIT, nullptr);
    if (!m_drive)
        return;
    cdio_cddap_verbose_set(m_drive, CDDA_MESSAGE_FORGETIT, CDDA_MESSAGE_FORGETIT);
    if (cdio_cddap_open(m_drive) != 0) {
        cdio_cddap_close_no_free_cdio(m_drive);
        m_drive = nullptr;
        return;
    }
    m_paranoia = cdio_paranoia_init(m_drive);
    if (m_paranoia)
        cdio_paranoia_modeset(m_paranoia, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
}

CdReader::~CdReader()
{
    if (m_paranoia)
        cdio_paranoia_free(m_paranoia);
    if (m_drive)
        cdio_cddap_close_no_free_cdio(m_drive);
}

void CdReader::seek(int sector)
{
    m_position = sector;
    if (m_paranoia)
        cdio_paranoia_seek(m_paranoia, sector, SEEK_SET);
}

bool CdReader::read(char* out)
{
    if (!m_paranoia)
        return false;
    const int16_t* samples = cdio_paranoia_read_limited(m_paranoia, nullptr, kMaxRetries);
    if (!samples)
        return false;
    std::memcpy(out, samples, cd::kBytesPerSector);
    ++m_position;
    return true;
}
