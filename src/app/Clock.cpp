/*
 * Formats a moment through the C locale, so weekday names stay English.
 */
#include "app/Clock.h"

#include <QLocale>

QString clockText(const QDateTime& moment)
{
    return QLocale::c().toString(moment, QStringLiteral("yyyy/MM/dd(ddd) HH:mm"));
}
