// Prints the moment given as ISO 8601 in the program's date format, as Insert date would
// write it under this process's locale settings. Qt reads those once, so the tests run
// this once for each setting.
#include "platform/GeneralDate.h"

#include <QCoreApplication>
#include <QDateTime>

#include <cstdio>

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 2)
        return 2;
    const QDateTime moment = QDateTime::fromString(args.at(1), Qt::ISODate);
    if (!moment.isValid())
        return 2;
    const QByteArray out = generaldate::format(moment).toUtf8();
    return std::fwrite(out.constData(), 1, size_t(out.size()), stdout) == size_t(out.size()) ? 0
                                                                                             : 1;
}
