#pragma once

#include <QByteArray>

#include <functional>

// Which of Qt's platforms the program starts on. Its window keeps the place it is given,
// its About box stays where it is put and its minimised dialogs come back with it, all of
// which X11 allows and Wayland does not (Wayland tells a client neither where its windows
// are nor that one was minimised). So X11 is preferred, through XWayland on a Wayland
// desktop, wherever an X server takes connections; Wayland itself is used where none
// does; and a platform the user names in QT_QPA_PLATFORM is always taken.
namespace windowsystem {

// The variables the choice reads; an empty one counts as unset, as it does for Qt.
struct Environment {
    QByteArray qtQpaPlatform;  // QT_QPA_PLATFORM
    QByteArray display;        // DISPLAY
    QByteArray waylandDisplay; // WAYLAND_DISPLAY
    QByteArray sessionType;    // XDG_SESSION_TYPE
};

Environment processEnvironment();

// The platform to ask Qt for ("xcb" or "wayland"), or empty to leave it to Qt: the user
// named one, or there is neither a reachable X server nor a Wayland desktop.
// xServerReachable is asked only about a non-empty DISPLAY.
QByteArray choosePlatform(const Environment& env,
                          const std::function<bool(const QByteArray& display)>& xServerReachable);

// Whether an X server takes a connection on display (with this user's authorisation).
bool xServerReachable(const QByteArray& display);

// Makes the choice for this process, in QT_QPA_PLATFORM; to be called before the
// application object is made.
void choosePlatformBeforeStart();

} // namespace windowsystem
