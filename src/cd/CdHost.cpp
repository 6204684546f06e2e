#include "cd/CdHost.h"

#include "cd/CdToc.h"

#include <cdio/cdio.h>
#include <cdio/logging.h>
#include <cdio/paranoia/cdda.h>
#include <cdio/paranoia/paranoia.h>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace cd::host {

namespace {

// A CD-Extra disc's data session starts this many sectors after its audio session's
// last sector: lead-out (90 s), lead-in (60 s) and pregap (2 s). The TOC counts them into
// the last audio track, where they cannot be read.
constexpr int kSessionGap = 11400;

// Retries of one stretch before paranoia gives up on it and skips: a scratch costs a
// moment of silence instead of a player that stops for minutes.
constexpr int kMaxRetries = 5;

// How much more memory the child may take than the parent had: far more than a disc's
// bookkeeping needs, far less than would push the machine into swapping.
constexpr rlim_t kSpareAddressSpace = rlim_t(512) << 20;

// The child's exit status when the library gave up (a failed check or a crash).
constexpr int kLibraryFailed = 70;

void libraryFailed(int)
{
    _exit(kLibraryFailed);
}

// libcdio's own handler exits on errors and aborts on failed checks; here errors are
// only noted by the reply, and a failed check ends the child at once.
void logHandler(cdio_log_level_t level, const char[])
{
    if (level >= CDIO_LOG_ASSERT)
        _exit(kLibraryFailed);
}

// The child's address space, in bytes, from /proc/self/statm; 0 when unknown.
rlim_t addressSpace()
{
    const int fd = ::open("/proc/self/statm", O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return 0;
    char text[64] = {};
    const ssize_t n = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (n <= 0)
        return 0;
    return rlim_t(std::strtoull(text, nullptr, 10)) * rlim_t(::sysconf(_SC_PAGESIZE));
}

// Cuts the child loose from the parent's state: only the socket stays open (as fd 3), a
// crash or a failed check ends it quietly (no core file, no abort message), it is the
// first to go when memory runs out, and it dies with the thread that forked it.
int isolate(int socket)
{
    ::prctl(PR_SET_PDEATHSIG, SIGKILL);
    if (socket != 3) {
        ::dup2(socket, 3);
        socket = 3;
    }
    ::close_range(4, ~0U, 0);

    // A stack run over by the library still leaves room to end on.
    static char altStack[64 * 1024];
    stack_t stack = {};
    stack.ss_sp = altStack;
    stack.ss_size = sizeof altStack;
    ::sigaltstack(&stack, nullptr);
    struct sigaction crash = {};
    crash.sa_handler = libraryFailed;
    crash.sa_flags = SA_ONSTACK;
    for (int sig : {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGSYS})
        ::sigaction(sig, &crash, nullptr);
    ::signal(SIGPIPE, SIG_IGN);
    sigset_t all;
    sigfillset(&all);
    ::pthread_sigmask(SIG_UNBLOCK, &all, nullptr);

    const rlimit noCore = {0, 0};
    ::setrlimit(RLIMIT_CORE, &noCore);
    if (const rlim_t used = addressSpace()) {
        const rlimit space = {used + kSpareAddressSpace, used + kSpareAddressSpace};
        ::setrlimit(RLIMIT_AS, &space);
    }
    const int oom = ::open("/proc/self/oom_score_adj", O_WRONLY | O_CLOEXEC);
    if (oom >= 0) {
        [[maybe_unused]] const ssize_t written = ::write(oom, "1000", 4);
        ::close(oom);
    }
    cdio_log_set_handler(logHandler);
    return socket;
}

// The open source and what the child has learnt of it.
class Disc {
public:
    Disc(CdIo_t* cdio, bool image) : m_cdio(cdio), m_image(image) {}

    // Answers one request; false when the child is to end.
    bool answer(int socket, const Request& r);

private:
    bool sendToc(int socket);
    bool openReader();
    bool read(int sector, char* out);
    void eject();

    CdIo_t* m_cdio;
    bool m_image;
    cdrom_drive_t* m_drive = nullptr;
    cdrom_paranoia_t* m_paranoia = nullptr;
    int m_next = -1;       // the sector paranoia returns next
    int m_lastSector = -1; // the last sector of the table of contents sent
};

bool Disc::answer(int socket, const Request& r)
{
    switch (r.op) {
    case Op::Toc:
        return sendToc(socket);
    case Op::OpenReader: {
        const std::int32_t ok = openReader() ? 1 : 0;
        return sendAll(socket, &ok, sizeof ok);
    }
    case Op::Read: {
        char reply[sizeof(std::int32_t) + kBytesPerSector];
        const std::int32_t ok = read(r.arg, reply + sizeof ok) ? 1 : 0;
        std::memcpy(reply, &ok, sizeof ok);
        return sendAll(socket, reply, ok ? sizeof reply : sizeof ok);
    }
    case Op::Eject: {
        eject();
        const std::int32_t ok = 1;
        sendAll(socket, &ok, sizeof ok);
        return false;
    }
    }
    return false;
}

bool Disc::sendToc(int socket)
{
    WireTrack tracks[kMaxTracks] = {};
    std::int32_t count = -1;
    m_lastSector = -1;
    const track_t first = cdio_get_first_track_num(m_cdio);
    const track_t n = cdio_get_num_tracks(m_cdio);
    if (first != CDIO_INVALID_TRACK && n != CDIO_INVALID_TRACK && n <= kMaxTracks) {
        count = n;
        for (int i = 0; i < n; ++i) {
            const auto number = static_cast<track_t>(first + i);
            tracks[i] = {first + i, cdio_get_track_lsn(m_cdio, number),
                         cdio_get_track_last_lsn(m_cdio, number),
                         cdio_get_track_format(m_cdio, number) == TRACK_FORMAT_AUDIO};
        }
        lsn_t lastSession = 0;
        if (cdio_get_last_session(m_cdio, &lastSession) == DRIVER_OP_SUCCESS && lastSession > 0) {
            for (int i = 0; i + 1 < n; ++i) {
                WireTrack& t = tracks[i];
                const WireTrack& next = tracks[i + 1];
                if (t.audio && !next.audio && next.first == lastSession)
                    t.last = std::max(t.first, next.first - kSessionGap - 1);
            }
        }
        for (int i = 0; i < n; ++i)
            if (tracks[i].audio)
                m_lastSector = std::max(m_lastSector, tracks[i].last);
    }
    return sendAll(socket, &count, sizeof count) &&
           (count <= 0 || sendAll(socket, tracks, sizeof(WireTrack) * std::size_t(count)));
}

bool Disc::openReader()
{
    if (m_paranoia)
        return true;
    if (m_drive)
        return false; // tried before
    m_drive = cdio_cddap_identify_cdio(m_cdio, CDDA_MESSAGE_FORGETIT, nullptr);
    if (!m_drive)
        return false;
    cdio_cddap_verbose_set(m_drive, CDDA_MESSAGE_FORGETIT, CDDA_MESSAGE_FORGETIT);
    if (cdio_cddap_open(m_drive) != 0)
        return false;
    m_paranoia = cdio_paranoia_init(m_drive);
    if (!m_paranoia)
        return false;
    cdio_paranoia_modeset(m_paranoia, PARANOIA_MODE_FULL ^ PARANOIA_MODE_NEVERSKIP);
    return true;
}

// Only sectors of the audio the table of contents lists are read: paranoia itself reads
// on from wherever it is asked to start.
bool Disc::read(int sector, char* out)
{
    if (!m_paranoia || sector < 0 || sector > m_lastSector)
        return false;
    if (sector != m_next)
        cdio_paranoia_seek(m_paranoia, sector, SEEK_SET);
    m_next = -1;
    const int16_t* samples = cdio_paranoia_read_limited(m_paranoia, nullptr, kMaxRetries);
    if (!samples)
        return false;
    std::memcpy(out, samples, kBytesPerSector);
    m_next = sector + 1;
    return true;
}

// Opens a drive's tray. On an image, cdio_eject_media frees the handle's state but leaves
// the pointer set: an image is only let go, which the child's end does.
void Disc::eject()
{
    if (!m_image)
        cdio_eject_media(&m_cdio);
}

// Moves all of size bytes, step (a send or a receive from the given offset) at a time,
// again after a signal; false when a step fails or moves nothing.
template <typename Step> bool whole(std::size_t size, Step step)
{
    std::size_t done = 0;
    while (done < size) {
        const ssize_t n = step(done);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        done += std::size_t(n);
    }
    return true;
}

} // namespace

bool sendAll(int socket, const void* data, std::size_t size)
{
    const char* p = static_cast<const char*>(data);
    return whole(size, [&](std::size_t done) {
        return ::send(socket, p + done, size - done, MSG_NOSIGNAL);
    });
}

bool receiveAll(int socket, void* data, std::size_t size, int timeoutMs)
{
    using Clock = std::chrono::steady_clock;
    const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    char* p = static_cast<char*>(data);
    return whole(size, [&](std::size_t done) -> ssize_t {
        int wait = -1;
        if (timeoutMs >= 0) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            wait = int(std::max<std::chrono::milliseconds::rep>(0, left.count()));
        }
        pollfd fd = {socket, POLLIN, 0};
        const int ready = ::poll(&fd, 1, wait);
        if (ready <= 0)
            return ready; // 0: the time is up
        return ::recv(socket, p + done, size - done, 0);
    });
}

void serve(int socket, const char* path, bool image, bool exclusive)
{
    socket = isolate(socket);
    CdIo_t* cdio = image ? cdio_open(path, DRIVER_UNKNOWN)
                         : cdio_open_am(path, DRIVER_DEVICE, exclusive ? "MMC_RDWR_EXCL" : "IOCTL");
    const std::int32_t opened = cdio ? kOpened : 0;
    if (!sendAll(socket, &opened, sizeof opened) || !cdio)
        _exit(0);
    Disc disc(cdio, image);
    Request r;
    while (receiveAll(socket, &r, sizeof r, -1) && disc.answer(socket, r)) {
    }
    // Ending the process lets the drive go; nothing of the library's needs tidying.
    _exit(0);
}

} // namespace cd::host
