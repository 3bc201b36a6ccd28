/*
 * Tests the reader for Content-Length framed messages. frameMessage wraps a body in its header,
 * MessageReader::feed returns the bodies completed so far, and finish tells whether the stream
 * ended at a message boundary. Once the reader hits an error it stays broken: later feeds give no
 * bodies, finish fails, and error keeps the first reason.
 */
#include <gtest/gtest.h>

#include "base/message_framing.hpp"

namespace ketril {
namespace {

using Bodies = std::vector<std::string>;

// Feeds `stream` in pieces of `piece` bytes (0: whole) and returns every body.
Bodies readAll(MessageReader& reader, std::string_view stream, std::size_t piece) {
    Bodies bodies;
    // A piece of 0 means one feed of the whole stream, since a step of size+1 lets the loop run
    // once.
    if (piece == 0) piece = stream.size() + 1;
    for (std::size_t at = 0; at < stream.size(); at += piece)
        for (auto& body : reader.feed(stream.substr(at, piece))) bodies.push_back(std::move(body));
    return bodies;
}

TEST(MessageFraming, CutsStreamsIntoBodiesHoweverTheReadsFall) {
    // Content-Length counts bytes, so this body with two-, four- and three-byte characters is
    // longer in bytes than in characters.
    const std::string accented = "{\"text\":\"h\xc3\xa9llo \xf0\x9f\x98\x80 \xe4\xb8\xad\"}";  // lengths are bytes
    struct Case {
        const char* name;
        std::string stream;
        Bodies bodies;
    };
    // Header names match in any letter case, other headers are ignored, and blanks around the
    // number are allowed. An empty body is a valid message.
    const Case cases[] = {
        {"one message", frameMessage("{}"), {"{}"}},
        {"several messages", frameMessage("{\"a\":1}") + frameMessage("[]") + frameMessage("{\"b\":2}"),
         {"{\"a\":1}", "[]", "{\"b\":2}"}},
        {"multi-byte text counted in bytes", frameMessage(accented) + frameMessage("1"), {accented, "1"}},
        {"other headers and any letter case",
         "content-type: application/vscode-jsonrpc; charset=utf-8\r\nCONTENT-LENGTH:  2 \r\n\r\n{}", {"{}"}},
        {"an empty body", "Content-Length: 0\r\n\r\n" + frameMessage("x"), {"", "x"}},
    };
    for (const Case& c : cases) {
        // Each stream is read whole and in pieces of 1, 3 and 7 bytes, so headers, the blank line
        // and bodies are cut at many places.
        for (std::size_t piece : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{7}}) {
            MessageReader reader;
            EXPECT_EQ(readAll(reader, c.stream, piece), c.bodies) << c.name << ", pieces of " << piece;
            EXPECT_TRUE(reader.finish()) << c.name << ": " << reader.error();
        }
    }
}

TEST(MessageFraming, ABrokenStreamSaysWhyAndYieldsNothingMore) {
    struct Case {
        const char* name;
        std::string stream;
        const char* error;
    };
    // 2147483648 is one more than a 32-bit signed integer holds, and it is reported as exceeding
    // the 64 MiB limit, not as unparsable. kLongestHeader + 1 gives the 8193 in the message, so
    // kLongestHeader is 8192.
    const Case cases[] = {
        {"no Content-Length", "Content-Type: x\r\n\r\n{}", "the peer sent a message without a Content-Length header"},
        {"a length that is no number", "Content-Length: 12a\r\n\r\n", "the peer sent a Content-Length that is not a number: \"12a\""},
        {"a negative length", "Content-Length: -1\r\n\r\n", "the peer sent a Content-Length that is not a number: \"-1\""},
        {"a 2 GB body", "Content-Length: 2147483648\r\n\r\n",
         "the peer announced a message of 2147483648 bytes, more than the 64 MiB that are read"},
        {"a line without a colon", "garbage\r\n\r\n", "the peer sent a header line without a colon"},
        {"garbage that never ends a header", std::string(MessageReader::kLongestHeader + 1, 'x'),
         "the peer sent 8193 bytes without ending a header block"},
    };
    for (const Case& c : cases) {
        MessageReader reader;
        // A good message comes first, so each case also shows that bodies finished before the
        // fault are still returned.
        EXPECT_EQ(readAll(reader, frameMessage("{}") + c.stream, 0), Bodies{"{}"}) << c.name;
        EXPECT_EQ(reader.error(), c.error) << c.name;
        // A well-formed message after the error is ignored.
        EXPECT_EQ(reader.feed(frameMessage("{}")), Bodies{}) << c.name;
        EXPECT_FALSE(reader.finish());
    }
}

TEST(MessageFraming, APeerThatEndsInTheMiddleOfAMessageIsReported) {
    MessageReader body;
    EXPECT_EQ(body.feed("Content-Length: 10\r\n\r\n{\"a\":"), Bodies{});
    EXPECT_FALSE(body.finish());
    // "{\"a\":" is 5 bytes of the announced 10.
    EXPECT_EQ(body.error(), "the peer ended in the middle of a message (5 of 10 bytes)");
    MessageReader header;
    EXPECT_EQ(header.feed("Content-Len"), Bodies{});
    EXPECT_FALSE(header.finish());
    EXPECT_EQ(header.error(), "the peer ended in the middle of a header block");
}

}  // namespace
}  // namespace ketril
