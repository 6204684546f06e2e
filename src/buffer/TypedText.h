#pragma once

#include "buffer/PieceTree.h"

namespace textbuf::tree {

// Where typed and pasted text goes: one block of memory filled from its start, so that a
// run of typing is one piece (not a chunk and a piece a key) and costs a few bytes a
// character. The characters a piece holds are never written again; each append makes a
// chunk of the block's first characters, which readers on other threads read while the
// next characters are written after them.
class TypedText {
public:
    explicit TypedText(codec::LineEnd own) : m_own(own) {}
    // The text, each CR, LF and CRLF a break with the document's own end: one piece, or
    // for a long text the chunks of its own it gets.
    NodePtr append(QStringView text);

private:
    struct Block;
    std::shared_ptr<Block> m_block;
    codec::LineEnd m_own;
};

// The characters of the blocks made from now on: for tests, to meet the ends of blocks
// often. Not for use while another thread makes a block.
void setTypedBlockChars(qsizetype chars);
qsizetype typedBlockChars();

} // namespace textbuf::tree
