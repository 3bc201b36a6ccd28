#pragma once

// A batch for the page that holds a long string (the text of a large language server
// answer, a large file read) is handed over in several scripts instead of one: the engine
// reads a literal of a few megabytes, and parses it again as JSON, in one stretch of far
// more than a frame. Both hosts run the scripts this gives, in order, where they would
// run deliveryScript's one (host_rules.hpp).

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

#include "platform/host_rules.hpp"

namespace ketril::platform {

// A string of a batch longer than this goes in pieces of at most about this size.
inline constexpr std::size_t kLargestScriptString = 128u << 10;

// The scripts that hand `batch` to the page (through HostOptions::deliverFunction), to be
// run in order: deliveryScript's one when no string in the batch is longer than
// kLargestScriptString; else first a script for each piece of each long string (the piece
// a literal of its own, whose escapes the engine undoes as it reads it), which the page
// keeps, and last a call like deliveryScript's with each long string left out of the
// items and put back, joined from its pieces, before the delivery function sees them.
// Each script is a short task of its own, so the page can draw between them. The last
// script hands nothing over when not every piece has come (a new document took the place
// of the one they went to), and says that it took the batch all the same. A batch whose
// text holds the mark that stands for a left-out string goes whole.
[[nodiscard]] std::vector<std::string> deliveryScripts(std::string_view deliverFunction, const PageDelivery::Batch& batch);

}  // namespace ketril::platform
