#include "platform/Translations.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

#include <cstring>

namespace {

// Texts of Qt's dialogs that Qt's Japanese catalogue leaves in English, by the class
// (the context) that asks for them.
struct Missing {
    const char* context;
    const char* source;
    const char* japanese;
};
constexpr Missing kMissing[] = {
    // The Print dialog's Options tab.
    {"QPrintSettingsOutput", "Double Sided Printing", "両面印刷"},
    {"QPrintSettingsOutput", "Off", "しない"},
    {"QPrintSettingsOutput", "Long side binding", "長辺綴じ"},
    {"QPrintSettingsOutput", "Short side binding", "短辺綴じ"},
    {"QPrintSettingsOutput", "Pages", "ページ指定"},
    {"QPrintSettingsOutput",
     "Specify pages or ranges separated by commas. Ranges are specified by two numbers "
     "separated by a hyphen. E.g: 3,5-7,9 prints pages 3, 5, 6, 7 and 9.",
     "ページまたはページの範囲をコンマで区切って指定します。範囲は二つの数をハイフンで"
     "つないで指定します。例: 3,5-7,9 はページ 3、5、6、7、9 を印刷します。"},
    // The printer's Properties dialog.
    {"QPrintPropertiesWidget", "Advanced", "詳細設定"},
    {"QPrintPropertiesWidget", "There are conflicts in some options. Please fix them.",
     "いくつかのオプションが矛盾しています。直してください。"},
    // The file dialog's Type column and its list of places.
    {"QAbstractFileIconProvider", "Folder", "フォルダー"},
    {"QAbstractFileIconProvider", "Drive", "ドライブ"},
    {"QAbstractFileIconProvider", "Unknown", "不明"},
};

// Asked before Qt's own catalogue, it answers only for the texts that one lacks.
class MissingTexts : public QTranslator {
public:
    using QTranslator::QTranslator;
    QString translate(const char* context, const char* source, const char* /*disambiguation*/,
                      int /*n*/) const override
    {
        if (!context || !source)
            return {};
        for (const Missing& m : kMissing) {
            if (std::strcmp(m.context, context) == 0 && std::strcmp(m.source, source) == 0)
                return QString::fromUtf8(m.japanese);
        }
        return {};
    }
    bool isEmpty() const override { return false; }
};

} // namespace

bool installJapaneseTranslations(QCoreApplication& app)
{
    auto* qt = new QTranslator(&app);
    if (!qt->load(QStringLiteral("qt_ja"), QLibraryInfo::path(QLibraryInfo::TranslationsPath))) {
        delete qt;
        return false;
    }
    // The translator installed last is asked first.
    return QCoreApplication::installTranslator(qt) &&
           QCoreApplication::installTranslator(new MissingTexts(&app));
}
