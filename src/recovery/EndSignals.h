#pragma once

#include <QObject>

#include <functional>

class QSocketNotifier;

// SIGTERM and SIGHUP, the requests to end that come from outside (a shutdown, a closed
// terminal, kill), turned into a call on the window's thread. The signal handler only
// writes to a pipe that the event loop watches.
class EndSignals : public QObject {
public:
    explicit EndSignals(std::function<void(int signal)> handler, QObject* parent = nullptr);
    // Puts the default handling back.
    ~EndSignals() override;

private:
    std::function<void(int)> m_handler;
    QSocketNotifier* m_notifier = nullptr;
};
