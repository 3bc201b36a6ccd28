#pragma once

#include <memory>
#include <string>
#include <string_view>

#include "app/window_context.hpp"

namespace ketril {

inline constexpr std::string_view kTerminalLogEvent = "terminal_log";
inline constexpr std::string_view kTerminalClearEvent = "terminal_clear";
// A command started in the shell: data [commandText].
inline constexpr std::string_view kTerminalCommandStartEvent = "terminal_command_start";
// The shell is back at its prompt: data [exitStatus, durationMs], both numbers.
inline constexpr std::string_view kTerminalCommandEndEvent = "terminal_command_end";
// The shell waits for the rest of a line (an open quote, an unfinished `if`), or no longer
// does: data [true, lineText] when it starts waiting, [false, ""] when the line has run,
// was rejected or was cancelled.
inline constexpr std::string_view kTerminalContinuationEvent = "terminal_continuation";

// Writes one message to the terminal view as one "terminal_log" event, adding a line
// feed when the text does not end in one. A missing context drops the message.
void emitTerminalLine(const std::shared_ptr<WindowContext>& ctx, std::string_view text);

// Sends raw bytes (shell output) as one "terminal_log" event, unchanged.
void emitTerminalText(const std::shared_ptr<WindowContext>& ctx, std::string_view text);

}  // namespace ketril
