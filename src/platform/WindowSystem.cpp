/*
 * Turns four environment variables and a trial X connection into a platform name, exported through
 * QT_QPA_PLATFORM for Qt to read later.
 */
#include "platform/WindowSystem.h"

#include <xcb/xcb.h>

namespace windowsystem {

Environment processEnvironment()
{
    return {qgetenv("QT_QPA_PLATFORM"), qgetenv("DISPLAY"), qgetenv("WAYLAND_DISPLAY"),
            qgetenv("XDG_SESSION_TYPE")};
}

QByteArray choosePlatform(const Environment& env,
                          const std::function<bool(const QByteArray& display)>& xServerReachable)
{
    if (!env.qtQpaPlatform.isEmpty())
        return {};
    // A DISPLAY of ":0" with no server behind it falls through, so WAYLAND_DISPLAY "wayland-0"
    // then gives "wayland".
    if (!env.display.isEmpty() && xServerReachable(env.display))
        return QByteArrayLiteral("xcb");
    if (!env.waylandDisplay.isEmpty() || env.sessionType == "wayland")
        return QByteArrayLiteral("wayland");
    return {};
}

bool xServerReachable(const QByteArray& display)
{
    // xcb_connect would take DISPLAY from the environment for a null name.
    if (display.isEmpty())
        return false;
    // xcb_connect returns a non-null object even on failure, so the error check decides and both
    // outcomes need the disconnect.
    xcb_connection_t* connection = xcb_connect(display.constData(), nullptr);
    const bool reachable = xcb_connection_has_error(connection) == 0;
    xcb_disconnect(connection);
    return reachable;
}

void choosePlatformBeforeStart()
{
    const QByteArray platform = choosePlatform(processEnvironment(), xServerReachable);
    // An empty choice leaves the variable as it was, including a user's own value.
    if (!platform.isEmpty())
        qputenv("QT_QPA_PLATFORM", platform);
}

} // namespace windowsystem
