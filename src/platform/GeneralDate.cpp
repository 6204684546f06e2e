#include "platform/GeneralDate.h"

namespace {

// The pattern with its quoted literal text (Qt quotes it with single quotes) turned into
// U+0000, so that every letter left is a field.
QString fieldsOf(const QString& pattern)
{
    QString fields = pattern;
    bool quoted = false;
    for (QChar& c : fields) {
        if (c == u'\'')
            quoted = !quoted;
        if (quoted || c == u'\'')
            c = QChar(0);
    }
    return fields;
}

// A desktop's long time is its short time with the seconds: H:mm:ss in Japan, h:mm:ss AP
// in the US. Qt's own long time pattern is the full one, with a time-zone name, which a
// desktop's long time does not show; so the seconds go in after the short pattern's
// minutes, behind the separator that stands between its hours and minutes.
QString longTimePattern(const QString& shortTimePattern)
{
    QString pattern = shortTimePattern;
    const QString fields = fieldsOf(pattern);
    const qsizetype lastMinute = fields.lastIndexOf(u'm');
    if (fields.contains(u's') || lastMinute < 0)
        return pattern;
    qsizetype minutesStart = lastMinute;
    while (minutesStart > 0 && fields.at(minutesStart - 1) == u'm')
        --minutesStart;
    qsizetype separatorStart = minutesStart;
    while (separatorStart > 0 && !fields.at(separatorStart - 1).isLetter() &&
           !fields.at(separatorStart - 1).isNull())
        --separatorStart;
    QString separator = pattern.mid(separatorStart, minutesStart - separatorStart);
    if (separator.isEmpty())
        separator = QStringLiteral(":");
    pattern.insert(lastMinute + 1, separator + QStringLiteral("ss"));
    return pattern;
}

// Whether the system's dates and times follow the C locale, as they do where LC_ALL,
// LC_TIME or LANG names C or POSIX, or none is set. QLocale::system() takes its date and
// time conventions from those variables but its language from the message locale, so it
// is its answers that tell: no other locale gives the C locale's formats and month names.
bool followsTheCLocale(const QLocale& system)
{
    const QLocale c = QLocale::c();
    for (const QLocale::FormatType type : {QLocale::ShortFormat, QLocale::LongFormat}) {
        if (system.dateFormat(type) != c.dateFormat(type) ||
            system.timeFormat(type) != c.timeFormat(type))
            return false;
    }
    return system.monthName(1) == c.monthName(1);
}

// Newer locale data writes some spaces of dates and times as no-break or narrow spaces (Qt
// 6.8 puts U+202F before the US "PM"), which code page 932, EUC-JP and ISO-2022-JP cannot
// hold: the date is inserted into the text, so they are written as the ordinary space they
// stand for. The ideographic space U+3000 is a character of those encodings and stays.
QString withOrdinarySpaces(QString text)
{
    for (QChar& c : text) {
        if (c.category() == QChar::Separator_Space && c != u'\u3000')
            c = u' ';
    }
    return text;
}

} // namespace

namespace generaldate {

QLocale timeLocale()
{
    const QLocale system = QLocale::system();
    if (followsTheCLocale(system))
        return QLocale(QLocale::Japanese, QLocale::Japan);
    return system;
}

QString format(const QDateTime& moment, const QLocale& locale, const QString& shortDatePattern,
               const QString& shortTimePattern)
{
    const QDate date = moment.date();
    const QTime time = moment.time();
    const QString datePart = locale.toString(date, shortDatePattern);
    if (time.hour() == 0 && time.minute() == 0 && time.second() == 0)
        return withOrdinarySpaces(datePart);
    return withOrdinarySpaces(datePart + u' ' +
                              locale.toString(time, longTimePattern(shortTimePattern)));
}

QString format(const QDateTime& moment, const QLocale& locale)
{
    return format(moment, locale, locale.dateFormat(QLocale::ShortFormat),
                  locale.timeFormat(QLocale::ShortFormat));
}

QString format(const QDateTime& moment)
{
    return format(moment, timeLocale());
}

} // namespace generaldate
