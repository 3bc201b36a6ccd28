#pragma once

// The framing that language servers and debug adapters speak on their standard input and
// output: a header block of "Name: value" lines, each ended by CR LF, then an empty line,
// then exactly Content-Length bytes of body (JSON text, counted in bytes, not characters).
// Both protocols frame alike, so both use this one reader and writer.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace ketril {

// The whole message for `body`: its Content-Length header, the empty line, the body.
[[nodiscard]] std::string frameMessage(std::string_view body);

// Cuts a byte stream into message bodies. Bytes come in reads of any size: several
// messages in one read, or one header or body cut over many. A stream that breaks the
// framing (a header block without a Content-Length, a length that is not a number or is
// larger than kLargestBody, a header block longer than kLongestHeader) is broken for good:
// a peer that has lost its framing cannot be resynchronised safely.
class MessageReader {
public:
    static constexpr std::size_t kLargestBody = 64u << 20;
    static constexpr std::size_t kLongestHeader = 8u << 10;

    // The bodies that `bytes` completes, in order. Once the stream is broken, nothing more.
    [[nodiscard]] std::vector<std::string> feed(std::string_view bytes);

    // Why the stream is broken; empty while it is not.
    [[nodiscard]] const std::string& error() const { return m_error; }

    // At the end of the stream: whether it ended between messages. A message cut short
    // (the peer died while writing it) is reported in error().
    [[nodiscard]] bool finish();

private:
    // Reads the header block at the front of m_buffer; false when it is not complete yet
    // or is broken.
    bool readHeader(std::size_t end);

    std::string m_buffer;
    std::size_t m_bodyLength = 0;
    bool m_inBody = false;
    std::string m_error;
};

}  // namespace ketril
