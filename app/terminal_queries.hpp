#pragma once

// Finds, in a program's output, the queries a terminal answers by typing into the
// program's input: device attributes (ESC [ c, ESC [ > c), status and cursor position
// (ESC [ 5 n, ESC [ 6 n), mode requests (ESC [ ? N $ p), setting requests (ESC P $ q)
// and colour requests (ESC ] 11 ; ? and the like). The shell only lets an answer through
// while the program that asked still holds the terminal, so that an answer never lands
// in the shell's command line; this scanner tells it when a program asked.

#include <string>
#include <string_view>

namespace ketril {

class TerminalQueryScanner {
public:
    // A sequence longer than this is no query: it is dropped from the scan.
    static constexpr std::size_t kLongestQuery = 256;

    // Whether `chunk` (with an escape sequence cut at the end of the chunk before it)
    // holds a query.
    [[nodiscard]] bool feed(std::string_view chunk);

private:
    std::string m_held;  // an escape sequence that the chunk's end cut
};

}  // namespace ketril
