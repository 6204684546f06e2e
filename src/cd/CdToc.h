#pragma once

#include <QList>

// A CD's table of contents and where the player's buttons move to on it. Positions are
// sectors (logical sector numbers, 75 a second); one sector holds 588 stereo frames of
// 16-bit samples at 44100 Hz.
namespace cd {

inline constexpr int kSectorsPerSecond = 75;
inline constexpr int kBytesPerSector = 2352;
inline constexpr int kSampleRate = 44100;
// A disc holds at most 99 tracks and, at most, 99:59:74 of them.
inline constexpr int kMaxTracks = 99;
inline constexpr int kMaxSectors = 100 * 60 * kSectorsPerSecond;

// Prev pressed within a track's first two seconds goes to the previous track, as on a
// CD player: a second press right after the first one must not land on the same start.
inline constexpr int kRestartWindow = 2 * kSectorsPerSecond;
// How far Back and Step move: far enough to hear the difference, short enough to aim.
inline constexpr int kSkip = 5 * kSectorsPerSecond;

struct Track {
    int number = 0; // as on the disc, 1 to 99
    int first = 0;  // first sector (index 1)
    int last = 0;   // last sector, inclusive
    bool audio = true;

    bool operator==(const Track&) const = default;
};

struct Toc {
    QList<Track> tracks; // in disc order; empty without a disc

    // Whether this can be a disc's: tracks numbered 1 to kMaxTracks in increasing order,
    // each starting after the one before ends and within kMaxSectors.
    bool isPossible() const;
    bool hasAudio() const;
    // First sector of the first audio track; 0 without audio.
    int start() const;
    // One past the last sector of the last audio track; 0 without audio.
    int end() const;
    // The audio track that sector belongs to, or the next one after it when sector lies
    // in a data track or a gap; nullptr past the last audio track.
    const Track* trackAt(int sector) const;
    // The first sector at or after sector that has sound, or end() when none is left.
    int playable(int sector) const;

    bool operator==(const Toc&) const = default;
};

// Where each button moves the position; positions outside the audio are brought back in.
int prevTarget(const Toc& toc, int position); // track start, or the previous track's
int nextTarget(const Toc& toc, int position); // next track's start; unchanged on the last
int backTarget(const Toc& toc, int position); // kSkip earlier, not before the start
int stepTarget(const Toc& toc, int position); // kSkip later, not past the last sector

} // namespace cd
