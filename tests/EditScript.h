#pragma once

// Random edit scripts through the real text area, checked against a plain model of the
// same edits. Shared by the suite (a short run with fixed seeds) and the fuzz target
// fuzz_editscript (long runs).
//
// A document is generated from a stream of choices: its lines, their ends (one kind or
// mixed), many lines or one very long line, a final end or none, in UTF-8 or UTF-16.
// Then a script of typing, Enter, paste and input-method commits (of text with CR, LF,
// CRLF, U+2028 and the other characters the text document uses as breaks), cut (the
// window's and the context menu's), Backspace, Delete, Undo and Redo runs on it; no step
// but Undo and Redo may change a block of several lines in place. After every step the text and the
// text with line ends must be the model's; at the end the saved bytes must be the model's, and
// undoing everything must give the file's bytes and an unmodified document. The changes told to an
// edit observer, replayed onto the loaded text, must give the text to save after every step.

#include "PackedWatch.h"
#include "document/EndTable.h"
#include "document/RichTextBox.h"
#include "document/TextArea.h"
#include "text/DocumentCodec.h"

#include <QByteArray>
#include <QClipboard>
#include <QFile>
#include <QGuiApplication>
#include <QInputMethodEvent>
#include <QString>
#include <QTest>

#include <optional>
#include <vector>

namespace editscript {

using namespace Qt::StringLiterals;

// Reads choices from bytes; once they run out every choice is 0.
class Choices {
public:
    explicit Choices(QByteArray bytes) : m_bytes(std::move(bytes)) {}
    int pick(int n)
    {
        if (n <= 1)
            return 0;
        unsigned v = 0;
        for (int i = 0; i < 3; ++i)
            v = (v << 8) | byte();
        return int(v % unsigned(n));
    }
    bool chance(int percent) { return pick(100) < percent; }
    bool exhausted() const { return m_at >= m_bytes.size(); }

private:
    unsigned byte()
    {
        return m_at < m_bytes.size() ? static_cast<unsigned char>(m_bytes[m_at++]) : 0;
    }
    QByteArray m_bytes;
    qsizetype m_at = 0;
};

// The document as a list of units, each one character of Text(): a plain character, or a
// line break with the characters of its end in the file.
struct Model {
    QString shown;             // Text(): '\n' for every line break
    std::vector<QString> ends; // for each unit: its characters in the file (empty: itself)
    QString common;            // the end a typed or pasted break takes

