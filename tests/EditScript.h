#pragma once

// Random edit scripts through the real text area, checked against a plain model of the
// same edits. Shared by the suite (a short run with fixed seeds) and the fuzz target
// fuzz_editscript (long runs).
//
// A document is generated from a stream of choices: its lines, their ends (one kind or
// mixed), many lines or one very long line, a final end or none, in UTF-8 or UTF-16, or
// in code page 932 or EUC-JP with characters written in their second codes (the other
// one of the two a character has, or another form than the file's first such code).
// Then a script of typing, Enter, paste and input-method commits (of text with CR, LF,
// CRLF, U+2028, U+2029, U+FDD0 and U+FDD1), cut (the window's and the context menu's),
// Backspace, Delete, Undo and Redo runs on it. After every step the text and the text
// with line ends must be the model's; at the end the saved bytes must be the model's
// (each character of the file that was not edited with its own bytes), and undoing
// everything must give the file's bytes and an unmodified document. The changes told to
// an edit observer, replayed onto the loaded text, must give the text to save after every
// step.

#include "document/RichTextBox.h"
#include "document/TextView.h"
#include "text/DocumentCodec.h"
#include "text/SecondCodes.h"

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

// Where long lines are worth editing: every this many characters, about where the
// buffer's pieces and the view's layouts of a long line are cut.
inline constexpr qsizetype kLongLineStep = 4096;

// The document as a list of units, each one character of Text(): a plain character, or a
// line break with the characters of its end in the file.
struct Model {
    QString shown;             // Text(): '\n' for every line break
    std::vector<QString> ends; // for each unit: its characters in the file (empty: itself)
    // For each unit: the bytes the file has for it where they are not the encoder's
    // (empty: the encoder's).
    std::vector<QByteArray> bytes;
    QString common; // the end a typed or pasted break takes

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
        bytes.erase(bytes.begin() + at, bytes.begin() + at + n);
    }
    // The file this text saves as: each unit with its own bytes where it has them, every
    // other run as the encoder writes it, in the file's form of the characters with two
    // codes.
    std::optional<QByteArray> saved(const codec::Format& format) const
    {
        codec::PieceWriter writer(format);
        QByteArray out = writer.start();
        QString run;
        const auto flush = [&] {
            std::optional<QByteArray> piece = codec::encodePiece(run, format.encoding);
            run.clear();
            if (!piece)
                return false;
            codec::secondcodes::writeIn(format.encoding, format.secondForm, *piece);
            out += writer.append(*piece);
            return true;
        };
        for (qsizetype i = 0; i < shown.size(); ++i) {
            if (bytes[size_t(i)].isEmpty()) {
                run += ends[size_t(i)].isEmpty() ? QString(shown.at(i)) : ends[size_t(i)];
                continue;
            }
            if (!flush())
                return std::nullopt;
            out += bytes[size_t(i)];
        }
        if (!flush())
            return std::nullopt;
        return out + writer.finish();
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
        bytes.insert(bytes.begin() + at, size_t(units.size()), QByteArray());
    }
    bool operator==(const Model& o) const
    {
        return shown == o.shown && ends == o.ends && bytes == o.bytes;
    }
};

inline Model modelOf(const codec::Decoded& d)
{
    Model m;
    m.shown = d.text;
    m.ends.resize(size_t(d.text.size()));
    m.bytes.resize(size_t(d.text.size()));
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
    // Where in Text() a character that has two codes stands, and the code the file has
    // for it.
    std::vector<std::pair<qsizetype, QByteArray>> twoCoded;
};

// A character that has two codes in enc, and each of its codes there.
struct TwoCodes {
    QChar ch;
    std::vector<QByteArray> codes;
};

