#include "document/EditWatch.h"

#include "document/DocumentModel.h"
#include "text/Parallel.h"

#include <QTextBlock>
#include <QTextDocument>

#include <algorithm>
#include <numeric>

namespace {

// Blocks whose lengths are worth a job of their own.
constexpr int kBlocksARun = 256;

} // namespace

EditWatch::EditWatch(ModelSource model) : m_model(std::move(model)) {}

EditWatch::~EditWatch()
{
    QObject::disconnect(m_connection);
}

void EditWatch::setObserver(EditObserver observer)
{
    m_observer = std::move(observer);
    watch(m_doc);
}

qsizetype EditWatch::blockLength(const QTextBlock& b) const
{
    const DocumentModel& model = m_model();
    return model.savedBreakLength(b) + model.savedLength(b, 0, b.length() - 1);
}

void EditWatch::watch(QTextDocument* doc)
{
    QObject::disconnect(m_connection);
    m_doc = doc;
    m_lengths.clear();
    if (!doc || !m_observer)
        return;
    // The lengths are read on all cores, a run of blocks each: nothing changes the
    // document meanwhile, and reading its blocks changes nothing in it.
    const int blocks = doc->blockCount();
    m_lengths.resize(size_t(blocks));
    const int runs = std::min(codec::parallel::threads() * 4, blocks / kBlocksARun + 1);
    const int run = blocks / runs + 1;
    codec::parallel::forEach(runs, [&](int i) {
        const int end = std::min(blocks, (i + 1) * run);
        QTextBlock b = doc->findBlockByNumber(i * run);
        for (int n = i * run; n < end; ++n, b = b.next())
            m_lengths[size_t(n)] = blockLength(b);
    });
    m_connection =
        QObject::connect(doc, &QTextDocument::contentsChange, doc,
                         [this](int position, int, int added) { changed(position, added); });
}

void EditWatch::changed(int position, int charsAdded)
{
    const DocumentModel& model = m_model();
    const int last = model.lastPosition();
    const int from = std::clamp(position, 0, last);
    const int to = std::clamp(position + charsAdded, from, last);
    const QTextBlock first = m_doc->findBlock(from);
    const QTextBlock lastBlock = m_doc->findBlock(to);
    // Blocks before the first and after the last one touched are as they were; the old
    // document had as many more blocks between them as it has fewer blocks now.
    const auto firstNumber = qsizetype(first.blockNumber());
    const auto newLast = qsizetype(lastBlock.blockNumber());
    const qsizetype oldLast = newLast + qsizetype(m_lengths.size()) - m_doc->blockCount();
    const auto begin = m_lengths.begin();
    const qsizetype before = std::accumulate(begin, begin + firstNumber, qsizetype(0));
    const qsizetype oldTouched =
        std::accumulate(begin + firstNumber, begin + oldLast + 1, qsizetype(0));
    // What is left of the touched blocks on either side of the change.
    const qsizetype head =
        model.savedBreakLength(first) + model.savedLength(first, 0, from - first.position());
    const qsizetype tail =
        model.savedLength(lastBlock, to - lastBlock.position(), lastBlock.length() - 1);
    std::vector<qsizetype> now;
    for (QTextBlock b = first;; b = b.next()) {
        now.push_back(blockLength(b));
        if (b == lastBlock)
            break;
    }
    m_lengths.erase(begin + firstNumber, begin + oldLast + 1);
    m_lengths.insert(m_lengths.begin() + firstNumber, now.begin(), now.end());
    std::vector<qsizetype> ownSeparators;
    const QString inserted = model.textWithLineEnds(from, to, &ownSeparators);
    const qsizetype removed = oldTouched - head - tail;
    if (removed > 0 || !inserted.isEmpty())
        m_observer(before + head, removed, inserted, ownSeparators);
}
