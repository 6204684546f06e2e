#pragma once

// Generated CD images for the player's tests: a .cue with its .bin, one audio track of a
// sine tone per entry; and a pitch estimate to tell the tones apart in recorded sound.

#include "cd/CdToc.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QList>
#include <QString>
#include <QtEndian>

#include <cmath>
#include <cstring>
#include <numbers>

namespace cdtest {

struct Tone {
    double frequency; // Hz
    int sectors;      // length, 75 a second
};

// The .bin's bytes: 16-bit little-endian stereo, the same tone on both channels.
inline QByteArray tonesPcm(const QList<Tone>& tones)
{
    QByteArray pcm;
    for (const Tone& t : tones) {
        const int frames = t.sectors * cd::kBytesPerSector / 4;
        for (int i = 0; i < frames; ++i) {
            const double phase = 2 * std::numbers::pi * t.frequency * i / cd::kSampleRate;
            const auto v = static_cast<qint16>(std::lround(12000 * std::sin(phase)));
            char sample[2];
            qToLittleEndian(v, sample);
            pcm.append(sample, 2).append(sample, 2);
        }
    }
    return pcm;
}

inline QString msf(int sector)
{
    return QStringLiteral("%1:%2:%3")
        .arg(sector / (60 * cd::kSectorsPerSecond), 2, 10, QLatin1Char('0'))
        .arg(sector / cd::kSectorsPerSecond % 60, 2, 10, QLatin1Char('0'))
        .arg(sector % cd::kSectorsPerSecond, 2, 10, QLatin1Char('0'));
}

// Writes dir/disc.bin and dir/disc.cue; returns the .cue's path, "" when writing failed.
inline QString writeToneImage(const QString& dir, const QList<Tone>& tones)
{
    QDir().mkpath(dir);
    QFile bin(QDir(dir).filePath(QStringLiteral("disc.bin")));
    if (!bin.open(QIODevice::WriteOnly) || bin.write(tonesPcm(tones)) < 0)
        return {};
    bin.close();
    QString cue = QStringLiteral("FILE \"disc.bin\" BINARY\n");
    int start = 0;
    for (int i = 0; i < tones.size(); ++i) {
        cue += QStringLiteral("  TRACK %1 AUDIO\n    INDEX 01 %2\n")
                   .arg(i + 1, 2, 10, QLatin1Char('0'))
                   .arg(msf(start));
        start += tones[i].sectors;
    }
    const QString path = QDir(dir).filePath(QStringLiteral("disc.cue"));
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(cue.toLatin1()) < 0)
        return {};
    return path;
}

// Nero images (.nrg) keep their table of contents in chunks at the end of the file, found
// through a footer in the last bytes. These build such files, right or wrong.
inline QByteArray nrgChunk(const char (&id)[5], const QByteArray& data, qint64 length = -1)
{
    char header[8];
    std::memcpy(header, id, 4);
    qToBigEndian(static_cast<quint32>(length < 0 ? data.size() : length), header + 4);
    return QByteArray(header, 8) + data;
}

// body, then the chunks, then the footer ("NER5" and a 64-bit offset; -1: the chunks').
inline QByteArray nrgImage(const QByteArray& body, const QByteArray& chunks, qint64 offset = -1)
{
    char footer[12] = {'N', 'E', 'R', '5'};
    qToBigEndian(static_cast<quint64>(offset < 0 ? body.size() : offset), footer + 4);
    return body + chunks + QByteArray(footer, 12);
}

// The frequency of a tone in 16-bit little-endian samples (channels interleaved, the first
// one measured), from the time between its first and last rising zero crossings; 0 when
// there is no tone louder than a whisper.
inline double pitch(const QByteArray& pcm, int channels)
{
    const qsizetype frames = pcm.size() / (2 * channels);
    constexpr int kThreshold = 1000;
    qsizetype first = -1, last = -1, rises = 0;
    bool low = false;
    for (qsizetype i = 0; i < frames; ++i) {
        const qint16 v = qFromLittleEndian<qint16>(pcm.constData() + i * 2 * channels);
        if (v < -kThreshold) {
            low = true;
        } else if (v > kThreshold && low) {
            low = false;
            if (first < 0)
                first = i;
            last = i;
            ++rises;
        }
    }
    if (rises < 3)
        return 0;
    return static_cast<double>(rises - 1) * cd::kSampleRate / static_cast<double>(last - first);
}

} // namespace cdtest
