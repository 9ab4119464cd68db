// The process on Win32: single instance, the executable's folder, the per-user settings folder,
// the command line, the end.
#include "platform/win32/win32_process.h"
#include "platform/win32/win32_desktop.h"
#include "platform/win32/win32_text.h"

// NOTE: initguid.h makes this file define the known folders' ids it names, so that no import
// library has to carry them.
#include <initguid.h>
#include <knownfolders.h>
#include <shlobj.h>

#include <string>

namespace wiblet::win32 {

namespace {

// NOTE: "Local\" scopes the name to this logon session, i.e. to this user on this desktop; a
// second user logged on at the same time runs an instance of their own.
constexpr const wchar_t* kInstanceMutexName = L"Local\\Wiblet.SingleInstance";

// The longest path the system hands out (the \\?\ form), in UTF-16 units.
constexpr DWORD kLongestPath = 32768;

bool isBlank(wchar_t c)
{
    return c == L' ' || c == L'\t';
}

}  // namespace

bool Win32Desktop::anotherInstanceRunning()
{
    if (!anotherInstance_) {
        instanceMutex_.reset(CreateMutexW(nullptr, FALSE, kInstanceMutexName));
        // NOTE: GetLastError must be read right after CreateMutexW, before any other call.
        const DWORD error = GetLastError();
        // A name held by an object of another kind (ERROR_INVALID_HANDLE) proves no instance;
        // the program then runs rather than refusing to start for good.
        anotherInstance_ = instanceMutex_ && error == ERROR_ALREADY_EXISTS;
    }
    return *anotherInstance_;
}

std::string programFolder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0) {
            return {};
        }
        // NOTE: a path that does not fit is cut and, depending on the system version, reported
        // with ERROR_INSUFFICIENT_BUFFER or only by filling the whole buffer.
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        if (path.size() >= kLongestPath) {
            return {};
        }
        path.resize(path.size() * 2);
    }
    const std::wstring::size_type slash = path.find_last_of(L"\\/");
    if (slash == std::wstring::npos) {
        return {};
    }
    std::wstring folder = path.substr(0, slash);
    // A drive's root keeps its backslash ("C:\"): "C:" alone would mean the drive's current folder.
    if (!folder.empty() && folder.back() == L':') {
        folder.push_back(L'\\');
    }
    return toUtf8(folder);
}

std::string userSettingsFolder()
{
    PWSTR appData = nullptr;
    const HRESULT result = SHGetKnownFolderPath(FOLDERID_RoamingAppData, KF_FLAG_DEFAULT, nullptr, &appData);
    // NOTE: the buffer is the caller's to free even when the call fails.
    const std::wstring folder = SUCCEEDED(result) && appData != nullptr ? std::wstring(appData) : std::wstring();
    CoTaskMemFree(appData);
    if (folder.empty()) {
        return {};
    }
    const bool endsInSeparator = folder.back() == L'\\' || folder.back() == L'/';
    return toUtf8(folder + (endsInSeparator ? L"Wiblet" : L"\\Wiblet"));
}

std::string argumentsText()
{
    const wchar_t* text = GetCommandLineW();
    if (text == nullptr) {
        return {};
    }
    // The program's name ends at its closing quote when it starts with one, else at the first
    // blank: the system's own rule for the first argument, which knows no escapes.
    if (*text == L'"') {
        ++text;
        while (*text != L'\0' && *text != L'"') {
            ++text;
        }
        if (*text == L'"') {
            ++text;
        }
    } else {
        while (*text != L'\0' && !isBlank(*text)) {
            ++text;
        }
    }
    while (isBlank(*text)) {
        ++text;
    }
    return toUtf8(text);
}

std::string Win32Desktop::executableFolder()
{
    return programFolder();
}

std::string Win32Desktop::perUserSettingsFolder()
{
    return userSettingsFolder();
}

std::string Win32Desktop::commandLine()
{
    return argumentsText();
}

void Win32Desktop::endProcess(int exitCode)
{
    ExitProcess(static_cast<UINT>(exitCode));
}

}  // namespace wiblet::win32
