/*
 * Supplies the fonts for documents and labels, and registers families to stand in for the Gothic
 * ones they ask for by name.
 */
#include "platform/Fonts.h"

#include <QStringList>

namespace fonts {

void installSubstitutions()
{
    // Qt tries these in order when the requested family is not installed, so a system with neither
    // falls back on its own choice, guided by the style hints set below.
    const QStringList mono{QStringLiteral("IPAGothic"), QStringLiteral("Noto Sans Mono CJK JP")};
    const QStringList prop{QStringLiteral("IPAPGothic"), QStringLiteral("Noto Sans CJK JP")};
    for (const char* name : {kGothic, "MS Gothic"})
        QFont::insertSubstitutions(QString::fromUtf8(name), mono);
    for (const char* name : {kPGothic, "MS PGothic"})
        QFont::insertSubstitutions(QString::fromUtf8(name), prop);
}

QFont documentFont()
{
    QFont f(QString::fromUtf8(kGothic));
    f.setPointSizeF(12);
    f.setWeight(QFont::Normal);
    f.setStyleHint(QFont::TypeWriter);
    return f;
}

QFont labelFont(double pointSize)
{
    QFont f(QString::fromUtf8(kPGothic));
    f.setPointSizeF(pointSize);
    f.setBold(true);
    f.setStyleHint(QFont::SansSerif);
    return f;
}

} // namespace fonts
