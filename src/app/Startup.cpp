#include "app/Startup.h"

#include "app/frmEdit.h"
#include "dialogs/Prompts.h"
#include "platform/Fonts.h"
#include "platform/Pictures.h"
#include "platform/Translations.h"
#include "recovery/EndSignals.h"
#include "text/FileAccess.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QFileInfo>
#include <QSessionManager>
#include <QUrl>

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

CommandLine parseCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("こけむしノート — テキストエディター"));
    parser.addHelpOption();
    parser.addVersionOption();
    const QCommandLineOption encodingOption(
        QStringLiteral("encoding"),
        QStringLiteral("ファイルをこの文字コードで開きます (%1)").arg(codec::encodingNames()),
        QStringLiteral("name"));
    parser.addOption(encodingOption);
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("開くテキストファイル"),
                                 QStringLiteral("[file]"));
    parser.process(arguments);

    CommandLine out;
    if (parser.isSet(encodingOption)) {
        const QString name = parser.value(encodingOption);
        out.encoding = codec::encodingFromName(name);
        if (!out.encoding) {
            out.error =
                QStringLiteral("%1: 文字コード「%2」は使えません。使える名前: %3")
                    .arg(QFileInfo(arguments.value(0)).fileName(), name, codec::encodingNames());
            return out;
        }
    }
    const QStringList files = parser.positionalArguments();
    if (files.isEmpty() || files.constFirst().isEmpty())
        return out;
    QString path = files.constFirst();
    // Some launchers pass a file: URL even for a program that asked for a path.
    if (path.startsWith(QLatin1String("file:"))) {
        const QUrl url(path);
        if (url.isLocalFile())
            path = url.toLocalFile();
    }
    // As the system resolves it: "link/.." is the folder above the link's target.
    out.document = fileaccess::resolvedPath(path);
    return out;
}

QString documentFromCommandLine(const QStringList& arguments)
{
    return parseCommandLine(arguments).document;
}

void startEditor(frmEdit& window, const QString& document, std::optional<codec::Encoding> encoding)
{
    window.Form_Load();
    // Before the document: a text put back is then asked about, as unsaved, before the
    // document (which may load for a while) takes its place.
    window.OfferRecoveredText();
    window.OfferInterruptedSaves();
    if (!document.isEmpty() && !Prompts::ending())
        window.OpenDocument(document, encoding);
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
    QApplication app(argc, argv);
    prepareApplication(app);
    const CommandLine command = parseCommandLine(QApplication::arguments());
    if (!command.error.isEmpty()) {
        std::fprintf(stderr, "%s\n", qPrintable(command.error));
        return 1;
    }
    frmEdit window;
    keepTextThroughTheEnd(window);
    startEditor(window, command.document, command.encoding);
    // Ended while start-up asked something: exit() found no event loop to end.
    if (Prompts::ending())
        return 0;
    return QApplication::exec();
}
