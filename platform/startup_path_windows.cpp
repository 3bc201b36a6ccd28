/*
 * Adds or removes a folder in the user's own Path value under HKCU\Environment. Both public
 * functions hand a text edit to changeUserPath. It opens or creates the key, reads the stored
 * value unexpanded, converts it to UTF-8 and applies the edit. Only when the text changed does it
 * write the value back as REG_EXPAND_SZ and broadcast WM_SETTINGCHANGE. The result names the
 * setting, not a file.
 */
#include "platform/startup_path.hpp"

#include <windows.h>

#include "platform/windows_text.hpp"

namespace ketril::platform {

namespace {

constexpr const wchar_t* kEnvironmentKey = L"Environment";
constexpr const wchar_t* kPathValue = L"Path";

// The user's own Path (HKCU\Environment), as stored: "%USERPROFILE%" and the like stay
// unexpanded. Empty when the user has none.
Result<std::wstring> readUserPath(HKEY key) {
    DWORD type = 0;
    DWORD size = 0;
    // The first query passes no buffer and only learns the value's type and its size in bytes.
    LONG status = ::RegQueryValueExW(key, kPathValue, nullptr, &type, nullptr, &size);
    // A user with no Path value yet has an empty Path; this is not an error.
    if (status == ERROR_FILE_NOT_FOUND) return std::wstring();
    if (status != ERROR_SUCCESS) return fail(windows::systemMessage(static_cast<unsigned long>(status)));
    if (type != REG_SZ && type != REG_EXPAND_SZ) return fail("the user's Path is not text", ErrorKind::Refused);
    // One spare wchar_t is added, since a stored string need not end in a terminator. For example,
    // 10 bytes gives room for 6 characters.
    std::wstring value(size / sizeof(wchar_t) + 1, L'\0');
    DWORD got = static_cast<DWORD>(value.size() * sizeof(wchar_t));
    status = ::RegQueryValueExW(key, kPathValue, nullptr, &type, reinterpret_cast<BYTE*>(value.data()), &got);
    if (status != ERROR_SUCCESS) return fail(windows::systemMessage(static_cast<unsigned long>(status)));
    // got holds the bytes actually returned; trailing terminators are trimmed after the resize so
    // they never reach the edit.
    value.resize(got / sizeof(wchar_t));
    while (!value.empty() && value.back() == L'\0') value.pop_back();
    return value;
}

// Rewrites the user's Path with `change` applied and tells running programs (Explorer,
// and through it new consoles) that the environment changed.
template <class Change>
Result<std::string> changeUserPath(Change change) {
    HKEY key = nullptr;
    // RegCreateKeyExW opens Environment, or creates it when the user has none, with just the
    // rights to read and set values.
    LONG status = ::RegCreateKeyExW(HKEY_CURRENT_USER, kEnvironmentKey, 0, nullptr, 0, KEY_QUERY_VALUE | KEY_SET_VALUE,
                                    nullptr, &key, nullptr);
    if (status != ERROR_SUCCESS) return fail(windows::systemMessage(static_cast<unsigned long>(status)));
    auto current = readUserPath(key);
    // The key must be closed on this early return as well.
    if (!current) {
        ::RegCloseKey(key);
        return std::unexpected(current.error());
    }
    std::string before = windows::narrow(*current);
    std::string after = change(before);
    if (after != before) {
        std::wstring wide = windows::widen(after);
        // Stored as expandable text, as Windows stores it, so entries such as
        // "%USERPROFILE%\..." keep working.
        status = ::RegSetValueExW(key, kPathValue, 0, REG_EXPAND_SZ, reinterpret_cast<const BYTE*>(wide.c_str()),
                                  static_cast<DWORD>((wide.size() + 1) * sizeof(wchar_t)));
    }
    ::RegCloseKey(key);
    // Unless a write happened, status still holds RegCreateKeyExW's success, so only a failed
    // RegSetValueExW is reported here.
    if (status != ERROR_SUCCESS) return fail(windows::systemMessage(static_cast<unsigned long>(status)));
    if (after != before) {
        // The broadcast skips hung windows and waits at most 5000 ms; its outcome is ignored
        // because the registry is already written.
        DWORD_PTR ignored = 0;
        ::SendMessageTimeoutW(HWND_BROADCAST, WM_SETTINGCHANGE, 0, reinterpret_cast<LPARAM>(L"Environment"),
                              SMTO_ABORTIFHUNG, 5000, &ignored);
    }
    return std::string("the user's Path setting");
}

}  // namespace

Result<std::string> addToUserSearchPath(const std::string& folder) {
    return changeUserPath([&](const std::string& path) { return withPathEntry(path, folder); });
}

Result<std::string> removeFromUserSearchPath(const std::string& folder) {
    return changeUserPath([&](const std::string& path) { return withoutPathEntry(path, folder); });
}

}  // namespace ketril::platform
