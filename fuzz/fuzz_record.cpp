// libFuzzer target: bytes read as a recovery record and replayed. Nothing may crash; a
// record read as usable replays, a replay that went through ends with the text its edits
// give applied one by one, and a failed one gives its reason.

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
    if (!replayed.ok)
        return 0;
    // The replay against its model: the edits applied one by one to the base's text.
    recovery::RecordContents baseOnly = read;
    baseOnly.edits.clear();
    QString model = recovery::replay(baseOnly).text;
    bool fits = true;
    for (const recovery::Edit& e : read.edits) {
        if (!(fits = recovery::apply(model, e)))
            break;
    }
    if (model != replayed.text || replayed.tailLost != (read.tailLost || !fits)) {
        std::fprintf(stderr, "the replay is not the edits applied one by one\n");
        std::abort();
    }
    return 0;
}
