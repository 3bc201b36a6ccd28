#pragma once

// File-name patterns for the open-file dialogs. The dialog's own matching is
// case-sensitive on Linux, yet "X.VSIX" is as much a package as "x.vsix".

#include <string>
#include <string_view>

namespace ketril::platform {

// The glob `pattern` rewritten to match whatever the letter case of its ASCII letters:
// "*.json" becomes "*.[jJ][sS][oO][nN]". Other characters stay as they are.
std::string caseInsensitiveGlob(std::string_view pattern);

}  // namespace ketril::platform
