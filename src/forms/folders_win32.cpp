// Folders on Windows: see folders.h.
#include "forms/folders.h"

#include "forms/windows_api.h"

// NOTE: initguid.h makes this file define the known folders' ids it names (each once in the
// program: they are "selectany"), so that no import library has to carry them.
#include <initguid.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <cwctype>
#include <string>
#include <vector>

namespace wiblet::forms {

namespace {

bool isFolder(const std::filesystem::path& path)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
}

class Token {
public:
    explicit Token(HANDLE handle) : handle_(handle) {}
    Token(const Token&) = delete;
    Token& operator=(const Token&) = delete;
    Token(Token&&) = delete;
    Token& operator=(Token&&) = delete;
    ~Token()
    {
        if (handle_ != nullptr) {
            ::CloseHandle(handle_);
        }
    }
    [[nodiscard]] HANDLE get() const { return handle_; }

private:
    HANDLE handle_;
};

// The process's own token as an impersonation token, which AccessCheck needs; null on failure.
HANDLE impersonationToken()
{
    HANDLE process = nullptr;
    if (::OpenProcessToken(::GetCurrentProcess(), TOKEN_DUPLICATE | TOKEN_QUERY, &process) == 0) {
        return nullptr;
    }
    const Token processToken(process);
    HANDLE duplicate = nullptr;
    if (::DuplicateToken(processToken.get(), SecurityImpersonation, &duplicate) == 0) {
        return nullptr;
    }
    return duplicate;
}

}  // namespace

bool folderTakesNewFile(const std::filesystem::path& folder)
{
    if (folder.empty() || !isFolder(folder)) {
        return false;
    }
    // NOTE: the folder's read-only attribute means nothing for new files (Explorer uses it to
    // mark customised folders); only the folder's security does. It is asked without making a
    // file: the security descriptor is read and checked against the process's token.
    constexpr SECURITY_INFORMATION kWhat =
        OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
    DWORD needed = 0;
    ::GetFileSecurityW(folder.c_str(), kWhat, nullptr, 0, &needed);
    if (needed == 0) {
        return false;
    }
    std::vector<unsigned char> descriptor(needed);
    if (::GetFileSecurityW(folder.c_str(), kWhat, descriptor.data(), needed, &needed) == 0) {
        return false;
    }
    const Token token(impersonationToken());
    if (token.get() == nullptr) {
        return false;
    }
    GENERIC_MAPPING mapping{FILE_GENERIC_READ, FILE_GENERIC_WRITE, FILE_GENERIC_EXECUTE, FILE_ALL_ACCESS};
    DWORD wanted = FILE_ADD_FILE;
    ::MapGenericMask(&wanted, &mapping);
    PRIVILEGE_SET privileges{};
    DWORD privilegesSize = sizeof(privileges);
    DWORD granted = 0;
    BOOL allowed = FALSE;
    if (::AccessCheck(descriptor.data(), token.get(), wanted, &mapping, &privileges, &privilegesSize, &granted,
                      &allowed) == 0) {
        return false;
    }
    return allowed != FALSE;
}

bool makeUserFolder(const std::filesystem::path& folder)
{
    if (!folder.is_absolute()) {
        return false;
    }
    std::filesystem::path innermost = folder.lexically_normal();
    if (!innermost.has_filename()) {
        innermost = innermost.parent_path();
    }
    std::vector<std::filesystem::path> missing;
    for (std::filesystem::path step = innermost; !isFolder(step); step = step.parent_path()) {
        const DWORD attributes = ::GetFileAttributesW(step.c_str());
        const DWORD error = ::GetLastError();
        if (attributes != INVALID_FILE_ATTRIBUTES || (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) ||
            step == step.parent_path()) {
            return false;
        }
        missing.push_back(step);
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        // NOTE: no security attributes of its own: the folder takes what its parent passes on,
        // which under the user's profile is the user's alone.
        if (::CreateDirectoryW(it->c_str(), nullptr) == 0 &&
            !(::GetLastError() == ERROR_ALREADY_EXISTS && isFolder(*it))) {
            return false;
        }
    }
    return true;
}

namespace {

// The known folder's path in lower case with a trailing backslash; empty when the system names none.
std::wstring knownFolderPrefix(const KNOWNFOLDERID& id)
{
    PWSTR path = nullptr;
    const HRESULT result = ::SHGetKnownFolderPath(id, KF_FLAG_DEFAULT, nullptr, &path);
    // NOTE: the buffer is the caller's to free even when the call fails.
    std::wstring text = SUCCEEDED(result) && path != nullptr ? std::wstring(path) : std::wstring();
    ::CoTaskMemFree(path);
    for (wchar_t& c : text) {
        c = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
    }
    if (!text.empty() && text.back() != L'\\') {
        text.push_back(L'\\');
    }
    return text;
}

}  // namespace

bool isInstalledProgramFolder(const std::filesystem::path& folder)
{
    if (!folder.is_absolute()) {
        return false;
    }
    std::wstring text = folder.lexically_normal().make_preferred().wstring();
    for (wchar_t& c : text) {
        c = static_cast<wchar_t>(std::towlower(static_cast<std::wint_t>(c)));
    }
    if (text.back() != L'\\') {
        text.push_back(L'\\');
    }
    for (const KNOWNFOLDERID* id : {&FOLDERID_ProgramFiles, &FOLDERID_ProgramFilesX86}) {
        const std::wstring prefix = knownFolderPrefix(*id);
        if (!prefix.empty() && text.size() > prefix.size() && text.compare(0, prefix.size(), prefix) == 0) {
            return true;
        }
    }
    return false;
}

}  // namespace wiblet::forms
