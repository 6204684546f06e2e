#include "buffer/TextBuffer.h"

#include "buffer/PieceTree.h"
#include "buffer/TreeReading.h"
#include "buffer/TypedText.h"

#include <algorithm>

namespace textbuf {

using tree::NodePtr;

// ---- Undo history and listeners

// The changes of one undo step, in the order they were made; typing joined into one is
// one change.
using Step = std::vector<Change>;

struct TextBuffer::History {
    std::vector<Step> done;
    std::vector<Step> undone;
    // How the last change joined, for typing or deleting going on.
    std::optional<Merge> open;
    // Whether the last thing done was a change, which a Join may add to.
    bool joinable = false;
    // done.size() at the unmodified state; -1 when no step leads back to it.
    qsizetype unmodifiedAt = 0;
};

struct TextBuffer::Listeners {
    int next = 1;
    std::vector<std::pair<int, Listener>> list;

    void tell(const Change* change) const
    {
        // A listener may add or remove listeners: the list as it was is told.
        const auto now = list;
        for (const auto& [id, listener] : now)
            listener(change);
    }
};

// ---- Buffer

struct TextBuffer::Typed : tree::TypedText {
    using TypedText::TypedText;
};

TextBuffer::TextBuffer(codec::LineEnd own)
    : m_tree(std::make_shared<Tree>(Tree{nullptr, own})), m_history(std::make_unique<History>()),
      m_listeners(std::make_unique<Listeners>()), m_typed(std::make_unique<Typed>(own))
{
}

TextBuffer::~TextBuffer() = default;

struct TextBuffer::Builder::State {
    codec::LineEnd own;
    std::vector<tree::Piece> pieces;
};

TextBuffer::Builder::Builder(codec::LineEnd own) : m_state(std::make_unique<State>())
{
    m_state->own = own;
}

TextBuffer::Builder::~Builder() = default;

void TextBuffer::Builder::append(Chunk chunk)
{
    if (chunk.text.isEmpty())
        return;
    const qint64 length = chunk.text.size();
    m_state->pieces.push_back(
        tree::Piece::of(tree::store(std::move(chunk), m_state->own), 0, length));
}

std::unique_ptr<TextBuffer> TextBuffer::Builder::finish()
{
    auto buffer = std::make_unique<TextBuffer>(m_state->own);
    buffer->m_tree = std::make_shared<Tree>(Tree{tree::fromPieces(m_state->pieces), m_state->own});
    m_state->pieces.clear();
    return buffer;
}

void TextBuffer::take(TextBuffer&& other)
{
    m_tree = std::move(other.m_tree);
    other.m_tree = std::make_shared<Tree>(Tree{nullptr, m_tree->own});
    m_typed = std::make_unique<Typed>(m_tree->own);
    *m_history = History();
    m_listeners->tell(nullptr);
}

codec::LineEnd TextBuffer::ownEnd() const
{
    return m_tree->own;
}
Offset TextBuffer::size() const
{
    return tree::lengthOf(m_tree->root);
}
qint64 TextBuffer::lineCount() const
{
    return tree::breaksOf(m_tree->root) + 1;
}
Offset TextBuffer::savedSize() const
{
    return tree::savedOf(m_tree->root);
}
Offset TextBuffer::lineStart(qint64 line) const
{
    return reading::lineStart(m_tree->root, line);
}
qint64 TextBuffer::lineAt(Offset offset) const
{
    return reading::lineAt(m_tree->root, offset);
}

Offset TextBuffer::lineLength(qint64 line) const
{
    return reading::lineLength(m_tree->root, line);
}

QString TextBuffer::lineText(qint64 line) const
{
    return reading::lineText(m_tree->root, line);
}

std::optional<codec::LineEnd> TextBuffer::endOf(qint64 line) const
{
    return reading::endOf(m_tree->root, line);
}

QChar TextBuffer::at(Offset offset) const
{
    return reading::at(m_tree->root, offset);
}

QString TextBuffer::text(Offset from, Offset to) const
{
    return reading::text(m_tree->root, from, to);
}

Span TextBuffer::span(Offset from, Offset to) const
{
    from = std::clamp<Offset>(from, 0, size());
    to = std::clamp<Offset>(to, from, size());
    auto [before, rest] = tree::split(m_tree->root, from);
    auto [middle, after] = tree::split(rest, to - from);
    Span s;
    auto rep = std::make_shared<Span::Rep>();
    rep->root = std::move(middle);
    s.m_rep = std::move(rep);
    return s;
}

Offset TextBuffer::savedOffset(Offset offset) const
{
    return reading::savedOffset(m_tree->root, offset);
}

Offset TextBuffer::offsetOfSaved(Offset saved) const
{
    return reading::offsetOfSaved(m_tree->root, saved);
}

void TextBuffer::forEachRun(Offset from, Offset to,
                            const std::function<bool(Offset at, QStringView run)>& f) const
{
    reading::forEachRun(m_tree->root, from, to, f);
}

void TextBuffer::replace(Offset from, Offset to, QStringView text, Merge merge)
{
    Span typed;
    typed.m_rep = std::make_shared<Span::Rep>(Span::Rep{m_typed->append(text)});
    replace(from, to, typed, merge);
}

namespace {

// Whether a change may join the step before it, as a text widget joins typing: typed
// characters going on where the step's text ends, and single characters taken one after
// the other by Backspace (just before the step's place) or Delete (at it).
bool joins(const Change& last, const Change& next, TextBuffer::Merge merge)
{
    if (merge == TextBuffer::Merge::Typing)
        return next.removed.size() == 0 && next.at == last.at + last.inserted.size();
    if (merge == TextBuffer::Merge::Deleting)
        return next.inserted.size() == 0 && last.inserted.size() == 0 &&
               (next.at == last.at || next.at + next.removed.size() == last.at);
    return false;
}

} // namespace

Change TextBuffer::exchange(Offset from, Offset to, const Span& in)
{
    Change change;
    change.at = from;
    change.savedAt = savedOffset(from);
    change.line = lineAt(from);
    auto [before, rest] = tree::split(m_tree->root, from);
    auto [middle, after] = tree::split(rest, to - from);
    change.removed.m_rep = std::make_shared<Span::Rep>(Span::Rep{std::move(middle)});
    change.inserted = in;
    m_tree = std::make_shared<Tree>(
        Tree{tree::concat(tree::concat(before, in.m_rep->root), after), m_tree->own});
    return change;
}

void TextBuffer::replace(Offset from, Offset to, const Span& span, Merge merge)
{
    from = std::clamp<Offset>(from, 0, size());
    to = std::clamp<Offset>(to, from, size());
    if (from == to && span.size() == 0)
        return;
    const Change change = exchange(from, to, span);

    History& h = *m_history;
    if (h.unmodifiedAt > qsizetype(h.done.size()))
        h.unmodifiedAt = -1; // the unmodified state was undone and is now out of reach
    h.undone.clear();
    const bool merged = (merge == Merge::Typing || merge == Merge::Deleting) && h.open == merge &&
                        !h.done.empty() && joins(h.done.back().back(), change, merge);
    if (merged) {
        // One record for the run: the text it took out and put in, each in one span that
        // shares the pieces (a run of typing stays one piece).
        Change& run = h.done.back().back();
        auto joinSpans = [](const Span& a, const Span& b) {
            Span s;
            s.m_rep =
                std::make_shared<Span::Rep>(Span::Rep{tree::concat(a.m_rep->root, b.m_rep->root)});
            return s;
        };
        if (merge == Merge::Typing) {
            run.inserted = joinSpans(run.inserted, change.inserted);
        } else if (change.at == run.at) {
            run.removed = joinSpans(run.removed, change.removed);
        } else {
            run.removed = joinSpans(change.removed, run.removed);
            run.at = change.at;
            run.savedAt = change.savedAt;
            run.line = change.line;
        }
    } else if (merge == Merge::Join && h.joinable && !h.done.empty()) {
        h.done.back().push_back(change);
    } else {
        h.done.push_back({change});
    }
    h.open = merge == Merge::Typing || merge == Merge::Deleting ? std::optional<Merge>(merge)
                                                                : std::nullopt;
    h.joinable = true;
    m_listeners->tell(&change);
}

void TextBuffer::endStep()
{
    m_history->open.reset();
}

bool TextBuffer::canUndo() const
{
    return !m_history->done.empty();
}
bool TextBuffer::canRedo() const
{
    return !m_history->undone.empty();
}

// Takes the last step done (or undone) and makes its changes, each the other way round and
// the last first when undoing; answers where the text of the change made last now lies.
std::optional<TextBuffer::Placed> TextBuffer::apply(bool undoing)
{
    History& h = *m_history;
    h.open.reset();
    h.joinable = false;
    std::vector<Step>& from = undoing ? h.done : h.undone;
    if (from.empty())
        return std::nullopt;
    Step step = std::move(from.back());
    from.pop_back();
    Placed placed;
    auto make = [&](const Change& c) {
        const Span& out = undoing ? c.inserted : c.removed;
        const Span& in = undoing ? c.removed : c.inserted;
        const Change made = exchange(c.at, c.at + out.size(), in);
        placed = Placed{c.at, c.at + in.size()};
        m_listeners->tell(&made);
    };
    if (undoing)
        std::for_each(step.rbegin(), step.rend(), make);
    else
        std::for_each(step.begin(), step.end(), make);
    (undoing ? h.undone : h.done).push_back(std::move(step));
    return placed;
}

std::optional<TextBuffer::Placed> TextBuffer::undo()
{
    return apply(true);
}
std::optional<TextBuffer::Placed> TextBuffer::redo()
{
    return apply(false);
}

void TextBuffer::clearUndo()
{
    History& h = *m_history;
    const bool wasModified = modified();
    h.done.clear();
    h.undone.clear();
    h.open.reset();
    h.joinable = false;
    h.unmodifiedAt = wasModified ? -1 : 0;
}

bool TextBuffer::modified() const
{
    return m_history->unmodifiedAt != qsizetype(m_history->done.size());
}

void TextBuffer::setUnmodified()
{
    m_history->open.reset();
    m_history->joinable = false;
    m_history->unmodifiedAt = qsizetype(m_history->done.size());
}

void TextBuffer::setModified()
{
    m_history->unmodifiedAt = -1;
}

int TextBuffer::addListener(Listener listener)
{
    const int id = m_listeners->next++;
    m_listeners->list.emplace_back(id, std::move(listener));
    return id;
}

void TextBuffer::removeListener(int id)
{
    auto& list = m_listeners->list;
    list.erase(
        std::remove_if(list.begin(), list.end(), [id](const auto& l) { return l.first == id; }),
        list.end());
}

Snapshot TextBuffer::snapshot() const
{
    Snapshot s;
    s.m_tree = m_tree;
    s.m_own = m_tree->own;
    return s;
}

} // namespace textbuf
