#pragma once

#include "text/DocumentCodec.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QString>
#include <QStringView>

#include <functional>
#include <optional>
#include <vector>

// Decoding and encoding on all of the machine's cores. The bytes (or the text) are cut
// into pieces where nothing spans the cut; a round of pieces, one a core, is converted
// at once, each into a buffer of its own that the next round reuses, and the results are
// put together in order. With one core the calling thread does it all.
namespace codec::parallel {

// Told after each round how many bytes are done; returning false stops.
using Done = std::function<bool(qsizetype bytes)>;

// bytes in enc as one string, or nothing when they are not valid in it (or stopped).
// pieceBytes is the size a piece aims at; tests and fuzzers make it small.
std::optional<QString> decode(Encoding enc, QByteArrayView bytes, const Done& done = {},
                              qsizetype pieceBytes = 0);

// decode(), with every line end turned into '\n' as toLineFeeds() turns them: ends gets
// the end of each line in order.
std::optional<QString> decodeLines(Encoding enc, QByteArrayView bytes, LineEndRecord& ends,
                                   const Done& done = {}, qsizetype pieceBytes = 0);

// Whether bytes are valid in enc (and not stopped), decoded as decode() decodes them
// without keeping the text.
bool valid(Encoding enc, QByteArrayView bytes, const Done& done = {}, qsizetype pieceBytes = 0);

// Appends the text in the file's encoding, characters with two codes in the file's form
// (no byte-order mark), to out; false when a character cannot be written. pieceChars as
// pieceBytes above.
bool encode(const Format& format, QStringView text, QByteArray& out, qsizetype pieceChars = 0);

// How many times c occurs in text.
qsizetype count(QStringView text, QChar c);
// Whether text holds any of chars.
bool containsAny(QStringView text, QStringView chars);
// Appends to out, in order, base plus the offset in text of every c there.
void positionsOf(QStringView text, QChar c, qsizetype base, std::vector<qsizetype>& out);

// How many pieces run at once: the machine's cores.
int threads();

// Runs job(0) .. job(count - 1) on the pool and on the calling thread, and returns when
// all are done. The calling thread takes jobs too, so nothing waits for the pool when it
// is busy or when the caller is one of its threads.
void forEach(int count, const std::function<void(int)>& job);

} // namespace codec::parallel
