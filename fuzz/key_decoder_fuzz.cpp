// libFuzzer target: arbitrary bytes from a terminal through the key decoder and the key router.
// The bytes decode alike whether they come in one read or split anywhere (no time passing between
// the pieces); then they come again in pieces with time passing, the router taking the keys
// between runs and during runs, with and without release reports.
#include <fuzzer/FuzzedDataProvider.h>

#include <cstdlib>
#include <deque>
#include <vector>

#include "platform/terminal_key_decoder.h"
#include "platform/terminal_key_router.h"

namespace {

void check(bool ok) {
    if (!ok) std::abort();
}

void checkInputs(const std::vector<kestrel::TerminalInput>& inputs) {
    for (const kestrel::TerminalInput& in : inputs)
        if (in.kind == kestrel::TerminalInput::Kind::Key) check(in.code >= -1 && in.code < 0x200);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    FuzzedDataProvider provider(data, size);
    const bool reportsReleases = provider.ConsumeBool();
    const std::vector<uint8_t> bytes = provider.ConsumeBytes<uint8_t>(provider.ConsumeIntegralInRange<size_t>(0, size));
    const uint64_t end = 1000000;

    kestrel::KeyDecoder whole;
    std::vector<kestrel::TerminalInput> wholeInputs;
    whole.feed(bytes.data(), bytes.size(), 0, wholeInputs);
    whole.expire(end, wholeInputs);
    checkInputs(wholeInputs);

    kestrel::KeyDecoder split;
    std::vector<kestrel::TerminalInput> splitInputs;
    std::vector<size_t> cuts;
    for (size_t at = 0; at < bytes.size();) {
        size_t piece = provider.ConsumeIntegralInRange<size_t>(1, 8);
        if (piece > bytes.size() - at) piece = bytes.size() - at;
        cuts.push_back(piece);
        split.feed(bytes.data() + at, piece, 0, splitInputs);
        at += piece;
    }
    split.expire(end, splitInputs);
    check(splitInputs == wholeInputs);

    // The same pieces with time between them, routed as the terminal back end routes them.
    kestrel::KeyDecoder decoder;
    kestrel::KeyRouter router(reportsReleases);
    kestrel::EventQueue events;
    std::deque<int> keys;
    std::vector<kestrel::TerminalInput> inputs;
    uint64_t now = 0;
    size_t at = 0;
    for (size_t piece : cuts) {
        now += provider.ConsumeIntegralInRange<uint64_t>(0, 1000);
        if (provider.ConsumeBool()) router.setRunning(!router.running());
        if (uint64_t due = decoder.deadline(); due != 0 && now >= due) decoder.expire(now, inputs);
        if (uint64_t due = router.deadline(); due != 0 && now >= due) router.expire(now, events);
        decoder.feed(bytes.data() + at, piece, now, inputs);
        at += piece;
        checkInputs(inputs);
        for (const kestrel::TerminalInput& in : inputs) router.route(in, now, keys, events);
        inputs.clear();
        kestrel::PlatformEvent drained[kestrel::EventQueue::capacity];
        events.drain(drained, kestrel::EventQueue::capacity);
        if (keys.size() > 4096) keys.clear();
    }
    decoder.expire(now + end, inputs);
    for (const kestrel::TerminalInput& in : inputs) router.route(in, now + end, keys, events);
    router.expire(now + 2 * end, events);
    return 0;
}
