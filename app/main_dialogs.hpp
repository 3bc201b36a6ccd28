#pragma once

// What differs between the product and its test build: the dialogs (test builds may
// answer them from a script the test writes) and whether automation may drive the window.

#include <functional>
#include <memory>
#include <string_view>

#include "app/bridge_context.hpp"
#include "platform/desktop_host.hpp"

namespace ketril {

std::unique_ptr<Dialogs> makeDialogs(platform::DesktopHost& host);
bool automationAllowed();

// Test builds only: a recorder of every address the page loads; empty otherwise.
std::function<void(std::string_view)> resourceRecorder();

}  // namespace ketril
