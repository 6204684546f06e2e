#pragma once

#include <QMetaObject>
#include <QString>

#include <functional>
#include <vector>

class DocumentModel;
class QTextBlock;
class QTextDocument;

// Told of every change of a document's text: at offset, removed characters were replaced
// by inserted. Offsets and lengths count the characters of the text as it is saved, with
// each line's own end ("\r\n" is two). ownSeparators are the offsets in inserted of each
// U+2029 that is a character of the text, not a line end.
using EditObserver =
    std::function<void(qsizetype offset, qsizetype removed, const QString& inserted,
                       const std::vector<qsizetype>& ownSeparators)>;

// Turns the widget document's changes into EditObserver calls. It keeps the saved length
// of every block, so that a change costs the blocks it touches (and a sum over the
// blocks before them), not a copy of the document.
class EditWatch {
public:
    using ModelSource = std::function<const DocumentModel&()>;

    explicit EditWatch(ModelSource model);
    ~EditWatch();
    EditWatch(const EditWatch&) = delete;
    EditWatch& operator=(const EditWatch&) = delete;

    void setObserver(EditObserver observer);
    // Follows doc from now on; its present text is the base, reported to nobody.
    void watch(QTextDocument* doc);

private:
    void changed(int position, int charsAdded);
    qsizetype blockLength(const QTextBlock& block) const;
    ModelSource m_model;
    EditObserver m_observer;
    QTextDocument* m_doc = nullptr;
    QMetaObject::Connection m_connection;
    // For each block: the saved characters of the break before it and of its text, as
    // the observer knows them.
    std::vector<qsizetype> m_lengths;
};
