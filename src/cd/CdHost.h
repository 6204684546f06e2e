#pragma once

#include <cstddef>
#include <cstdint>

// The process that holds the disc. libcdio trusts what it reads: a disc image whose
// footer points to a bad place, whose chunk lengths do not add up or that lists more
// tracks than a disc can have makes it fail an assertion and abort(), exit(), or write
// past its own arrays. CdDrive therefore forks a child that opens the drive or image and
// does all of the library's work (table of contents, paranoia's extraction, eject), and
// talks to it over a socket. When the child dies or stops answering, the player only
// loses its disc; the editor and its unsaved text never depend on the library.
namespace cd::host {

enum class Op : std::int32_t {
    Toc = 1,    // reply: count (-1: none), then count Wire tracks
    OpenReader, // reply: 1 when audio can be extracted
    Read,       // arg: sector; reply: 1 and kBytesPerSector bytes, or 0
    Eject,      // reply: 1; the child ends after it
};

struct Request {
    Op op;
    std::int32_t arg;
};

struct WireTrack {
    std::int32_t number;
    std::int32_t first;
    std::int32_t last;
    std::int32_t audio;
};

// The first message after the fork: 1 when the source opened, then requests follow.
inline constexpr std::int32_t kOpened = 1;

// Runs in the forked child: opens path and answers requests on socket until the other
// end closes it. Never returns; never touches anything of the parent's but the socket.
[[noreturn]] void serve(int socket, const char* path, bool image, bool exclusive);

// All of size bytes, without SIGPIPE when the other end is gone.
bool sendAll(int socket, const void* data, std::size_t size);
// All of size bytes within timeoutMs (-1: no limit); false on timeout, end or error.
bool receiveAll(int socket, void* data, std::size_t size, int timeoutMs);

} // namespace cd::host
