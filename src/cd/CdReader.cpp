/*
 * Reads sectors in sequence through the drive, advancing the position only on success.
 */
#include "cd/CdReader.h"

#include "cd/CdDrive.h"

CdReader::CdReader(CdDrive& drive) : m_drive(drive), m_valid(drive.openReader()) {}

bool CdReader::read(char* out)
{
    if (!m_valid || !m_drive.readSector(m_position, out))
        return false;
    ++m_position;
    return true;
}
