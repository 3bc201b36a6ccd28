#pragma once

#include <string>

namespace ketril {

// One entry of an open-file dialog's type list.
struct FileFilter {
    std::string displayName;
    std::string pattern;  // patterns separated by ";", for example "*.json;*.vsix"
};

}  // namespace ketril
