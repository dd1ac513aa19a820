/*
 * Owns at most one anonymous mapping of host code, which install replaces and clear or destruction
 * unmaps.
 */
#include "cpu/code_buffer.h"

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>

namespace kestrel {

CodeBuffer::~CodeBuffer() { clear(); }

void CodeBuffer::clear() {
    if (base) munmap(base, size);
    base = nullptr;
    size = 0;
}

bool CodeBuffer::install(const std::vector<uint8_t>& bytes) {
    // The old mapping goes first, so pointers into it dangle even if the install then fails.
    clear();
    if (bytes.empty()) return false;
    size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    // Rounds up to whole pages: with 4096-byte pages, 5000 bytes map 8192.
    size_t length = (bytes.size() + page - 1) / page * page;
    void* p = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (p == MAP_FAILED) return false;
    std::memcpy(p, bytes.data(), bytes.size());
    // base is still null here, so a failure must unmap p itself.
    if (mprotect(p, length, PROT_READ | PROT_EXEC) != 0) {
        munmap(p, length);
        return false;
    }
    base = static_cast<uint8_t*>(p);
    size = length;
    return true;
}

}  // namespace kestrel
