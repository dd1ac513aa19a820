/*
 * Turns a byte stream into message bodies, and bodies back into framed bytes. Reading takes header
 * lines up to the blank one, then exactly the announced number of body bytes; a frame that cannot
 * be used gives Broken, with the reason in the body's place. Writing builds the whole frame first
 * and puts it out under a lock, and a failed write is remembered for good.
 */
#include "dap/framing.h"

#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace kestrel::dap {

namespace {

// One header line without its line end; false at the end of input before any byte of it.
bool readHeaderLine(std::FILE* input, std::string& line, size_t& budget) {
    line.clear();
    int c;
    bool any = false;
    while ((c = std::fgetc(input)) != EOF) {
        any = true;
        if (c == '\n') break;
        if (budget > 0) --budget;
        // Bytes past the cap are read but not stored, so a huge line takes no more memory and its
        // end is still found.
        if (line.size() < maxHeaderBytes) line.push_back(static_cast<char>(c));
    }
    if (!line.empty() && line.back() == '\r') line.pop_back();
    return any;
}

bool startsWithNoCase(const std::string& text, const char* prefix) {
    size_t n = std::strlen(prefix);
    return text.size() >= n && strncasecmp(text.c_str(), prefix, n) == 0;
}

}  // namespace

FrameResult readFrame(std::FILE* input, std::string& body) {
    std::string line;
    size_t budget = maxHeaderBytes;
    long long length = -1;
    bool badLength = false;
    bool sawHeader = false;
    for (;;) {
        if (!readHeaderLine(input, line, budget)) {
            if (!sawHeader) return FrameResult::End;
            body = "the input ended inside a message's headers";
            return FrameResult::Broken;
        }
        if (line.empty()) {
            if (!sawHeader) continue;  // blank lines between messages
            break;
        }
        sawHeader = true;
        if (startsWithNoCase(line, "Content-Length:")) {
            const char* digits = line.c_str() + std::strlen("Content-Length:");
            while (*digits == ' ' || *digits == '\t') ++digits;
            char* end = nullptr;
            errno = 0;
            // Only plain digits pass: "-5" gives -1 at once, "12x" leaves end at the x, and a
            // number too large for long long sets errno.
            length = *digits >= '0' && *digits <= '9' ? std::strtoll(digits, &end, 10) : -1;
            if (length < 0 || errno != 0 || (end && *end != '\0')) badLength = true;
        }
        if (budget == 0) {
            body = "a message's headers are longer than 8192 bytes";
            return FrameResult::Broken;
        }
    }
    if (badLength) {
        body = "the Content-Length header is not a number";
        return FrameResult::Broken;
    }
    if (length < 0) {
        body = "a message without a Content-Length header";
        return FrameResult::Broken;
    }
    if (static_cast<unsigned long long>(length) > maxBodyBytes) {
        body = "a message longer than 64 MiB";
        // Its bytes are read and dropped, so that the next message is found.
        for (long long i = 0; i < length && std::fgetc(input) != EOF; ++i) {
        }
        return FrameResult::Broken;
    }
    body.resize(static_cast<size_t>(length));
    // A length of 0 is a whole message with an empty body.
    size_t got = length > 0 ? std::fread(body.data(), 1, body.size(), input) : 0;
    if (got < body.size()) {
        body = "the input ended inside a message's body";
        return FrameResult::Broken;
    }
    return FrameResult::Message;
}

bool FrameWriter::write(const std::string& body) {
    std::string frame = "Content-Length: " + std::to_string(body.size()) + "\r\n\r\n" + body;
    // Held for the whole frame, so that frames of two threads never mix.
    std::lock_guard<std::mutex> hold(lock);
    if (failed) return false;
    const char* p = frame.data();
    size_t left = frame.size();
    while (left > 0) {
        ssize_t n = ::write(fd, p, left);
        // An interrupted write is tried again; a short one goes on from the byte it reached.
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            failed = true;
            return false;
        }
        p += n;
        left -= static_cast<size_t>(n);
    }
    return true;
}

}  // namespace kestrel::dap
