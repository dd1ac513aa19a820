// libFuzzer target: the COD reader on arbitrary file contents.
#include "files/cod_reader.h"
#include "fuzz_session.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static kestrel::fuzz::FuzzSession session;
    std::FILE* file = kestrel::fuzz::openInput(data, size);
    if (!file) return 0;
    kestrel::CodReader(session.sim).load(file);
    std::fclose(file);
    session.platform.clearTranscript();
    return 0;
}
