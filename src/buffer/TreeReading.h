#pragma once

#include "buffer/PieceTree.h"

// The reading operations a buffer and its snapshots share, on a tree's root.
namespace textbuf::reading {

qint64 lineAt(const tree::NodePtr& root, qint64 offset);
qint64 lineStart(const tree::NodePtr& root, qint64 line);
qint64 lineLength(const tree::NodePtr& root, qint64 line);
QString lineText(const tree::NodePtr& root, qint64 line);
std::optional<codec::LineEnd> endOf(const tree::NodePtr& root, qint64 line);
QChar at(const tree::NodePtr& root, qint64 offset);
QString text(const tree::NodePtr& root, qint64 from, qint64 to);
void forEachRun(const tree::NodePtr& root, qint64 from, qint64 to,
                const std::function<bool(qint64 at, QStringView run)>& f);
qint64 savedOffset(const tree::NodePtr& root, qint64 offset);
qint64 offsetOfSaved(const tree::NodePtr& root, qint64 saved);

// [from, to) with every break's own end. Notes where it holds U+2029 characters that are
// not line ends in ownSeparators, and the kept bytes of the characters it holds whole in
// kept, both as offsets into the text made (either may be null).
QString textWithLineEnds(const tree::NodePtr& root, qint64 from, qint64 to,
                         std::vector<qsizetype>* ownSeparators,
                         std::vector<Snapshot::SavePiece::Kept>* kept);

} // namespace textbuf::reading
