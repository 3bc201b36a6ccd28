/*
 * Creates the private file on Windows. It builds a security descriptor for the current user's SID,
 * then tries random names in the temporary folder until one is new. It writes the content in
 * chunks and deletes the file when the object is destroyed.
 */
#include "platform/private_file.hpp"

// A private file on Windows: created new (never an existing one) in the user's folder for
// temporary files, with an access list that grants the current user alone full access
// and inherits nothing from the folder.

#include <algorithm>
#include <random>
#include <vector>
#include <windows.h>

#include "platform/windows_text.hpp"

namespace ketril::platform {

namespace {

std::wstring randomSuffix() {
    // The generator is seeded once per thread from the system's random source.
    thread_local std::mt19937_64 generator{std::random_device{}()};
    static constexpr wchar_t digits[] = L"0123456789abcdefghijklmnopqrstuvwxyz";
    std::wstring suffix;
    auto value = generator();
    // The suffix is ten base-36 digits, taken from the low end of one 64-bit draw.
    for (int i = 0; i < 10; ++i) {
        suffix += digits[value % 36];
        value /= 36;
    }
    return suffix;
}

// The current user's security identifier, copied out of the process token.
std::vector<unsigned char> currentUser() {
    HANDLE token = nullptr;
    if (!::OpenProcessToken(::GetCurrentProcess(), TOKEN_QUERY, &token)) return {};
    // The first call only reports the buffer size the user record needs; a size of zero means the
    // query failed.
    DWORD size = 0;
    ::GetTokenInformation(token, TokenUser, nullptr, 0, &size);
    std::vector<unsigned char> storage(size);
    bool ok = size && ::GetTokenInformation(token, TokenUser, storage.data(), size, &size);
    ::CloseHandle(token);
    if (!ok) return {};
    PSID sid = reinterpret_cast<TOKEN_USER*>(storage.data())->User.Sid;
    // The SID points into storage, which is freed on return, so it is copied out.
    std::vector<unsigned char> copy(::GetLengthSid(sid));
    ::CopySid(static_cast<DWORD>(copy.size()), copy.data(), sid);
    return copy;
}

}  // namespace

Result<std::unique_ptr<PrivateFile>> PrivateFile::create(std::string_view stem, std::string_view content) {
    wchar_t folder[MAX_PATH + 1];
    DWORD length = ::GetTempPathW(MAX_PATH + 1, folder);
    // A length above MAX_PATH is the size the path would need, which means the buffer was too
    // small.
    if (length == 0 || length > MAX_PATH) return fail(windows::systemMessage(::GetLastError()));

    std::vector<unsigned char> user = currentUser();
    if (user.empty()) return fail(windows::systemMessage(::GetLastError()));
    PSID sid = user.data();
    // The size allows for the list header and one allow entry holding the user's SID.
    DWORD aclSize = sizeof(ACL) + sizeof(ACCESS_ALLOWED_ACE) + ::GetLengthSid(sid);
    std::vector<unsigned char> aclStorage(aclSize);
    auto* acl = reinterpret_cast<ACL*>(aclStorage.data());
    SECURITY_DESCRIPTOR descriptor{};
    // SE_DACL_PROTECTED stops the folder's inheritable entries from being added, so the single
    // entry stays the whole list.
    if (!::InitializeAcl(acl, aclSize, ACL_REVISION) || !::AddAccessAllowedAce(acl, ACL_REVISION, GENERIC_ALL, sid) ||
        !::InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION) ||
        !::SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE) ||
        !::SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED))
        return fail(windows::systemMessage(::GetLastError()));
    SECURITY_ATTRIBUTES security{sizeof security, &descriptor, FALSE};

    std::wstring base = std::wstring(folder, length) + windows::widen(stem) + L"-";
    // Only a name clash moves on to a fresh suffix; any other failure ends the call at once. After
    // 16 clashes in a row, the call fails with ERROR_FILE_EXISTS.
    for (int attempt = 0; attempt < 16; ++attempt) {
        std::wstring path = base + randomSuffix();
        // CREATE_NEW never opens an entry that is already there.
        HANDLE file = ::CreateFileW(path.c_str(), GENERIC_WRITE, 0, &security, CREATE_NEW, FILE_ATTRIBUTE_TEMPORARY,
                                    nullptr);
        if (file == INVALID_HANDLE_VALUE) {
            if (::GetLastError() == ERROR_FILE_EXISTS) continue;
            return fail(windows::systemMessage(::GetLastError()));
        }
        std::unique_ptr<PrivateFile> created(new PrivateFile(windows::narrow(path)));
        while (!content.empty()) {
            DWORD written = 0;
            // Writing at most 1 MiB per call keeps the size within a DWORD; a short write leaves
            // the rest for the next round.
            DWORD chunk = static_cast<DWORD>(std::min<size_t>(content.size(), 1u << 20));
            if (!::WriteFile(file, content.data(), chunk, &written, nullptr)) {
                // The message is taken before CloseHandle, which could change the last error.
                // Destroying created on return then deletes the partial file.
                std::string message = windows::systemMessage(::GetLastError());
                ::CloseHandle(file);
                return fail(message);
            }
            content.remove_prefix(written);
        }
        ::CloseHandle(file);
        return created;
    }
    return fail(windows::systemMessage(ERROR_FILE_EXISTS));
}

PrivateFile::~PrivateFile() {
    ::DeleteFileW(windows::widen(m_path).c_str());
}

}  // namespace ketril::platform
