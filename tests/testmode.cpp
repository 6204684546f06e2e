// Linked into every test program: the suite reads and writes its own settings, caches
// and data in scratch places, never the user's.
#include <QCoreApplication>
#include <QStandardPaths>

namespace {
void useTestPaths()
{
    QStandardPaths::setTestModeEnabled(true);
}
} // namespace

Q_COREAPP_STARTUP_FUNCTION(useTestPaths)
