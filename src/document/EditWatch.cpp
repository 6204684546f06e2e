#include "document/EditWatch.h"

#include "document/DocumentModel.h"

#include <QTextBlock>
#include <QTextDocument>

#include <numeric>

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
    m_lengths.reserve(size_t(doc->blockCount()));
    for (QTextBlock b = doc->begin(); b.isValid(); b = b.next())
        m_lengths.push_back(blockLength(b));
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
