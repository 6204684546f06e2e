/*
 * Settles the platform first, because Qt reads it at application start-up.
 */
#include "app/Startup.h"
#include "platform/WindowSystem.h"

int main(int argc, char** argv)
{
    windowsystem::choosePlatformBeforeStart();
    return runMossline(argc, argv);
}