// The characters of enc (code page 932 or EUC-JP) that have two codes, with their codes:
// the encoder's first, then the others, as SecondCodes rewrites them.
inline std::vector<TwoCodes> twoCodes(codec::Encoding enc)
{
    using codec::SecondForm;
    static const QString chars = QStringLiteral("纊髙ⅰ￢∵Ⅰ№≒");
    std::vector<TwoCodes> out;
    for (const QChar c : chars) {
        const std::optional<QByteArray> standard = codec::encodePiece(QString(c), enc);
        if (!standard)
            continue;
        TwoCodes t{c, {*standard}};
        for (const SecondForm form :
             {SecondForm::NecSelectedIbm, SecondForm::Ibm, SecondForm::Jis0212}) {
            QByteArray other = *standard;
            codec::secondcodes::writeIn(enc, form, other);
            if (std::find(t.codes.cbegin(), t.codes.cend(), other) == t.codes.cend())
                t.codes.push_back(other);
        }
        // NEC row 13's copy of a JIS X 0208 symbol, which is never written.
        if (enc == codec::Encoding::Cp932 && c == u'≒')
            t.codes.push_back(QByteArray("\x87\x90"));
        if (t.codes.size() > 1)
            out.push_back(std::move(t));
    }
    return out;
}

// separators: U+2028 among the characters (which no Japanese code page holds).
inline QString someText(Choices& ch, int length, bool separators = true)
{
    static const QString alphabet = QStringLiteral("abc xyz日本語かな、。\t");
    QString s;
    for (int i = 0; i < length; ++i)
        s += separators && ch.chance(3) ? QChar(QChar::LineSeparator)
                                        : alphabet.at(ch.pick(int(alphabet.size())));
    return s;
}

// The document's text in code page 932 or EUC-JP, with characters that have two codes
// put in here and there, each in one of its codes.
inline Document withSecondCodes(Choices& ch, const QString& text, Document doc)
{
    const codec::Encoding enc = ch.chance(50) ? codec::Encoding::Cp932 : codec::Encoding::EucJp;
    const std::vector<TwoCodes> two = twoCodes(enc);
    doc.bytes.clear();
    // Where each unit of Text() went, once characters are put in before it.
    std::vector<qsizetype> moved;
    qsizetype at = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const bool secondOfCrlf = text.at(i) == u'\n' && i > 0 && text.at(i - 1) == u'\r';
        if (!secondOfCrlf && i > 0 && ch.chance(25) && !two.empty()) {
            const TwoCodes& t = two[size_t(ch.pick(int(two.size())))];
            const QByteArray& code = t.codes[size_t(ch.pick(int(t.codes.size())))];
            doc.bytes += code;
            doc.twoCoded.emplace_back(at, code);
            ++at;
        }
        doc.bytes += *codec::encodePiece(QString(text.at(i)), enc);
        if (!secondOfCrlf)
            moved.push_back(at++);
    }
    moved.push_back(at);
    for (qsizetype& i : doc.interesting)
        i = moved[size_t(std::min<qsizetype>(i, qsizetype(moved.size()) - 1))];
    return doc;
}

