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
    return !first.atEnd() && sameAs(EndTable(first.fragment().charFormat()));
}

qsizetype EndTable::lowerBound(int rel) const
{
    qsizetype lo = 0, hi = entries();
    while (lo < hi) {
        const qsizetype mid = (lo + hi) / 2;
        if (offsetAt(mid) < rel)
            lo = mid + 1;
        else
            hi = mid;
    }
    return lo;
}

QString EndTable::make(int length, const QString& entries)
{
    const unsigned id = g_nextId.fetch_add(1, std::memory_order_relaxed);
    QString out;
    out.reserve(kHeader + entries.size());
    out += QChar(char16_t(id & 0xFFFF));
    out += QChar(char16_t(id >> 16));
    out += QChar(char16_t(length));
    out += entries;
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
            if (!f.hasProperty(DocumentModel::kCharProperty) &&
                frag.text().contains(QChar::LineSeparator))
                breaksUnder = true;
            run += frag.length();
        }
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
