#include "cd/CdDrive.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThread>

#include <cdio/cdio.h>
#include <cdio/logging.h>

#include <fcntl.h>
#include <linux/cdrom.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <mutex>

Q_LOGGING_CATEGORY(lcCd, "mossline.cd", QtWarningMsg)

namespace {
// A CD-Extra disc's data session starts this many sectors after its audio session's
// last sector: lead-out (90 s), lead-in (60 s) and pregap (2 s). The TOC counts them into
// the last audio track, where they cannot be read.
constexpr int kSessionGap = 11400;

cdio_log_handler_t g_defaultLog = nullptr;

// libcdio writes its complaints to stderr; a player without a disc has nothing to say,
// so they go to a logging category instead. Assertions keep their default handling.
void logToCategory(cdio_log_level_t level, const char message[])
{
    if (level >= CDIO_LOG_ASSERT && g_defaultLog) {
        g_defaultLog(level, message);
        return;
    }
    qCDebug(lcCd) << message;
}

void quietLibcdio()
{
    static std::once_flag once;
    std::call_once(once, [] { g_defaultLog = cdio_log_set_handler(logToCategory); });
}

// The kernel's idea of the drive: CDS_NO_DISC, CDS_TRAY_OPEN, CDS_DRIVE_NOT_READY,
// CDS_DISC_OK, or CDS_NO_INFO when it cannot tell.
int driveStatus(const QByteArray& device)
{
    const int fd = ::open(device.constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return CDS_NO_INFO;
    const int status = ::ioctl(fd, CDROM_DRIVE_STATUS, CDSL_CURRENT);
    ::close(fd);
    return status < 0 ? CDS_NO_INFO : status;
}

bool isCdDrive(const QByteArray& device)
{
    const int fd = ::open(device.constData(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    const bool drive = ::ioctl(fd, CDROM_GET_CAPABILITY, 0) != -1;
    ::close(fd);
    return drive;
}
} // namespace

CdDrive::CdDrive(CdIo_t* cdio, QString source, bool image)
    : m_cdio(cdio), m_source(std::move(source)), m_image(image)
{
}

CdDrive::~CdDrive()
{
    if (m_cdio)
        cdio_destroy(m_cdio);
}

QString CdDrive::defaultSource()
{
    const QString named = qEnvironmentVariable("MOSSLINE_CD_DEVICE");
    if (!named.isEmpty())
        return named;
    quietLibcdio();
    driver_id_t driver = DRIVER_DEVICE;
    char* device = cdio_get_default_device_driver(&driver);
    if (!device)
        return {};
    const QString result = QString::fromLocal8Bit(device);
    cdio_free(device);
    return result;
}

std::unique_ptr<CdDrive> CdDrive::open(const QString& source, bool exclusive)
{
    if (source.isEmpty())
        return nullptr;
    quietLibcdio();
    const QFileInfo info(source);
    if (!info.exists())
        return nullptr;
    const QByteArray path = QFile::encodeName(source);
    // Regular files are images; everything else must be a drive.
    const bool image = info.isFile();
    if (!image && !isCdDrive(path))
        return nullptr;
    CdIo_t* cdio = image ? cdio_open(path.constData(), DRIVER_UNKNOWN)
                         : cdio_open_am(path.constData(), DRIVER_DEVICE,
                                        exclusive ? "MMC_RDWR_EXCL" : "IOCTL");
    if (!cdio)
        return nullptr;
    return std::unique_ptr<CdDrive>(new CdDrive(cdio, source, image));
}

void CdDrive::closeTray(const QString& source)
{
    const QFileInfo info(source);
    if (!info.exists() || info.isFile())
        return;
    quietLibcdio();
    const QByteArray device = QFile::encodeName(source);
    cdio_close_tray(device.constData(), nullptr);
    // A drive reads a new disc's lead-in for some seconds after the tray closes.
    const QDeadlineTimer deadline(15000);
    while (driveStatus(device) == CDS_DRIVE_NOT_READY && !deadline.hasExpired())
        QThread::msleep(250);
}

cd::Toc CdDrive::readToc() const
{
    if (!m_cdio)
        return {};
    const track_t first = cdio_get_first_track_num(m_cdio);
    const track_t count = cdio_get_num_tracks(m_cdio);
    if (first == CDIO_INVALID_TRACK || count == CDIO_INVALID_TRACK || count == 0)
        return {};
    cd::Toc toc;
    for (int n = first; n < first + count; ++n) {
        const auto number = static_cast<track_t>(n);
        const lsn_t begin = cdio_get_track_lsn(m_cdio, number);
        const lsn_t last = cdio_get_track_last_lsn(m_cdio, number);
        if (begin == CDIO_INVALID_LSN || last == CDIO_INVALID_LSN || last < begin)
            return {};
        toc.tracks.append(
            {n, begin, last, cdio_get_track_format(m_cdio, number) == TRACK_FORMAT_AUDIO});
    }
    lsn_t lastSession = 0;
    if (cdio_get_last_session(m_cdio, &lastSession) == DRIVER_OP_SUCCESS && lastSession > 0) {
        for (qsizetype i = 0; i + 1 < toc.tracks.size(); ++i) {
            cd::Track& t = toc.tracks[i];
            const cd::Track& next = toc.tracks[i + 1];
            if (t.audio && !next.audio && next.first == lastSession)
                t.last = std::max(t.first, next.first - kSessionGap - 1);
        }
    }
    return toc;
}

void CdDrive::eject()
{
    if (!m_cdio)
        return;
    // On an image, cdio_eject_media frees the handle's state but leaves the pointer set,
    // and destroying it afterwards crashes: an image is only destroyed.
    if (!m_image)
        cdio_eject_media(&m_cdio); // destroys the handle and clears it when it succeeds
    if (m_cdio)
        cdio_destroy(m_cdio);
    m_cdio = nullptr;
}
