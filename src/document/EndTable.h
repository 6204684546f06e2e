#pragma once

#include "text/DocumentCodec.h"

#include <QString>
#include <QTextBlock>
#include <QTextFormat>

// The line ends of a packed block that are not the document's own, as the fill found
// them. A mark on each such U+2028 would cut the block's text into a fragment a line; the
// table instead rides on the format of all the block's characters, so that it costs one
// format a block, and edits, undo and redo carry it as they carry the characters.
//
// The table holds, for each such U+2028 by its offset in the block, the end it stands
// for. It is only read while the block holds exactly what the fill put there: every
// edit of a packed block first gives its lines blocks of their own (DocumentModel::unpack),
// which turns the table's entries into marks on the new breaks. A block that is no longer
// as filled but still holds U+2028 breaks under its table has been edited without that.
class EndTable {
public:
    static constexpr int kProperty = QTextFormat::UserProperty + 3;

    EndTable() = default;
    // The table the format carries (none: an empty table).
    explicit EndTable(const QTextFormat& format);
    bool isEmpty() const { return m_data.isEmpty(); }
    // Whether this table, carried by a fragment of block, belongs to the block as it is.
    bool validIn(const QTextBlock& block) const;
    // Index of the first entry at or after the block offset rel.
    qsizetype lowerBound(int rel) const;
    qsizetype entries() const { return isEmpty() ? 0 : (m_data.size() - kHeader) / 2; }
    int offsetAt(qsizetype entry) const { return m_data.at(kHeader + 2 * entry).unicode(); }
    codec::LineEnd endAt(qsizetype entry) const
    {
        return codec::LineEnd(m_data.at(kHeader + 2 * entry + 1).unicode());
    }
    // Whether the two are the same table.
    bool sameAs(const EndTable& other) const
    {
        return !isEmpty() && !other.isEmpty() &&
               m_data.first(kHeader) == other.m_data.first(kHeader);
    }

    // Builds the format property for a block of `length` characters from entries, each
    // an offset and the end there (two characters each, offsets in order).
    static QString make(int length, const QString& entries);
    // Checks every block from the one holding `from` to the one holding `to`: false when
    // one holds a U+2028 break under a table that no longer belongs to it.
    static bool intact(const QTextDocument* doc, int from, int to);
    // How many such blocks intact() has met in this process.
    static int faults();

private:
    static constexpr qsizetype kHeader = 3; // id (two characters) and the length
    QString m_data;
};
