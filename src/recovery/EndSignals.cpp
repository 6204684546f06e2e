/*
 * Carries SIGTERM and SIGHUP out of the signal handler into a callback run by the event loop.
 * onSignal writes the signal's number as one byte to a process-wide pipe, and the notifier reads
 * the bytes back, calling the handler once for each.
 */
#include "recovery/EndSignals.h"

#include <QSocketNotifier>

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>

namespace {

int g_pipe[2] = {-1, -1};
constexpr int kSignals[] = {SIGTERM, SIGHUP};

void onSignal(int signal)
{
    // The interrupted code may be about to read errno, which write can change.
    const int saved = errno;
    const char byte = static_cast<char>(signal);
    [[maybe_unused]] const ssize_t n = ::write(g_pipe[1], &byte, 1);
    errno = saved;
}

} // namespace

EndSignals::EndSignals(std::function<void(int)> handler, QObject* parent)
    : QObject(parent), m_handler(std::move(handler))
{
    // Non-blocking, so a full pipe cannot stall the signal handler and the read loop ends once the
    // pipe is empty. If no pipe can be made, the signals keep their previous handling.
    if (g_pipe[0] < 0 && ::pipe2(g_pipe, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    m_notifier = new QSocketNotifier(g_pipe[0], QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, [this] {
        char byte = 0;
        while (::read(g_pipe[0], &byte, 1) == 1)
            m_handler(static_cast<unsigned char>(byte));
    });
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    for (const int s : kSignals)
        ::sigaction(s, &action, nullptr);
}

EndSignals::~EndSignals()
{
    for (const int s : kSignals)
        ::signal(s, SIG_DFL);
}
