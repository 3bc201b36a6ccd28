/*
 * Turns a server command's program name into a full path, or into a NotFound failure that says
 * where it looked and what to do. There are three cases: a name given as a path, which is only
 * checked; a name found on the shell's or this program's search path; and, for "dart" alone, the
 * SDK inside the Flutter install whose `flutter` script is found the same way.
 */
#include "language/server_program.hpp"

#include "app/program_search.hpp"
#include "platform/paths.hpp"
#include "platform/process.hpp"
#include "platform/shell_dialect.hpp"

namespace ketril {

Result<std::string> findServerProgram(std::string_view language, std::string_view program,
                                      std::string_view shellSearchPath, std::string_view settingsFile) {
    const std::string name(program);
    // A given path is never searched for elsewhere; a wrong one is blamed on the settings file's
    // "command".
    if (isProgramPath(program)) {
        if (std::string found = findProgram(program, shellSearchPath); !found.empty()) return found;
        return fail("The " + std::string(language) + " language server cannot start: the program " + name +
                        " named in " + std::string(settingsFile) +
                        " does not exist or cannot be run. Correct its \"command\" there.",
                    ErrorKind::NotFound);
    }
    if (std::string found = findProgram(program, shellSearchPath); !found.empty()) return found;
    if (program != "dart") {
        return fail("The " + std::string(language) + " language server cannot start: " + name +
                        " is not on the search path (looked in the shell's search path and in this program's). "
                        "Install it, or name its full path in \"command\" for \"" +
                        std::string(language) + "\" in " + std::string(settingsFile) + ".",
                    ErrorKind::NotFound);
    }
    // The Dart SDK that comes with Flutter sits beside the `flutter` script.
    std::string flutter = findProgram("flutter", shellSearchPath);
    std::string looked = "the shell's search path and this program's";
    if (!flutter.empty()) {
        // The flutter script lies in <root>/bin, so /opt/flutter/bin/flutter gives
        // /opt/flutter/bin/cache/dart-sdk/bin, which is searched as a search path of its own.
        std::string sdkBin = platform::joinPath(platform::folderPart(flutter), "cache/dart-sdk/bin");
        if (std::string found = platform::findOnSearchPath("dart", sdkBin); !found.empty()) return found;
        // `looked` gathers every place tried, so that the message lists them all.
        looked += ", and " + platform::joinPath(sdkBin, "dart") + " beside " + flutter;
    } else {
        looked += " (flutter is not there either)";
    }
    // The advice comes from the host shell's dialect, since it tells how to add a folder to that
    // shell's search path.
    return fail("Dart analysis unavailable: dart is not on the search path (looked in " + looked + "). " +
                    platform::hostShellDialect().searchPathAdvice() + ", then restart Ketril Builder.",
                ErrorKind::NotFound);
}

}  // namespace ketril
