#pragma once

#include <QDateTime>
#include <QString>

// The footer clock's text, "yyyy/mm/dd(ddd) hh:mm", with an English weekday whatever the
// system's language: 2024/05/17(Fri) 14:05.
QString clockText(const QDateTime& moment);
