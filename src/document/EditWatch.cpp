#include "document/EditWatch.h"

#include <QTextDocument>

#include <algorithm>

EditWatch::EditWatch(TextSource text) : m_text(std::move(text)) {}

EditWatch::~EditWatch()
{
    QObject::disconnect(m_connection);
}

void EditWatch::setObserver(EditObserver observer)
{
    m_observer = std::move(observer);
    watch(m_doc);
}

void EditWatch::watch(QTextDocument* doc)
{
    QObject::disconnect(m_connection);
    m_doc = doc;
    m_seen.clear();
    if (!doc || !m_observer)
        return;
    m_seen = m_text();
    m_connection =
        QObject::connect(doc, &QTextDocument::contentsChange, doc, [this] { changed(); });
}

void EditWatch::changed()
{
    QString now = m_text();
    const qsizetype shorter = std::min(now.size(), m_seen.size());
    const auto head = std::mismatch(m_seen.cbegin(), m_seen.cbegin() + shorter, now.cbegin());
    const qsizetype start = head.first - m_seen.cbegin();
    const auto tail =
        std::mismatch(m_seen.crbegin(), m_seen.crend() - start, now.crbegin(), now.crend() - start);
    const qsizetype same = tail.first - m_seen.crbegin();
    const qsizetype removed = m_seen.size() - start - same;
    const qsizetype added = now.size() - start - same;
    m_seen = std::move(now);
    if (removed > 0 || added > 0)
        m_observer(start, removed, m_seen.sliced(start, added));
}
