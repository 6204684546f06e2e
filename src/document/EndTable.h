#pragma once

#include "text/DocumentCodec.h"

#include <QString>
#include <QTextBlock>
#include <QTextFormat>

#include <optional>

// The line ends of a packed block that are not the document's own, as the fill found
// them. A mark on each such U+2028 would cut the block's text into a fragment a line; the
// table instead rides on the format of all the block's characters, so that it costs one
// format a block, and edits, undo and redo carry it as they carry the characters.
//
// The table holds two bits for each U+2028 of the block, in their order (a U+2028 that is
// a character has its place too): none for the document's own end, or which of the other
// three ends it stands for. It is only read while the block holds exactly what the fill
// put there: every edit of a packed block first gives its lines blocks of their own
// (DocumentModel::unpack), which turns the table into marks on the new breaks. A block
// that is no longer as filled but still holds U+2028 breaks under its table has been
// edited without that.
class EndTable {
public:
    static constexpr int kProperty = QTextFormat::UserProperty + 3;

    EndTable() = default;
    // The table the format carries (none: an empty table).
    explicit EndTable(const QTextFormat& format);
    bool isEmpty() const { return m_data.isEmpty(); }
    // Whether this table, carried by a fragment of block, belongs to the block as it is.
    bool validIn(const QTextBlock& block) const;
    // The end of the block's U+2028 number `ordinal` (from 0) when it is not the
    // document's own.
    std::optional<codec::LineEnd> otherEnd(qsizetype ordinal) const;
    // Whether the two are the same table.
    bool sameAs(const EndTable& other) const
    {
        return !isEmpty() && !other.isEmpty() && m_data.first(2) == other.m_data.first(2);
    }

    // Notes in endBits, a table being made, that the block's U+2028 number `ordinal`
    // stands for `end`, not for own, the document's end.
    static void note(QString& endBits, qsizetype ordinal, codec::LineEnd end, codec::LineEnd own);
    // Builds the format property for a block of `length` characters from endBits.
    static QString make(int length, codec::LineEnd own, const QString& endBits);
    // Checks every block from the one holding `from` to the one holding `to`: false when
    // one holds a U+2028 break under a table that no longer belongs to it.
    static bool intact(const QTextDocument* doc, int from, int to);
    // How many such blocks intact() has met in this process.
    static int faults();

private:
    // An id (two characters), the length of the block, the document's own end.
    static constexpr qsizetype kHeader = 4;
    static constexpr qsizetype kSlotsPerChar = 8;
    QString m_data;
};
