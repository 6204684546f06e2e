#pragma once

#include <QDateTime>
#include <QLocale>
#include <QString>

// The "General Date" format: the short date, a space and the long time, or the date
// alone when the time of day is exactly midnight.
namespace generaldate {

// The locale whose conventions dates follow: the system's (LC_ALL, else LC_TIME, else
// LANG, read once by Qt). Where that is C or POSIX, the Japanese conventions, since the
// program is made for Japanese systems.
QLocale timeLocale();

// The moment formatted in locale's conventions; seconds below one are not shown. Spaces
// other than the ordinary and the ideographic space come out as ordinary spaces.
QString format(const QDateTime& moment, const QLocale& locale);

// The same with the locale's short date and time patterns given (in QLocale's notation).
QString format(const QDateTime& moment, const QLocale& locale, const QString& shortDatePattern,
               const QString& shortTimePattern);

// The moment formatted in timeLocale()'s conventions.
QString format(const QDateTime& moment);

} // namespace generaldate
