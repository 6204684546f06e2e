#include "app/Startup.h"

#include "app/frmEdit.h"
#include "platform/Fonts.h"
#include "platform/Translations.h"

#include <QApplication>

void prepareApplication(QApplication& app)
{
    QApplication::setApplicationName(QStringLiteral("Mossline"));
    QApplication::setOrganizationName(QStringLiteral("Mossline"));
    installJapaneseTranslations(app);
    fonts::installSubstitutions();
}

int runMossline(int argc, char** argv)
{
    QApplication app(argc, argv);
    prepareApplication(app);
    frmEdit window;
    window.Form_Load();
    return QApplication::exec();
}
