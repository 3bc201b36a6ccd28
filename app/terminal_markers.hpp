#pragma once

// Separates the shell's markers (see shell_integration.hpp) from the text that the
// shell and its programs print. Output is fed in chunks as it is read; a marker or a
// UTF-8 sequence cut by a chunk boundary is kept until the next chunk completes it, and
// everything else is handed on at once.

#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace ketril {

struct TerminalMarker {
    enum class Kind {
        Ready,         // start-up files loaded, first prompt
        CommandStart,  // a command line was read and starts
        CommandEnd,    // back at the prompt; `status` is the last exit status
        Continuation,  // the line so far is incomplete and the shell reads on
        SearchPath,    // `value` is the shell's PATH
    };
    Kind kind = Kind::Ready;
    int status = 0;
    std::string value;

    bool operator==(const TerminalMarker&) const = default;
};

// Text (never empty; two texts never follow each other) or a marker, in output order.
using TerminalPiece = std::variant<std::string, TerminalMarker>;

class TerminalMarkerParser {
public:
    // Markers longer than this are taken for text, so that output that merely starts like
    // a marker is never held without end.
    static constexpr size_t kLongestMarker = 64 * 1024;

    explicit TerminalMarkerParser(std::string_view token);

    // The pieces of `chunk`, with whatever an earlier chunk left unfinished in front.
    [[nodiscard]] std::vector<TerminalPiece> feed(std::string_view chunk);
    // At the end of the output: what is still held, as text (possibly empty).
    [[nodiscard]] std::string finish();
    // How many bytes are held for the next chunk.
    [[nodiscard]] size_t heldBytes() const { return m_held.size(); }

private:
    std::string m_introducer;  // ESC ] 6973 ; TOKEN ;
    std::string m_held;
};

}  // namespace ketril
