#pragma once

#include <QMetaObject>
#include <QString>

#include <functional>

class QTextDocument;

// Told of every change of a document's text: at offset, removed characters were replaced
// by inserted. Offsets and lengths count the characters of the text as it is saved, with
// each line's own end ("\r\n" is two).
using EditObserver =
    std::function<void(qsizetype offset, qsizetype removed, const QString& inserted)>;

// Turns the widget document's changes into EditObserver calls. It keeps a copy of the
// saved text and compares it with the new one after each change: simple and exact, but it
// costs time and memory in proportion to the document.
class EditWatch {
public:
    using TextSource = std::function<QString()>;

    explicit EditWatch(TextSource text);
    ~EditWatch();
    EditWatch(const EditWatch&) = delete;
    EditWatch& operator=(const EditWatch&) = delete;

    void setObserver(EditObserver observer);
    // Follows doc from now on; its present text is the base, reported to nobody.
    void watch(QTextDocument* doc);

private:
    void changed();
    TextSource m_text;
    EditObserver m_observer;
    QTextDocument* m_doc = nullptr;
    QMetaObject::Connection m_connection;
    QString m_seen; // the text as the observer knows it
};
