#pragma once

// What differs between the product and its test build: the dialogs (test builds may
// answer them from a script the test writes) and whether automation may drive the window.

#include <memory>

#include "app/bridge_context.hpp"
#include "platform/desktop_host.hpp"

namespace ketril {

std::unique_ptr<Dialogs> makeDialogs(platform::DesktopHost& host);
bool automationAllowed();

}  // namespace ketril
