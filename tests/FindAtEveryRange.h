#pragma once
// Find next over a snapshot read in ranges of several sizes: the row's own, the program's,
// and small ones down to one character a range (as many ranges as the needle allows).
#include "buffer/BufferSearch.h"

#include <QString>

#include <initializer_list>
#include <optional>

namespace findtest {

// "" when every range size finds what at `at` (-1: nothing), else what went wrong.
inline QString findsAtEveryRange(const textbuf::Snapshot& snapshot, const QString& what,
                                 qint64 from, qsizetype range, qint64 at)
{
    for (const qsizetype r : {range, qsizetype(0), qsizetype(1), qsizetype(7), qsizetype(64)}) {
        const std::optional<buffersearch::Match> match =
            buffersearch::find(snapshot, what, from, r);
        const QString where = QStringLiteral("ranges of ") + QString::number(r);
        if (match.has_value() != (at >= 0))
            return where + (match ? QStringLiteral(": a match where none is")
                                  : QStringLiteral(": no match"));
        if (match && (match->start != at || match->end != at + what.size()))
            return where + QStringLiteral(": found at %1..%2, not %3..%4")
                               .arg(match->start)
                               .arg(match->end)
                               .arg(at)
                               .arg(at + what.size());
    }
    return {};
}

} // namespace findtest
