#pragma once

// Small documents for the text view's tests, written as a file holds them (CR, LF and CRLF
// as they come) with the caret and the anchor marked: "ab|c" puts the caret after "ab";
// "a[bc|d" selects "bc" with the anchor before it, "a|bc[d" the same with the caret before.

#include "buffer/TextBuffer.h"
#include "document/TextView.h"

#include <memory>

namespace fixture {

// A view of a fixed size, shown, in a font every machine with Qt has.
struct ShownView {
    TextView view;
    ShownView()
    {
        view.setFont(QFont(QStringLiteral("DejaVu Sans"), 12));
        view.resize(400, 300);
        view.show();
    }
};

// A buffer with the text of `file` (markers taken out); the document's own end is `own`.
inline std::unique_ptr<textbuf::TextBuffer> bufferOf(const QString& file, codec::LineEnd own,
                                                     textbuf::Offset* caret = nullptr,
                                                     textbuf::Offset* anchor = nullptr)
{
    textbuf::Chunk chunk;
    textbuf::Offset caretAt = -1, anchorAt = -1;
    for (qsizetype i = 0; i < file.size(); ++i) {
        const QChar c = file.at(i);
        if (c == u'|') {
            caretAt = chunk.text.size();
        } else if (c == u'[') {
            anchorAt = chunk.text.size();
        } else if (c == u'\r' && i + 1 < file.size() && file.at(i + 1) == u'\n') {
            chunk.text += u'\n';
            chunk.ends.append(codec::LineEnd::CRLF);
            ++i;
        } else if (c == u'\r' || c == u'\n') {
            chunk.text += u'\n';
            chunk.ends.append(c == u'\r' ? codec::LineEnd::CR : codec::LineEnd::LF);
        } else {
            chunk.text += c;
        }
    }
    if (caretAt < 0)
        caretAt = 0;
    if (caret)
        *caret = caretAt;
    if (anchor)
        *anchor = anchorAt < 0 ? caretAt : anchorAt;
    chunk.index();
    textbuf::TextBuffer::Builder builder(own);
    builder.append(std::move(chunk));
    return builder.finish();
}

// Shows `file` in view, with its caret and anchor.
inline void show(TextView& view, const QString& file, codec::LineEnd own = codec::LineEnd::CRLF)
{
    textbuf::Offset caret = 0, anchor = 0;
    view.setBuffer(bufferOf(file, own, &caret, &anchor));
    view.setSelection(anchor, caret);
}

// The view's text as a file would hold it (every line's own end), with the caret and the
// anchor marked.
inline QString marked(const TextView& view)
{
    const textbuf::TextBuffer& b = view.buffer();
    QString text = b.span(0, b.size()).textWithLineEnds();
    const qsizetype caret = b.savedOffset(view.caret());
    if (!view.hasSelection())
        return text.insert(caret, u'|');
    const qsizetype anchor = b.savedOffset(view.anchor());
    // The later marker first, so that the earlier one's place stays.
    if (caret > anchor)
        return text.insert(caret, u'|').insert(anchor, u'[');
    return text.insert(anchor, u'[').insert(caret, u'|');
}

} // namespace fixture
