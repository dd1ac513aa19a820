// The protocol's framing: "Content-Length: N" headers, an empty line, then N bytes of JSON.
#pragma once

#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>

namespace kestrel::dap {

// What readFrame found.
enum class FrameResult {
    Message,  // a whole body
    Broken,   // headers that give no usable length: the reason is the body's place, and reading goes on
    End,      // the end of input
};

// Headers are read line by line up to the empty line; a header block of more than this is no
// frame, and neither is a body longer than the limit.
constexpr size_t maxHeaderBytes = 8192;
constexpr size_t maxBodyBytes = 64u << 20;

// Reads the next frame from input into body (or the reason it is broken).
FrameResult readFrame(std::FILE* input, std::string& body);

// Writes whole frames to a file descriptor, one at a time from any thread.
class FrameWriter {
public:
    explicit FrameWriter(int fd) : fd(fd) {}
    // False when the stream no longer takes bytes (the client is gone).
    bool write(const std::string& body);

private:
    int fd;
    std::mutex lock;
    bool failed = false;
};

}  // namespace kestrel::dap
