// One Simulator on the headless platform for a fuzz target, and the input as an open file.
#pragma once

#include <cstdint>
#include <cstdio>

#include "platform/headless_platform.h"
#include "shell/simulator.h"

namespace kestrel::fuzz {

struct FuzzSession {
    HeadlessPlatform platform;
    Simulator sim{platform};
};

// The input as a read-only stream; an empty input is an empty temporary file.
inline std::FILE* openInput(const uint8_t* data, size_t size) {
    if (size == 0) return std::tmpfile();
    return fmemopen(const_cast<uint8_t*>(data), size, "rb");
}

}  // namespace kestrel::fuzz
