#pragma once

// The system's file dialogs: the one interface through which operations ask the user for
// a folder or a file. The desktop host provides the real ones; tests answer them from a
// list, and the test build from a script.

#include <string>
#include <vector>

#include "base/file_filter.hpp"
#include "base/result.hpp"

namespace ketril::platform {

class Dialogs {
public:
    virtual ~Dialogs() = default;

    // The chosen folder's full path; fails with kind Cancelled when the user cancels.
    // Callable from any thread but the window's own, which runs the dialog meanwhile.
    [[nodiscard]] virtual Result<std::string> chooseFolder(const std::string& title) = 0;

    // The chosen file's full path, offered through `filters`; Cancelled on cancel.
    [[nodiscard]] virtual Result<std::string> chooseFile(const std::string& title,
                                                         const std::vector<FileFilter>& filters) = 0;
};

}  // namespace ketril::platform
