/*
 * Works out where sound lies on a disc and where the transport buttons land. The lookups scan the
 * tracks in order and pass over data tracks; the button functions first pull the given position
 * onto an audio sector, then choose a target among audio tracks alone. Results depend only on the
 * arguments, as no state is kept.
 */
#include "cd/CdToc.h"

#include <algorithm>

namespace cd {

bool Toc::isPossible() const
{
    if (tracks.size() > kMaxTracks)
        return false;
    int number = 0;
    int after = 0; // the first sector the next track may start at
    for (const Track& t : tracks) {
        // Gaps between numbers or sectors are allowed, and an empty list passes; starting number
        // at 0 is what rejects track 0.
        if (t.number <= number || t.number > kMaxTracks || t.first < after || t.last < t.first ||
            t.last >= kMaxSectors)
            return false;
        number = t.number;
        after = t.last + 1;
    }
    return true;
}

bool Toc::hasAudio() const
{
    return std::any_of(tracks.cbegin(), tracks.cend(), [](const Track& t) { return t.audio; });
}

int Toc::start() const
{
    for (const Track& t : tracks)
        if (t.audio)
            return t.first;
    return 0;
}

int Toc::end() const
{
    for (auto it = tracks.crbegin(); it != tracks.crend(); ++it)
        if (it->audio)
            return it->last + 1;
    return 0;
}

const Track* Toc::trackAt(int sector) const
{
    for (const Track& t : tracks)
        if (t.audio && sector <= t.last)
            return &t;
    return nullptr;
}

int Toc::playable(int sector) const
{
    const Track* t = trackAt(sector);
    if (!t)
        return end();
    return std::max(sector, t->first);
}

namespace {
// The audio tracks' places in toc.tracks, in order.
QList<qsizetype> audioTracks(const Toc& toc)
{
    QList<qsizetype> result;
    for (qsizetype i = 0; i < toc.tracks.size(); ++i)
        if (toc.tracks[i].audio)
            result.append(i);
    return result;
}

// Index into audioTracks() of the track that holds position (the last one past the end).
qsizetype currentAudio(const Toc& toc, const QList<qsizetype>& audio, int position)
{
    for (qsizetype i = 0; i < audio.size(); ++i)
        if (position <= toc.tracks[audio[i]].last)
            return i;
    return audio.size() - 1;
}

int clampToAudio(const Toc& toc, int position)
{
    if (!toc.hasAudio())
        return 0;
    // end() is one past the last sector, so a position beyond the audio becomes end() - 1, which
    // still has sound.
    return std::clamp(toc.playable(position), toc.start(), toc.end() - 1);
}
} // namespace

int prevTarget(const Toc& toc, int position)
{
    const QList<qsizetype> audio = audioTracks(toc);
    if (audio.isEmpty())
        return 0;
    position = clampToAudio(toc, position);
    const qsizetype i = currentAudio(toc, audio, position);
    const Track& current = toc.tracks[audio[i]];
    // With a track starting at sector 1000, position 1149 goes to the previous audio track and
    // 1150 restarts this one; the first audio track can only restart.
    if (position - current.first >= kRestartWindow || i == 0)
        return current.first;
    return toc.tracks[audio[i - 1]].first;
}

int nextTarget(const Toc& toc, int position)
{
    const QList<qsizetype> audio = audioTracks(toc);
    if (audio.isEmpty())
        return 0;
    position = clampToAudio(toc, position);
    const qsizetype i = currentAudio(toc, audio, position);
    if (i + 1 >= audio.size())
        return position;
    return toc.tracks[audio[i + 1]].first;
}

int backTarget(const Toc& toc, int position)
{
    if (!toc.hasAudio())
        return 0;
    // Going back 375 sectors may land in a data track or gap; the outer clamp then moves forward
    // to the next audio.
    return clampToAudio(toc, std::max(clampToAudio(toc, position) - kSkip, toc.start()));
}

int stepTarget(const Toc& toc, int position)
{
    if (!toc.hasAudio())
        return 0;
    return clampToAudio(toc, clampToAudio(toc, position) + kSkip);
}

} // namespace cd
