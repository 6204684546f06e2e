#pragma once

#include <QtGlobal>

#include <functional>
#include <memory>

// Where the player's extracted audio goes: 44100 Hz, 16-bit, stereo, in the machine's
// byte order. Created, used and destroyed on the player's thread. The real one is a Qt
// Multimedia QAudioSink on the system's sound server; tests install their own.
class CdAudioOut {
public:
    virtual ~CdAudioOut() = default;

    // Whether there is anywhere to play: false without a sound server or output device.
    virtual bool available() = 0;
    // Starts an empty stream, dropping whatever was queued; false when that fails.
    virtual bool start() = 0;
    virtual void stop() = 0;
    virtual void pause() = 0;
    virtual void resume() = 0;

    // Bytes that can be written now without waiting (0 while paused or stopped).
    virtual qint64 bytesFree() = 0;
    // Bytes written and not played yet.
    virtual qint64 bytesQueued() = 0;
    // Takes up to size bytes, returns how many; -1 when the stream broke.
    virtual qint64 write(const char* data, qint64 size) = 0;

    using Factory = std::function<std::unique_ptr<CdAudioOut>()>;
    // A new output: the sound server's, unless a test installed a factory.
    static std::unique_ptr<CdAudioOut> create();
    // Installs factory for every player created afterwards; an empty one restores the
    // sound server.
    static void install(Factory factory);
};