    QString withLineEnds() const
    {
        QString out;
        out.reserve(shown.size() + shown.size() / 8);
        for (qsizetype i = 0; i < shown.size(); ++i)
            out += ends[size_t(i)].isEmpty() ? QString(shown.at(i)) : ends[size_t(i)];
        return out;
    }
    void remove(qsizetype at, qsizetype n)
    {
        shown.remove(at, n);
        ends.erase(ends.begin() + at, ends.begin() + at + n);
    }
    // Text from outside: CR, LF and CRLF are breaks with the document's own end; every
    // other character, U+2028, U+2029, U+FDD0 and U+FDD1 among them, is itself.
    void insert(qsizetype at, const QString& text)
    {
        QString units;
        std::vector<QString> unitEnds;
        for (qsizetype i = 0; i < text.size(); ++i) {
            const QChar c = text.at(i);
            if (c == u'\r' || c == u'\n') {
                if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                    ++i;
                units += u'\n';
                unitEnds.push_back(common);
            } else {
                units += c;
                unitEnds.emplace_back();
            }
        }
        shown.insert(at, units);
        ends.insert(ends.begin() + at, unitEnds.begin(), unitEnds.end());
    }
    bool operator==(const Model& o) const { return shown == o.shown && ends == o.ends; }
};

inline Model modelOf(const codec::Decoded& d)
{
    Model m;
    m.shown = d.text;
    m.ends.resize(size_t(d.text.size()));
    m.common = codec::lineEndChars(d.format.lineEnd);
    qsizetype line = 0;
    for (qsizetype i = 0; i < d.text.size(); ++i) {
        if (d.text.at(i) == u'\n')
            m.ends[size_t(i)] = codec::lineEndChars(d.endOf(line++));
    }
    return m;
}

struct Document {
    QByteArray bytes;
    std::vector<qsizetype> interesting; // offsets in Text() worth editing at
};

inline QString someText(Choices& ch, int length)
{
    static const QString alphabet = QStringLiteral("abc xyz日本語かな、。\t");
    QString s;
    for (int i = 0; i < length; ++i)
        s +=
            ch.chance(3) ? QChar(QChar::LineSeparator) : alphabet.at(ch.pick(int(alphabet.size())));
    return s;
}

inline Document makeDocument(Choices& ch, qsizetype chunk)
{
    // ManyByTurns: many short lines whose ends change from line to line, packed into
    // blocks with several ends each.
    enum Shape { Uniform, Mixed, ManyLines, LongLine, ManyByTurns, kShapes };
    const int shape = ch.pick(kShapes);
    static const char* const kEnds[] = {"\r\n", "\n", "\r"};
    const int own = ch.pick(3);
    const QString uniform = QString::fromLatin1(kEnds[own]);
    const QString byTurns =
        shape == ManyByTurns ? QString::fromLatin1(kEnds[(own + 1 + ch.pick(2)) % 3]) : uniform;
    const bool many = shape == ManyLines || shape == ManyByTurns;
    const int lines = many ? 4200 + ch.pick(300) : 1 + ch.pick(10);
    const int longLine = shape == LongLine ? ch.pick(lines) : -1;
    const bool finalEnd = ch.chance(60);
    Document doc;
    QString text = QStringLiteral("日");
    qsizetype shown = 1;
    QString previousEnd;
    for (int i = 0; i < lines; ++i) {
        const bool isLong = i == longLine;
        const qsizetype lineStart = shown;
        const QString line = isLong ? someText(ch, int(chunk) * 4 + 4000 + ch.pick(3000))
                                    : someText(ch, ch.pick(many ? 6 : 14));
        text += line;
        shown += line.size();
        if (isLong) {
            for (qsizetype at = chunk; at < line.size(); at += chunk)
                doc.interesting.push_back(lineStart + at);
        }
        if (i + 1 == lines && !finalEnd)
            break;
        QString end = shape == Mixed || (shape != Uniform && ch.chance(5))
                          ? QString::fromLatin1(kEnds[ch.pick(3)])
                          : uniform;
        if (shape == ManyByTurns && i % 2 == 1)
            end = byTurns;
        // CR then LF would read back as one CRLF.
        if (previousEnd == u"\r"_s && line.isEmpty() && end == u"\n"_s)
            end = previousEnd;
        if (ch.chance(8) && shape == Mixed)
            end = QString(QChar(QChar::ParagraphSeparator));
        text += end;
        previousEnd = end;
        doc.interesting.push_back(shown);
        ++shown;
    }
    const int encoding = ch.pick(3);
    if (encoding == 2) {
        const QByteArray bytes = *codec::encode(text, codec::Encoding::Utf16LE, true);
        doc.bytes = bytes;
    } else {
        doc.bytes = *codec::encode(text, codec::Encoding::Utf8, encoding == 1);
    }
    return doc;
}

struct Outcome {
    bool ok = true;
    QString what;
    int steps = 0;
};

inline QString describe(const QString& s, qsizetype around, qsizetype max = 40)
{
    const qsizetype from = std::max<qsizetype>(0, around - max / 2);
    QString out;
    for (const QChar c : s.mid(from, max)) {
        if (c.unicode() < 0x20 || c.unicode() >= 0x2000)
            out += QStringLiteral("<%1>").arg(c.unicode(), 0, 16);
        else
            out += c;
    }
    return out;
}

inline qsizetype firstDifference(const QString& a, const QString& b)
{
    qsizetype i = 0;
    while (i < a.size() && i < b.size() && a.at(i) == b.at(i))
        ++i;
    return i;
}

// Runs one document and one script. The file lives at path, the save goes to savePath.
inline Outcome run(RichTextBox& box, Choices& ch, const QString& path, const QString& savePath,
                   int steps, qsizetype chunk)
{
    Outcome out;
    const Document doc = makeDocument(ch, chunk);
    {
        QFile f(path);
        if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) ||
            f.write(doc.bytes) != doc.bytes.size())
            return {false, QStringLiteral("cannot write the file"), 0};
    }
    const std::optional<codec::Decoded> decoded = codec::decode(doc.bytes);
    if (!decoded)
        return {false, QStringLiteral("the generated file does not decode"), 0};
    const codec::Format format = decoded->format;
    const FileResult loaded = box.LoadFile(path);
    if (!loaded.ok())
        return {false, QStringLiteral("LoadFile: ") + loaded.reason, 0};

    std::vector<Model> history{modelOf(*decoded)};
    // Every change told to an edit observer, replayed onto the loaded text.
    QString replayed = box.textWithLineEnds();
    bool replayFits = true;
    box.setEditObserver([&](qsizetype offset, qsizetype removed, const QString& inserted,
                            const std::vector<qsizetype>&) {
        replayFits =
            replayFits && offset >= 0 && removed >= 0 && offset + removed <= replayed.size();
        if (replayFits)
            replayed.replace(offset, removed, inserted);
    });
    struct StopObserving {
        RichTextBox& box;
        ~StopObserving() { box.setEditObserver({}); }
    } stopObserving{box};
    size_t now = 0;
    TextArea* const area = box.widget();
    // Edits of a packed block that did not give its lines blocks of their own first.
    const int faultsBefore = EndTable::faults();

    const auto check = [&](const char* after) {
        if (EndTable::faults() != faultsBefore) {
            out = {false,
                   QStringLiteral("after %1, a packed block was edited with its own line ends "
                                  "still in its table")
                       .arg(QLatin1String(after)),
                   out.steps};
            return false;
        }
        const Model& m = history[now];
        const QString text = box.Text();
        if (text != m.shown) {
            const qsizetype at = firstDifference(text, m.shown);
            out = {false,
                   QStringLiteral("after %1, Text() is \"%2\", expected \"%3\"")
                       .arg(QLatin1String(after), describe(text, at), describe(m.shown, at)),
                   out.steps};
            return false;
        }
        const QString saved = box.textWithLineEnds();
        const QString expected = m.withLineEnds();
        if (!replayFits || replayed != saved) {
            const qsizetype at = firstDifference(saved, replayed);
            out = {false,
                   QStringLiteral("after %1, the observed edits give \"%2\", the text is \"%3\"")
                       .arg(QLatin1String(after), describe(replayed, at), describe(saved, at)),
                   out.steps};
            return false;
        }
        if (saved != expected) {
            const qsizetype at = firstDifference(saved, expected);
            out = {false,
                   QStringLiteral("after %1, the text to save is \"%2\", expected \"%3\"")
                       .arg(QLatin1String(after), describe(saved, at), describe(expected, at)),
                   out.steps};
            return false;
        }
        return true;
    };
    const auto position = [&](qsizetype size) -> qsizetype {
        if (!doc.interesting.empty() && ch.chance(60)) {
            const qsizetype at =
                doc.interesting[size_t(ch.pick(int(doc.interesting.size())))] + ch.pick(5) - 2;
            return std::clamp<qsizetype>(at, 0, size);
        }
        return ch.pick(int(size) + 1);
    };
    // Selects from `at`, `length` units, in the widget.
    const auto select = [&](qsizetype at, qsizetype length) {
        box.SetSelStart(int(at));
        box.SetSelLength(int(length));
    };
    const auto edited = [&](Model next) {
        if (next == history[now])
            return;
        history.resize(now + 1);
        history.push_back(std::move(next));
        ++now;
    };
    // After Undo or Redo: the state the widget is in must be one the model went through.
    const auto findState = [&](bool back) {
        const QString saved = box.textWithLineEnds();
        const QString text = box.Text();
        for (size_t j = now;; back ? --j : ++j) {
            if (j >= history.size())
                break;
            if (history[j].shown == text && history[j].withLineEnds() == saved) {
                now = j;
                return true;
            }
            if (j == 0 && back)
                break;
        }
        out = {false,
               QStringLiteral("after %1 the document is in no state it went through: \"%2\"")
                   .arg(back ? QStringLiteral("Undo") : QStringLiteral("Redo"),
                        describe(saved, firstDifference(saved, history[now].withLineEnds()))),
               out.steps};
        return false;
    };

    static const QString pastes[] = {
        QStringLiteral("p\r\nq"),       QStringLiteral("\n"),
        QStringLiteral("r\rs\r"),       QStringLiteral("\r\n\r\n"),
        QStringLiteral("t\nu\r\nv\rw"), QStringLiteral("a\u2028b"),
        QStringLiteral("\u2029"),       QStringLiteral("x\uFDD0y\uFDD1"),
        QStringLiteral("語"),
    };
    enum Op { Type, Enter, Paste, PasteData, Commit, Cut, Backspace, Delete, Undo, Redo, kOps };
    for (int step = 0; step < steps && !(ch.exhausted() && step > 0); ++step) {
        out.steps = step + 1;
        Model m = history[now];
        // Every edit (not Undo and Redo, which give back what was) of a block of several
        // lines gives them blocks of their own first.
        std::optional<PackedWatch> watch(std::in_place, area->document());
        const qsizetype size = m.shown.size();
        const qsizetype at = position(size);
        const qsizetype length = ch.chance(30) ? std::min<qsizetype>(size - at, ch.pick(6)) : 0;
        const int op = ch.pick(kOps);
        const char* name = "";
        switch (op) {
        case Type: {
            name = "typing";
            select(at, length);
            QString typed = someText(ch, 1 + ch.pick(2)).remove(QChar::LineSeparator);
            if (typed.isEmpty()) // a key, so that the selection is replaced
                typed = QStringLiteral("a");
            for (const QChar c : typed)
                QTest::sendKeyEvent(QTest::Click, area, Qt::Key_unknown, QString(c),
                                    Qt::NoModifier);
            m.remove(at, length);
            m.insert(at, typed);
            edited(m);
            break;
        }
        case Enter:
            name = "Enter";
            select(at, length);
            QTest::keyClick(area, Qt::Key_Return,
                            ch.chance(20) ? Qt::ShiftModifier : Qt::NoModifier);
            m.remove(at, length);
            m.insert(at, QStringLiteral("\n"));
            edited(m);
            break;
        case Paste:
        case PasteData: {
            name = op == Paste ? "paste" : "the text area's paste";
            select(at, length);
            const QString text = pastes[ch.pick(int(std::size(pastes)))];
            if (op == Paste) {
                box.SetSelText(text);
            } else {
                // The text area's own paste, as its context menu runs it.
                QGuiApplication::clipboard()->setText(text);
                area->paste();
            }
            m.remove(at, length);
            m.insert(at, text);
            edited(m);
            break;
        }
        case Commit: {
            name = "an input method's commit";
            select(at, length);
            const QString text = pastes[ch.pick(int(std::size(pastes)))];
            QInputMethodEvent commit;
            commit.setCommitString(text);
            QCoreApplication::sendEvent(area, &commit);
            m.remove(at, length);
            m.insert(at, text);
            edited(m);
            break;
        }
        case Cut: {
            name = "cut";
            select(at, length);
            const QString selected = box.SelText();
            if (selected != m.shown.mid(at, length)) {
                return {false,
                        QStringLiteral("SelText is \"%1\", expected \"%2\"")
                            .arg(describe(selected, 0), describe(m.shown.mid(at, length), 0)),
                        out.steps};
            }
            // The text area's own copy (context menu, drags) gives the same text.
            QGuiApplication::clipboard()->clear();
            area->copy();
            if (length > 0 && QGuiApplication::clipboard()->text() != selected)
                return {false, QStringLiteral("the copied data is not SelText"), out.steps};
            // The window's Cut, or the context menu's.
            if (ch.chance(50))
                box.SetSelText(QString());
            else
                area->cutSelection();
            m.remove(at, length);
            edited(m);
            break;
        }
        case Backspace:
        case Delete: {
            name = op == Backspace ? "Backspace" : "Delete";
            select(at, length);
            QTest::keyClick(area, op == Backspace ? Qt::Key_Backspace : Qt::Key_Delete);
            if (length > 0)
                m.remove(at, length);
            else if (op == Backspace && at > 0)
                m.remove(at - 1, 1);
            else if (op == Delete && at < size)
                m.remove(at, 1);
            edited(m);
            break;
        }
        case Undo:
            name = "Undo";
            watch.reset();
            SendMessageA(box.hWnd(), EM_UNDO, 0, 0);
            if (!findState(true))
                return out;
            break;
        case Redo:
            name = "Redo";
            watch.reset();
            box.widget()->redo();
            if (!findState(false))
                return out;
            break;
        }
        if (watch && watch->packedAt() >= 0)
            return {false,
                    QStringLiteral("%1 edited the block at %2 with its lines still packed")
                        .arg(QLatin1String(name))
                        .arg(watch->packedAt()),
                    out.steps};
        if (!check(name))
            return out;
        if (now != 0 && !(history[now] == history[0]) && !box.Modified())
            return {false,
                    QStringLiteral("after %1 the document counts as unmodified")
                        .arg(QLatin1String(name)),
                    out.steps};
    }

    // What SaveFile writes is the model's text in the file's encoding.
    const std::optional<QByteArray> expected =
        codec::encode(history[now].withLineEnds(), format.encoding, format.bom);
    if (!expected || codec::encode(box.textWithLineEnds(), format.encoding, format.bom) != expected)
        return {false, QStringLiteral("the bytes to save are not the model's"), out.steps};

    // Undoing everything gives the file back, unmodified, and saves byte for byte.
    for (int i = 0; i < 100000 && SendMessageA(box.hWnd(), EM_CANUNDO, 0, 0) == 1; ++i)
        SendMessageA(box.hWnd(), EM_UNDO, 0, 0);
    now = 0;
    if (!check("undoing everything"))
        return out;
    if (box.Modified())
        return {false, QStringLiteral("after undoing everything the document counts as modified"),
                out.steps};
    const FileResult saved = box.SaveFile(savePath);
    QFile written(savePath);
    if (!saved.ok() || !written.open(QIODevice::ReadOnly) || written.readAll() != doc.bytes)
        return {false,
                QStringLiteral("after undoing everything the saved bytes are not the file's"),
                out.steps};
    return out;
}

} // namespace editscript
