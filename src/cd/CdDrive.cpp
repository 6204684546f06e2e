#include "cd/CdDrive.h"

#include "cd/CdHost.h"

#include <QDeadlineTimer>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QThread>

#include <cdio/cdio.h>
#include <cdio/logging.h>

#include <fcntl.h>
#include <linux/cdrom.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <mutex>
#include <thread>
#include <utility>

Q_LOGGING_CATEGORY(lcCd, "mossline.cd", QtWarningMsg)

namespace {
// How long the child may take to answer. An image answers at once when it answers at
// all; a drive may need to spin up, or to retry a scratched stretch.
constexpr int kImageReplyMs = 5000;
constexpr int kDriveReplyMs = 30000;
// How long a child told to end may take before it is killed.
constexpr int kEndMs = 1000;

cdio_log_handler_t g_defaultLog = nullptr;

// libcdio writes its complaints to stderr; a player without a disc has nothing to say,
// so they go to a logging category instead. Assertions keep their default handling: the
// window's side only asks the library for the default drive and to close a tray, and
// everything that reads a disc runs in the child.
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

// Waits up to ms for child to end; false when it has not. status is 0 when the child
// was collected elsewhere.
bool collect(pid_t child, int ms, int* status)
{
    const QDeadlineTimer deadline(ms);
    for (;;) {
        const pid_t done = ::waitpid(child, status, WNOHANG);
        if (done != 0) {
            if (done < 0)
                *status = 0;
            return true;
        }
        if (deadline.hasExpired())
            return false;
        QThread::msleep(5);
    }
}

// Forks the disc's process. It starts with the signal handling a newly started program
// has: the window's handlers (SIGTERM and SIGHUP write to the window's end-signal pipe,
// which the child shares) become the default actions, signals the window ignores stay
// ignored, and nothing is blocked. Every signal is blocked across the fork, so that none
// reaches the child while it still carries the window's handlers.
pid_t forkWithOwnSignals()
{
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    const pid_t child = ::fork();
    if (child == 0) {
        for (int s = 1; s < NSIG; ++s) {
            struct sigaction was {};
            if (s == SIGKILL || s == SIGSTOP || ::sigaction(s, nullptr, &was) != 0 ||
                (!(was.sa_flags & SA_SIGINFO) && was.sa_handler == SIG_IGN))
                continue;
            struct sigaction fresh {};
            fresh.sa_handler = SIG_DFL;
            sigemptyset(&fresh.sa_mask);
            ::sigaction(s, &fresh, nullptr);
        }
        sigset_t none;
        sigemptyset(&none);
        ::pthread_sigmask(SIG_SETMASK, &none, nullptr);
        return 0;
    }
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    return child;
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

CdDrive::CdDrive(pid_t child, int socket, QString source, bool image)
    : m_child(child), m_socket(socket), m_source(std::move(source)), m_image(image)
{
}

CdDrive::~CdDrive()
{
    end();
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
    const QFileInfo info(source);
    if (!info.exists())
        return nullptr;
    const QByteArray path = QFile::encodeName(source);
    // Regular files are images; everything else must be a drive.
    const bool image = info.isFile();
    if (!image && !isCdDrive(path))
        return nullptr;
    int ends[2];
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, ends) != 0)
        return nullptr;
    const pid_t child = forkWithOwnSignals();
    if (child == 0)
        cd::host::serve(ends[1], path.constData(), image, exclusive);
    ::close(ends[1]);
    if (child < 0) {
        ::close(ends[0]);
        return nullptr;
    }
    std::unique_ptr<CdDrive> drive(new CdDrive(child, ends[0], source, image));
    std::int32_t opened = 0;
    if (!drive->receive(&opened, sizeof opened, drive->replyMs()) || opened != cd::host::kOpened)
        return nullptr;
    return drive;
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

cd::Toc CdDrive::readToc()
{
    std::int32_t count = -1;
    if (!ask(cd::host::Op::Toc, 0, &count, sizeof count) || count <= 0)
        return {};
    if (count > cd::kMaxTracks) {
        end(true); // the rest of its answer would be read as the next one
        return {};
    }
    cd::host::WireTrack tracks[cd::kMaxTracks];
    if (!receive(tracks, sizeof(cd::host::WireTrack) * std::size_t(count), replyMs()))
        return {};
    cd::Toc toc;
    for (int i = 0; i < count; ++i)
        toc.tracks.append(
            {tracks[i].number, tracks[i].first, tracks[i].last, tracks[i].audio != 0});
    if (!toc.isPossible()) {
        qCInfo(lcCd) << "not a disc's table of contents:" << m_source;
        return {};
    }
    return toc;
}

bool CdDrive::openReader()
{
    std::int32_t ok = 0;
    return ask(cd::host::Op::OpenReader, 0, &ok, sizeof ok) && ok == 1;
}

bool CdDrive::readSector(int sector, char* out)
{
    std::int32_t ok = 0;
    return ask(cd::host::Op::Read, sector, &ok, sizeof ok) && ok == 1 &&
           receive(out, cd::kBytesPerSector, replyMs());
}

void CdDrive::eject()
{
    std::int32_t ok = 0;
    ask(cd::host::Op::Eject, 0, &ok, sizeof ok);
    end();
}

int CdDrive::replyMs() const
{
    return m_image ? kImageReplyMs : kDriveReplyMs;
}

// Sends a request and receives the first part of its answer.
bool CdDrive::ask(cd::host::Op op, int arg, void* reply, std::size_t size)
{
    if (m_socket < 0)
        return false;
    const cd::host::Request request = {op, arg};
    if (!cd::host::sendAll(m_socket, &request, sizeof request)) {
        end(true);
        return false;
    }
    return receive(reply, size, replyMs());
}

// A child that does not answer in time, or answers short, has failed: it is ended.
bool CdDrive::receive(void* data, std::size_t size, int timeoutMs)
{
    if (m_socket >= 0 && cd::host::receiveAll(m_socket, data, size, timeoutMs))
        return true;
    end(true);
    return false;
}

// Closes the socket, which ends a child that is waiting for requests, and collects the
// child; one that is still busy after kEndMs, or has failed (kill), is killed. A child
// that cannot die yet (held in the kernel by a stuck read) is collected by a thread of
// its own: the player never waits for it.
void CdDrive::end(bool kill)
{
    if (m_socket >= 0)
        ::close(m_socket);
    m_socket = -1;
    if (m_child <= 0)
        return;
    const pid_t child = std::exchange(m_child, -1);
    int status = 0;
    if (kill || !collect(child, kEndMs, &status)) {
        ::kill(child, SIGKILL);
        if (!collect(child, kEndMs, &status)) {
            qCInfo(lcCd) << "the disc's process for" << m_source << "does not end";
            std::thread([child] {
                int ignored = 0;
                ::waitpid(child, &ignored, 0);
            }).detach();
            return;
        }
    }
    if (WIFSIGNALED(status))
        qCInfo(lcCd) << "the disc's process for" << m_source << "ended by signal"
                     << WTERMSIG(status);
    else if (WIFEXITED(status) && WEXITSTATUS(status) != 0)
        qCInfo(lcCd) << "the disc's process for" << m_source << "ended with status"
                     << WEXITSTATUS(status);
}
