/*
 * Windows implementations of the shared text helpers: UTF-8/UTF-16 conversion, long-path forming
 * and system error messages. Both conversions measure first and then fill. longPath and
 * systemMessage build on widen and narrow.
 */
#include "platform/windows_text.hpp"

#include <windows.h>

namespace ketril::platform::windows {

std::wstring widen(std::string_view text) {
    if (text.empty()) return {};
    // With no output buffer the call returns the needed length in wide characters; the explicit
    // input length means no terminator is counted or written.
    int length = ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), wide.data(), length);
    return wide;
}

std::string narrow(std::wstring_view text) {
    if (text.empty()) return {};
    int length = ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr,
                                       nullptr);
    std::string out(static_cast<size_t>(length), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), out.data(), length, nullptr,
                          nullptr);
    return out;
}

std::wstring longPath(std::string_view path) {
    std::wstring wide = widen(path);
    if (wide.starts_with(L"\\\\?\\")) return wide;
    // GetFullPathNameW makes the path absolute and does the clean-up that the prefix
    // would otherwise switch off; it handles any length.
    DWORD needed = ::GetFullPathNameW(wide.c_str(), 0, nullptr, nullptr);
    // A path the system cannot resolve is returned unprefixed, as given.
    if (needed == 0) return wide;
    std::wstring full(needed, L'\0');
    DWORD written = ::GetFullPathNameW(wide.c_str(), needed, full.data(), nullptr);
    // written >= needed means the buffer turned out too small, so the plain path is kept. On
    // success written excludes the terminator, and the resize drops it.
    if (written == 0 || written >= needed) return wide;
    full.resize(written);
    // Device names (NUL, CON) and paths already in device form are left as they are.
    if (full.starts_with(L"\\\\.\\")) return full;
    // A UNC path such as \\server\share\x loses its two leading backslashes and becomes
    // \\?\UNC\server\share\x.
    if (full.starts_with(L"\\\\")) return L"\\\\?\\UNC\\" + full.substr(2);
    return L"\\\\?\\" + full;
}

std::string systemMessage(unsigned long code) {
    wchar_t* buffer = nullptr;
    DWORD length = ::FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
        MAKELANGID(LANG_NEUTRAL, SUBLANG_DEFAULT), reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    // When the system has no message, the text is "error " followed by the code's number.
    std::wstring text = length && buffer ? std::wstring(buffer, length) : L"error " + std::to_wstring(code);
    if (buffer) ::LocalFree(buffer);
    // Trailing line breaks, spaces and full stops are all trimmed, so a message ending in ".\r\n"
    // loses all three characters.
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ' || text.back() == L'.'))
        text.pop_back();
    return narrow(text);
}

}  // namespace ketril::platform::windows
