#include "app/Startup.h"

#include "app/CommandLine.h"
#include "app/frmEdit.h"
#include "commands/FileMessages.h"
#include "dialogs/Prompts.h"
#include "platform/Fonts.h"
#include "platform/Pictures.h"
#include "platform/Translations.h"
#include "platform/WindowSystem.h"
#include "recovery/EndSignals.h"
#include "text/FileAccess.h"

#include <QApplication>
#include <QFileInfo>
#include <QSessionManager>

#include <cstdio>

void prepareApplication(QApplication& app)
{
    QApplication::setApplicationName(QStringLiteral("Mossline"));
    QApplication::setApplicationVersion(QStringLiteral(MOSSLINE_VERSION));
    QApplication::setOrganizationName(QStringLiteral("Mossline"));
    // Ties the window to its desktop entry (task bars, Wayland's application id).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Mossline"));
    // The program's icon, for any window that has none of its own and no owner to take
    // one from.
    QApplication::setWindowIcon(pictures::globeIcon());
    installJapaneseTranslations(app);
    fonts::installSubstitutions();
}

void startEditor(frmEdit& window, const QString& document, std::optional<codec::Encoding> encoding)
{
    window.Form_Load();
    // Before the document: a text put back is then asked about, as unsaved, before the
    // document (which may load for a while) takes its place.
    window.OfferRecoveredText();
    window.OfferInterruptedSaves();
    if (document.isEmpty() || Prompts::ending())
        return;
    switch (fileaccess::absenceOf(document)) {
    case fileaccess::Absence::None:
        window.OpenDocument(document, encoding);
        break;
    case fileaccess::Absence::File:
        // As other editors do: the file is made by the first Save.
        window.OpenNewFile(document);
        break;
    case fileaccess::Absence::Folder:
        // Told now, before anything is typed for a place it cannot be saved in.
        filemessages::showOpenFailure(
            document,
            FileResult::error(
                FileResult::Kind::ReadFailed,
                QStringLiteral("フォルダー「%1」がありません。").arg(QFileInfo(document).path())));
        break;
    }
}

void keepTextThroughTheEnd(frmEdit& window)
{
    // The desktop session is ending: the record is brought up to date, and stays if the
    // session then ends the program.
    const auto sync = [&window](QSessionManager&) { window.SaveRecoveryRecord(false); };
    QObject::connect(qApp, &QGuiApplication::commitDataRequest, &window, sync);
    QObject::connect(qApp, &QGuiApplication::saveStateRequest, &window, sync);
    // Asked to end from outside: the text is kept for the next start, and the program ends
    // without the questions of a close, also from inside a dialog or before the event loop
    // runs (the dialogs close unanswered, and nothing acts on their answer). A background
    // save is stopped and waited for as the window goes.
    new EndSignals(
        [&window](int) {
            window.SaveRecoveryRecord(true);
            Prompts::beginEnding();
            QCoreApplication::exit(0);
        },
        &window);
}

int runMossline(int argc, char** argv)
{
    // Before the window system is chosen and reached: --help, --version and a mistake need
    // neither.
    const CommandLine command = parseCommandLine(argumentsOf(argc, argv));
    if (!command.output.isEmpty()) {
        std::fputs(command.output.toLocal8Bit().constData(), stdout);
        return 0;
    }
    if (!command.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", command.error.toLocal8Bit().constData());
        return 1;
    }
    windowsystem::choosePlatformBeforeStart();
    QApplication app(argc, argv);
    prepareApplication(app);
    frmEdit window;
    keepTextThroughTheEnd(window);
    startEditor(window, command.document, command.encoding);
    // Ended while start-up asked something: exit() found no event loop to end.
    if (Prompts::ending())
        return 0;
    return QApplication::exec();
}
