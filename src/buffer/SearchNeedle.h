#pragma once

#include <QString>
#include <QStringView>

#include <mutex>

#include <vector>

// The string Find next looks for, the quick scan for it over UTF-16 text, and the text
// of the ranges searched on all cores.
namespace textsearch {

// The string looked for. A text character c matches the needle's character at j when
// (c | mask[j]) == value[j]: an ASCII letter has mask 0x20 and its lower case as value,
// so that it takes either case and nothing else; every other character has mask 0.
class Needle {
public:
    explicit Needle(QStringView what)
    {
        for (const QChar q : what) {
            const char16_t c = q.unicode();
            const bool letter = (c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z');
            m_mask.push_back(letter ? 0x20 : 0);
            m_value.push_back(letter ? char16_t(c | 0x20) : c);
        }
        m_second = m_value.size() - 1;
    }

    qsizetype size() const { return qsizetype(m_value.size()); }

    // The first i in [from, last] where the needle matches hay from i on, or -1. hay
    // holds at least last + size() characters.
    qsizetype findIn(const char16_t* hay, qsizetype from, qsizetype last) const;

private:
    bool matchesAt(const char16_t* at) const
    {
        for (size_t j = 0; j < m_value.size(); ++j) {
            if (char16_t(at[j] | m_mask[j]) != m_value[j])
                return false;
        }
        return true;
    }

    std::vector<char16_t> m_value;
    std::vector<char16_t> m_mask;
    size_t m_second = 0; // the other character the quick scan looks for: the last
};

// Text buffers for the ranges being searched, one for each thread at most; made on the
// calling thread, not on the pool's threads, whose own heaps would keep the memory.
class RangeBuffers {
public:
    RangeBuffers(int count, qsizetype chars) : m_free(size_t(count))
    {
        for (QString& b : m_free)
            b.reserve(chars);
    }
    QString take()
    {
        const std::lock_guard lock(m_mutex);
        if (m_free.empty())
            return {};
        QString b = std::move(m_free.back());
        m_free.pop_back();
        return b;
    }
    void give(QString&& b)
    {
        const std::lock_guard lock(m_mutex);
        m_free.push_back(std::move(b));
    }

private:
    std::mutex m_mutex;
    std::vector<QString> m_free;
};

} // namespace textsearch
