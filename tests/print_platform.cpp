// Prints the name of the Qt platform the program starts on under this process's
// environment: the choice is made as the program makes it, before the application object.
#include "platform/WindowSystem.h"

#include <QGuiApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    windowsystem::choosePlatformBeforeStart();
    QGuiApplication app(argc, argv);
    const QByteArray name = QGuiApplication::platformName().toUtf8();
    return std::fwrite(name.constData(), 1, size_t(name.size()), stdout) == size_t(name.size()) ? 0
                                                                                                : 1;
}
