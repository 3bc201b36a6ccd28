#pragma once

// Which operating system this build runs on, for the few tables that differ by system
// (the tool catalogue, the archive formats, the shell's dialect). Code that needs the
// difference asks here instead of testing the compiler's macros, so both tables can be
// built and tested on either system.

namespace ketril::platform {

enum class OperatingSystem { Linux, Windows };

OperatingSystem hostOperatingSystem();

// True when this Windows build runs under Wine rather than Windows. Only tests ask: Wine's
// command interpreter, case tables and trust store are not Windows's own.
bool runsUnderWine();

}  // namespace ketril::platform
