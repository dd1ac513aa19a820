// libFuzzer target: loading by content, which reads picfiles (and passes other files on to the
// HEX and COD readers), on arbitrary file contents.
#include "files/load_commands.h"
#include "fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kestrel::fuzz::FuzzSession session;
    std::FILE* file = kestrel::fuzz::openInput(data, size);
    if (!file) return 0;
    kestrel::loadOpenFile(session.sim, file, "input");
    std::fclose(file);
    session.platform.clearTranscript();
    return 0;
}
