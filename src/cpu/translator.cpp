// The translation of a run's blocks: the pieces' entries, every piece written by the piece
// translator (piece_translator.h), the direct chains bound, and the code installed; and the call
// into it.
#include "cpu/translator.h"

#include <cstdint>
#include <vector>

#if defined(__x86_64__)
#include "cpu/piece_translator.h"
#endif

namespace kestrel {

#if defined(__x86_64__)

bool translationAvailable() { return true; }

void translateBlocks(const std::array<BlockEntry, programWords>& runBlocks, CodeBuffer& buffer,
                     std::array<const void*, programWords>& code, int64_t* counts, const RegValueTest* tests,
                     bool chipModel) {
    using namespace translation;
    code.fill(nullptr);
    // A watched instruction is translated as itself, with its tests before it.
    std::array<BlockEntry, programWords> blocks = runBlocks;
    std::array<uint8_t, programWords> watched{};
    for (uint32_t a = 0; a < programWords; ++a)
        if (isWatched(blocks[a].handler)) {
            blocks[a] = unwatched(blocks[a]);
            watched[a] = static_cast<uint8_t>(watchedAccess(innerForm(blocks[a].handler)));
        }
    const std::array<bool, programWords> hasPiece = pieceEntries(blocks);
    std::vector<uint8_t> bytes;
    bytes.reserve(1 << 16);
    PieceTranslator t(bytes, blocks, hasPiece, counts, watched, tests, chipModel);
    t.emitEntryAndExit();
    std::array<size_t, programWords> offsets{};
    for (uint32_t a = 0; a < programWords; ++a) {
        if (!hasPiece[a]) continue;
        // Pieces start on 32-byte lines (the mapping starts on a page), which the processor
        // fetches whole; the padding between them never runs (a piece ends with a jump).
        while (bytes.size() % 32 != 0) bytes.push_back(0xCC);
        offsets[a] = bytes.size();
        t.emitPiece(a);
    }
    Emitter patch(bytes);
    for (auto [site, target] : t.chains) patch.bind(site, offsets[target]);
    if (!buffer.install(bytes)) return;
    for (uint32_t a = 0; a < programWords; ++a)
        if (hasPiece[a]) code[a] = buffer.code() + offsets[a];
}

void runTranslated(const EngineCache& engine, TranslatedState& state, const void* code) {
    // The entry is the first code of the buffer.
    auto entry = reinterpret_cast<void (*)(TranslatedState*, const void*)>(
        reinterpret_cast<uintptr_t>(engine.activeTranslation().code()));
    entry(&state, code);
}

#else

bool translationAvailable() { return false; }

void translateBlocks(const std::array<BlockEntry, programWords>&, CodeBuffer& buffer,
                     std::array<const void*, programWords>& code, int64_t*, const RegValueTest*, bool) {
    code.fill(nullptr);
    buffer.clear();
}

void runTranslated(const EngineCache&, TranslatedState&, const void*) {}

#endif

}  // namespace kestrel
