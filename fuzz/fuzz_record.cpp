// libFuzzer target: bytes read as a recovery record and replayed. Nothing may crash; a
// record read as usable replays, and a replay that went through ends with a text.

#include "recovery/Record.h"

#include <cstdio>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArrayView bytes(reinterpret_cast<const char*>(data), qsizetype(size));
    const recovery::RecordContents read = recovery::parse(bytes);
    const recovery::Replayed replayed = recovery::replay(read);
    if (replayed.ok != read.usable && read.header.base != recovery::BaseKind::FileBytes) {
        std::fprintf(stderr, "a usable record of a text base did not replay\n");
        std::abort();
    }
    if (!replayed.ok && replayed.problem.isEmpty()) {
        std::fprintf(stderr, "a failed replay gave no reason\n");
        std::abort();
    }
    return 0;
}
