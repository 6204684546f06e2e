#pragma once

// Watches a document for changes that edit a block of several lines in place, not
// through DocumentModel::edit(): every such block must have been unpacked first.
#include "document/DocumentModel.h"

#include <QTextBlock>
#include <QTextDocument>

// Notes any change of the text that leaves a block it changed holding several lines:
// such a change edited a packed block in place. (A change that adds no undo step changed
// no text: the layout of an input method's preedit.)
class PackedWatch {
public:
    explicit PackedWatch(QTextDocument* doc) : m_doc(doc), m_steps(doc->availableUndoSteps())
    {
        m_connection =
            QObject::connect(doc, &QTextDocument::contentsChange, [this](int from, int, int added) {
                const int steps = m_doc->availableUndoSteps();
                if (steps == m_steps)
                    return;
                m_steps = steps;
                for (QTextBlock b = m_doc->findBlock(from);
                     b.isValid() && b.position() <= from + added; b = b.next())
                    if (DocumentModel::packedAt(m_doc, b.position()))
                        m_packedAt = b.position();
            });
    }
    ~PackedWatch() { QObject::disconnect(m_connection); }
    // The start of a block changed in place, or -1.
    int packedAt() const { return m_packedAt; }

private:
    QTextDocument* m_doc;
    int m_steps;
    QMetaObject::Connection m_connection;
    int m_packedAt = -1;
};