inline Document makeDocument(Choices& ch, qsizetype chunk)
{
    // ManyByTurns: many short lines whose ends change from line to line, packed into
    // blocks with several ends each.
    // SecondCodes: a few lines in code page 932 or EUC-JP, with characters in either code.
    enum Shape { Uniform, Mixed, ManyLines, LongLine, ManyByTurns, SecondCodes, kShapes };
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
    // Japanese enough for its encoding to be found.
    QString text =
        shape == SecondCodes ? QStringLiteral("日本語の文章です。") : QStringLiteral("日");
    qsizetype shown = text.size();
    QString previousEnd;
    for (int i = 0; i < lines; ++i) {
        const bool isLong = i == longLine;
        const qsizetype lineStart = shown;
        const QString line = isLong ? someText(ch, int(chunk) * 4 + 4000 + ch.pick(3000))
                                    : someText(ch, ch.pick(many ? 6 : 14), shape != SecondCodes);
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
    if (shape == SecondCodes)
        return withSecondCodes(ch, text, doc);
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
    // A character has bytes of its own where the file's code for it is not the one the
    // encoder writes in the file's form.
    Model loadedModel = modelOf(*decoded);
    for (const auto& [at, code] : doc.twoCoded) {
        if (at >= qsizetype(loadedModel.bytes.size()))
            return {false, QStringLiteral("the generated file is read as other text"), 0};
        std::optional<QByteArray> inForm =
            codec::encodePiece(loadedModel.shown.mid(at, 1), format.encoding);
        if (!inForm)
            return {false, QStringLiteral("the generated file is read as other text"), 0};
        codec::secondcodes::writeIn(format.encoding, format.secondForm, *inForm);
        if (*inForm != code)
            loadedModel.bytes[size_t(at)] = code;
    }
    const FileResult loaded = box.LoadFile(path);
    if (!loaded.ok())
        return {false, QStringLiteral("LoadFile: ") + loaded.reason, 0};

    std::vector<Model> history{std::move(loadedModel)};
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
    TextView* const area = box.widget();

    const auto check = [&](const char* after) {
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
    // In a Japanese code page, without what it cannot hold, so that the text still saves.
    const bool unicode = format.encoding == codec::Encoding::Utf8 ||
                         format.encoding == codec::Encoding::Utf16LE ||
                         format.encoding == codec::Encoding::Utf16BE;
    const auto pasted = [&](QString text) {
        if (unicode)
            return text;
        for (const char16_t c : {u'\u2028', u'\u2029', u'\uFDD0', u'\uFDD1'})
            text.remove(QChar(c));
        return text.isEmpty() ? QStringLiteral("語") : text;
    };
    enum Op { Type, Enter, Paste, PasteData, Commit, Cut, Backspace, Delete, Undo, Redo, kOps };
    for (int step = 0; step < steps && !(ch.exhausted() && step > 0); ++step) {
        out.steps = step + 1;
        Model m = history[now];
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
            const QString text = pasted(pastes[ch.pick(int(std::size(pastes)))]);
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
            const QString text = pasted(pastes[ch.pick(int(std::size(pastes)))]);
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
                area->cut();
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
            SendMessageA(box.hWnd(), EM_UNDO, 0, 0);
            if (!findState(true))
                return out;
            break;
        case Redo:
            name = "Redo";
            box.widget()->redo();
            if (!findState(false))
                return out;
            break;
        }
        if (!check(name))
            return out;
        if (now != 0 && !(history[now] == history[0]) && !box.Modified())
            return {false,
                    QStringLiteral("after %1 the document counts as unmodified")
                        .arg(QLatin1String(name)),
                    out.steps};
    }

    // What SaveFile writes is the model's: its text in the file's encoding, and the file's
    // own bytes for each of its characters left as it was. A text the encoding cannot
    // hold is not saved.
    const size_t savedState = now;
    bool savedThere = false;
    {
        const std::optional<QByteArray> expected = history[now].saved(format);
        const FileResult saved = box.SaveFile(savePath);
        QFile written(savePath);
        if (!expected && saved.kind != FileResult::Kind::Unencodable)
            return {false, QStringLiteral("a text the encoding cannot hold was saved"), out.steps};
        if (expected &&
            (!saved.ok() || !written.open(QIODevice::ReadOnly) || written.readAll() != *expected))
            return {false, QStringLiteral("the saved bytes are not the model's"), out.steps};
        savedThere = saved.ok();
    }

    // Undoing everything gives the file back, unmodified, and saves byte for byte.
    for (int i = 0; i < 100000 && SendMessageA(box.hWnd(), EM_CANUNDO, 0, 0) == 1; ++i)
        SendMessageA(box.hWnd(), EM_UNDO, 0, 0);
    now = 0;
    if (!check("undoing everything"))
        return out;
    // Unmodified unless the text was saved since: modified then, if it differs from this.
    if (savedThere ? !(history[savedState] == history[0]) && !box.Modified() : box.Modified())
        return {
            false,
            QStringLiteral("after undoing everything the document counts as %1")
                .arg(box.Modified() ? QStringLiteral("modified") : QStringLiteral("unmodified")),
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
