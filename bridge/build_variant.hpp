#pragma once

// What differs between the product and its test build: the dialogs (test builds may
// answer them from a script the test writes) and whether automation may drive the window.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "platform/desktop_host.hpp"

namespace ketril {

// The dialogs operations use: the host's own in the product.
std::shared_ptr<platform::Dialogs> makeDialogs(platform::DesktopHost& host);
// Whether WebKit's automation (WebDriver) may drive the window: test builds only.
bool automationAllowed();
// The WEBKIT_INSPECTOR_* variables left in place for a run with these command-line
// arguments; every other one is cleared. None in the product.
std::vector<std::string> keptInspectorVariables(std::span<char* const> arguments);

// The Content-Security-Policy sent with the page: `policy` in the product.
std::string contentSecurityPolicy(std::string_view policy);

// Test builds only: a recorder of every address the page loads; empty otherwise.
std::function<void(std::string_view)> resourceRecorder();

// Test builds only: serves the page from a folder on disk instead of the embedded one
// (benchmarks compare against an empty page this way); empty otherwise.
std::function<std::optional<platform::ServedFile>(std::string_view)> pageOverride();

}  // namespace ketril
