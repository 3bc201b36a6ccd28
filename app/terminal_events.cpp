#include "app/terminal_events.hpp"

#include "base/utf8.hpp"

namespace ketril {

void emitTerminalText(const std::shared_ptr<WindowContext>& ctx, std::string_view text) {
    if (!ctx) return;
    // The text may hold bytes that are not UTF-8; serialisation replaces them with U+FFFD.
    ctx->countTerminalText(utf16Length(text));
    ctx->emitEvent(kTerminalLogEvent, nlohmann::json::array({std::string(text)}));
}

void emitTerminalLine(const std::shared_ptr<WindowContext>& ctx, std::string_view text) {
    if (!text.empty() && text.back() == '\n') {
        emitTerminalText(ctx, text);
        return;
    }
    std::string line(text);
    line.push_back('\n');
    emitTerminalText(ctx, line);
}

}  // namespace ketril
