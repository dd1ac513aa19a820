// The debug adapter's frames as they come from the client, whole, broken or cut short.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "dap/framing.h"

namespace kestrel::dap {
namespace {

// Every frame in text, as "M:body", "B:reason" or "E".
std::vector<std::string> framesOf(const std::string& text) {
    // The stream reads text in place, so text has to outlive it. The cast is there because
    // fmemopen takes a non-const pointer, although mode "r" does not write.
    std::FILE* input = fmemopen(const_cast<char*>(text.data()), text.size(), "r");
    std::vector<std::string> found;
    std::string body;
    for (;;) {
        FrameResult result = readFrame(input, body);
        if (result == FrameResult::End) break;
        found.push_back((result == FrameResult::Message ? "M:" : "B:") + body);
        // A reader that kept returning frames without reaching End would loop here. After eleven
        // the list is longer than an expected one, so the comparison fails instead of hanging.
        if (found.size() > 10) break;
    }
    std::fclose(input);
    found.push_back("E");
    return found;
}

TEST(DapFraming, FramesWholeBrokenAndCutShort) {
    // A broken frame need not end the reading: in the third row the missing length is reported,
    // then the next header block yields {}.
    struct Case {
        std::string input;
        std::vector<std::string> frames;
    } cases[] = {
        {"Content-Length: 2\r\n\r\n{}Content-Length: 3\r\n\r\n[1]", {"M:{}", "M:[1]", "E"}},
        // Other headers, any case, bare line feeds and blank lines between messages.
        {"content-length:2\nContent-Type: x\n\n{}\r\n\r\nContent-Length: 0\r\n\r\n", {"M:{}", "M:", "E"}},
        {"Content-Type: x\r\n\r\nContent-Length: 2\r\n\r\n{}",
         {"B:a message without a Content-Length header", "M:{}", "E"}},
        {"Content-Length: 2x\r\n\r\n", {"B:the Content-Length header is not a number", "E"}},
        {"Content-Length: -1\r\n\r\n", {"B:the Content-Length header is not a number", "E"}},
        {"Content-Length: 10\r\n\r\n{}", {"B:the input ended inside a message's body", "E"}},
        {"Content-Length: 10\r\n", {"B:the input ended inside a message's headers", "E"}},
        {"Content-Length: 99999999999\r\n\r\n{}", {"B:a message longer than 64 MiB", "E"}},
        {"", {"E"}},
    };
    for (const Case& c : cases) EXPECT_EQ(framesOf(c.input), c.frames) << c.input;
}

TEST(DapFraming, WrittenFramesCarryTheirByteLength) {
    std::FILE* file = std::tmpfile();
    FrameWriter writer(fileno(file));
    // The two bytes C3 A9 are one character in UTF-8, so this body has nine characters but ten
    // bytes, and the header must say 10.
    ASSERT_TRUE(writer.write("{\"a\":\"\xC3\xA9\"}"));
    // The writer moved the offset that the descriptor shares with the stream, so reading has to go
    // back to the start.
    std::rewind(file);
    char buffer[64] = {};
    size_t n = std::fread(buffer, 1, sizeof buffer, file);
    EXPECT_EQ(std::string(buffer, n), "Content-Length: 10\r\n\r\n{\"a\":\"\xC3\xA9\"}");
    std::fclose(file);
}

}  // namespace
}  // namespace kestrel::dap
