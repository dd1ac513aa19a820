// Host code for the translated blocks. The memory is never writable and executable at once: the
// code is written into a mapping that is readable and writable, which then becomes readable and
// executable for good; new code takes a new mapping.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

namespace kestrel {

class CodeBuffer {
public:
    CodeBuffer() = default;
    ~CodeBuffer();
    CodeBuffer(const CodeBuffer&) = delete;
    CodeBuffer& operator=(const CodeBuffer&) = delete;

    // Replaces the buffer's code with bytes; false (and no code) when the host refuses the memory.
    bool install(const std::vector<uint8_t>& bytes);
    void clear();
    // The installed code, or null.
    const uint8_t* code() const { return base; }

private:
    uint8_t* base = nullptr;
    size_t size = 0;
};

}  // namespace kestrel
