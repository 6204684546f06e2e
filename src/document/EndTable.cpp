/*
 * Packs the line ends that differ from the document's own into a string carried as a character
 * format property. While a block is filled, note() gathers the two-bit slots and make() puts a
 * header before them. Later a table is read back from a fragment's format, matched to its block by
 * id, and asked for single ends by ordinal. intact() walks blocks to check that their tables still
 * fit, and counts failures in a process-wide atomic.
 */
#include "document/EndTable.h"

#include "document/DocumentModel.h"

#include <QDebug>
#include <QTextDocument>

#include <atomic>

namespace {

std::atomic<unsigned> g_nextId{1};
std::atomic<int> g_faults{0};

} // namespace

EndTable::EndTable(const QTextFormat& format)
{
    if (format.hasProperty(kProperty))
        m_data = format.stringProperty(kProperty);
}

bool EndTable::validIn(const QTextBlock& block) const
{
    if (isEmpty())
        return false;
    const QTextBlock::iterator first = block.begin();
    // Only the first fragment's id is compared; differing tables further on are for intact() to
    // find.
    return !first.atEnd() && sameAs(EndTable(first.fragment().charFormat()));
}

std::optional<codec::LineEnd> EndTable::otherEnd(qsizetype ordinal) const
{
    const qsizetype at = kHeader + ordinal / kSlotsPerChar;
    // Ordinals past the stored slots have the document's own end, since endBits grows only as far
    // as the last one noted.
    if (isEmpty() || ordinal < 0 || at >= m_data.size())
        return std::nullopt;
    const unsigned slot = (m_data.at(at).unicode() >> (2 * (ordinal % kSlotsPerChar))) & 3;
    if (slot == 0)
        return std::nullopt;
    return codec::LineEnd((unsigned(m_data.at(3).unicode()) + slot) % 4);
}

void EndTable::note(QString& endBits, qsizetype ordinal, codec::LineEnd end, codec::LineEnd own)
{
    const qsizetype at = ordinal / kSlotsPerChar;
    if (endBits.size() <= at)
        endBits.resize(at + 1, QChar(0));
    // The slot is the distance from own to end, modulo 4, so 0 means no difference. With own 3 and
    // end 1 it is 2, and otherEnd() gets back (3 + 2) % 4 = 1. Ordinal 10 lies in character 1,
    // bits 4 and 5. Bits are only ORed in, so note an ordinal once.
    const unsigned slot = (unsigned(end) + 4 - unsigned(own)) % 4;
    const auto set = char16_t(endBits.at(at).unicode() | (slot << (2 * (ordinal % kSlotsPerChar))));
    endBits[at] = QChar(set);
}

QString EndTable::make(int length, codec::LineEnd own, const QString& endBits)
{
    const unsigned id = g_nextId.fetch_add(1, std::memory_order_relaxed);
    QString out;
    out.reserve(kHeader + endBits.size());
    out += QChar(char16_t(id & 0xFFFF));
    out += QChar(char16_t(id >> 16));
    out += QChar(char16_t(length));
    out += QChar(char16_t(own));
    out += endBits;
    return out;
}

bool EndTable::intact(const QTextDocument* doc, int from, int to)
{
    bool ok = true;
    for (QTextBlock b = doc->findBlock(from); ok && b.isValid() && b.position() <= to;
         b = b.next()) {
        if (!b.text().contains(QChar::LineSeparator))
            continue;
        // As filled, the fragments under a table run from the block's start, one after
        // another, for as many characters as the fill gave them.
        EndTable table;
        int run = 0;
        bool asFilled = true;
        bool breaksUnder = false;
        bool outside = false;
        for (QTextBlock::iterator it = b.begin(); !it.atEnd(); ++it) {
            const QTextFragment frag = it.fragment();
            const QTextCharFormat f = frag.charFormat();
            const EndTable here(f);
            if (here.isEmpty()) {
                outside = true;
                continue;
            }
            if (table.isEmpty())
                table = here;
            if (outside || !here.sameAs(table))
                asFilled = false;
            // A U+2028 with kCharProperty is a character of the text, so it does not count as a
            // break.
            if (!f.hasProperty(DocumentModel::kCharProperty) &&
                frag.text().contains(QChar::LineSeparator))
                breaksUnder = true;
            run += frag.length();
        }
        // A misfit matters only if breaks still depend on the table.
        if (breaksUnder && (!asFilled || run != table.m_data.at(2).unicode()))
            ok = false;
    }
    if (!ok) {
        g_faults.fetch_add(1, std::memory_order_relaxed);
        qWarning("A block holding line ends of its own was edited as it was packed");
    }
    return ok;
}

int EndTable::faults()
{
    return g_faults.load(std::memory_order_relaxed);
}
