#pragma once

// The window context: what an operation needs of the window to report to the page and
// to ask the user. The start-up hook receives one and stores it in `App`.

#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/file_filter.hpp"

namespace ketril {

class WindowContext {
public:
    virtual ~WindowContext() = default;

    // Delivers the event `name` with its data values (a JSON array) to the page, after
    // every event emitted before it. Callable from any thread.
    virtual void emitEvent(std::string_view name, const nlohmann::json& data) = 0;

    // Shows the system's folder dialog; the chosen folder's full path, or empty text when
    // the user cancels. Callable from any thread but the window's own.
    virtual std::string chooseFolder(const std::string& title) = 0;

    // Shows the system's open-file dialog with the given filters; the chosen file's full
    // path, or empty text on cancel. Callable from any thread but the window's own.
    virtual std::string chooseFile(const std::string& title, const std::vector<FileFilter>& filters) = 0;
};

}  // namespace ketril
