#include "platform/host_system.hpp"

#include <windows.h>

namespace ketril::platform {

OperatingSystem hostOperatingSystem() {
    return OperatingSystem::Windows;
}

bool runsUnderWine() {
    // Wine's ntdll exports its version; Windows's has no such function.
    HMODULE ntdll = ::GetModuleHandleW(L"ntdll.dll");
    return ntdll && ::GetProcAddress(ntdll, "wine_get_version") != nullptr;
}

}  // namespace ketril::platform
