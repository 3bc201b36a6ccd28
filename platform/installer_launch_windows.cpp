/*
 * Checks a file's Authenticode signature with WinVerifyTrust, showing no dialog, and reports a
 * missing or untrusted signature as a refusal. It also launches a file through the shell and waits
 * for the process that starts. runInstallerAndWait checks no signature itself, so verification has
 * to come first.
 */
#include "platform/installer_launch.hpp"

#include <windows.h>
#include <shellapi.h>
#include <softpub.h>
#include <wintrust.h>

#include "platform/windows_text.hpp"

namespace ketril::platform {

Result<void> verifyInstallerSignature(const std::string& path) {
    std::wstring file = windows::longPath(path);
    WINTRUST_FILE_INFO fileInfo{};
    fileInfo.cbStruct = sizeof fileInfo;
    fileInfo.pcwszFilePath = file.c_str();

    WINTRUST_DATA data{};
    data.cbStruct = sizeof data;
    data.dwUIChoice = WTD_UI_NONE;
    data.fdwRevocationChecks = WTD_REVOKE_NONE;
    data.dwUnionChoice = WTD_CHOICE_FILE;
    data.pFile = &fileInfo;
    data.dwStateAction = WTD_STATEACTION_VERIFY;

    GUID action = WINTRUST_ACTION_GENERIC_VERIFY_V2;
    LONG status = ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);
    // The second call, with WTD_STATEACTION_CLOSE, frees the state that the verify call left in
    // data, whatever the verdict; status keeps the first call's result.
    data.dwStateAction = WTD_STATEACTION_CLOSE;
    ::WinVerifyTrust(static_cast<HWND>(INVALID_HANDLE_VALUE), &action, &data);

    if (status == ERROR_SUCCESS) return {};
    // These three codes mean that no signature could be found or read for this kind of file, as
    // distinct from a signature that exists but fails.
    if (status == static_cast<LONG>(TRUST_E_NOSIGNATURE) || status == static_cast<LONG>(TRUST_E_SUBJECT_FORM_UNKNOWN) ||
        status == static_cast<LONG>(TRUST_E_PROVIDER_UNKNOWN))
        return fail("the file carries no signature", ErrorKind::Refused);
    // Any other failure code is turned into the system's message text.
    return fail("the signature is not trusted: " + windows::systemMessage(static_cast<unsigned long>(status)),
                ErrorKind::Refused);
}

Result<void> runInstallerAndWait(const std::string& path) {
    // ShellExecuteEx opens the file as Explorer would (an .msi through msiexec) and asks
    // for elevation when the installer's manifest needs it, which CreateProcess cannot.
    std::wstring file = windows::widen(path);
    SHELLEXECUTEINFOW info{};
    info.cbSize = sizeof info;
    // NOCLOSEPROCESS returns a process handle to wait on, NOASYNC lets the launch finish before
    // the call returns, and FLAG_NO_UI keeps the shell from showing error dialogs.
    info.fMask = SEE_MASK_NOCLOSEPROCESS | SEE_MASK_NOASYNC | SEE_MASK_FLAG_NO_UI;
    info.lpVerb = L"open";
    info.lpFile = file.c_str();
    info.nShow = SW_SHOWNORMAL;
    if (!::ShellExecuteExW(&info)) return fail(windows::systemMessage(::GetLastError()));
    if (!info.hProcess) return {};  // handed to a program that was already running
    ::WaitForSingleObject(info.hProcess, INFINITE);
    // The process is waited for without a time limit; then its exit code is read and its handle
    // closed.
    DWORD code = 0;
    ::GetExitCodeProcess(info.hProcess, &code);
    ::CloseHandle(info.hProcess);
    // Any nonzero exit code counts as a failure and is reported by its number.
    if (code != 0) return fail("exit status " + std::to_string(code));
    return {};
}

}  // namespace ketril::platform
