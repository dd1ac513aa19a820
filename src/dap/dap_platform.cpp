/*
 * Sends text printed by Kestrel to the console sink or the capture buffer, and program text to the
 * stdout sink, dropping empty pieces.
 */
#include "dap/dap_platform.h"

namespace kestrel::dap {

void DapPlatform::mirrorText(const char* text, size_t length) {
    if (length == 0) return;
    if (capturing) {
        captured.append(text, length);
        return;
    }
    sink("console", std::string(text, length));
}

void DapPlatform::mirrorProgramText(const char* text, size_t length) {
    if (length == 0) return;
    sink("stdout", std::string(text, length));
}

}  // namespace kestrel::dap
