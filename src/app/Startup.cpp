#include "app/Startup.h"

#include "app/frmEdit.h"
#include "platform/Fonts.h"
#include "platform/Translations.h"
#include "text/FileAccess.h"

#include <QApplication>
#include <QCommandLineParser>
#include <QUrl>

void prepareApplication(QApplication& app)
{
    QApplication::setApplicationName(QStringLiteral("Mossline"));
    QApplication::setApplicationVersion(QStringLiteral(MOSSLINE_VERSION));
    QApplication::setOrganizationName(QStringLiteral("Mossline"));
    // Ties the window to its desktop entry (task bars, Wayland's application id).
    QGuiApplication::setDesktopFileName(QStringLiteral("org.example.Mossline"));
    installJapaneseTranslations(app);
    fonts::installSubstitutions();
}

QString documentFromCommandLine(const QStringList& arguments)
{
    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("こけむしノート — テキストエディター"));
    parser.addHelpOption();
    parser.addVersionOption();
    parser.addPositionalArgument(QStringLiteral("file"), QStringLiteral("開くテキストファイル"),
                                 QStringLiteral("[file]"));
    parser.process(arguments);

    const QStringList files = parser.positionalArguments();
    if (files.isEmpty() || files.constFirst().isEmpty())
        return {};
    QString path = files.constFirst();
    // Some launchers pass a file: URL even for a program that asked for a path.
    if (path.startsWith(QLatin1String("file:"))) {
        const QUrl url(path);
        if (url.isLocalFile())
            path = url.toLocalFile();
    }
    // As the system resolves it: "link/.." is the folder above the link's target.
    return fileaccess::resolvedPath(path);
}

void startEditor(frmEdit& window, const QString& document)
{
    window.Form_Load();
    if (!document.isEmpty())
        window.OpenDocument(document);
}

int runMossline(int argc, char** argv)
{
    QApplication app(argc, argv);
    prepareApplication(app);
    const QString document = documentFromCommandLine(QApplication::arguments());
    frmEdit window;
    startEditor(window, document);
    return QApplication::exec();
}
