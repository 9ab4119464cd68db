// A plain top-level window of another Win32 program, for the end-to-end tests of the Windows program under
// Wine: Wine shows a program only the windows of its own Wine, so the window that the figure is to stand on
// must come from a Win32 program in the same prefix.
//
// Usage: foreign_window.exe LEFT TOP WIDTH HEIGHT
// Shows a normal captioned window "Foreign window" at that outer rectangle, brings it to the foreground and,
// on every move or size change, writes its outer rectangle as GetWindowRect gives it to window-rect.txt in
// its working folder, as "left top right bottom"; and, once it has brought itself to the foreground and
// whenever the foreground window of its Wine changes after that, that window's caption in UTF-8 to
// foreground.txt (empty when none is in the foreground). Both files are replaced whole, so that a reader
// never sees half a line.
#include <windows.h>

#include <cstdio>
#include <cwchar>
#include <string>

namespace {

// How often the foreground window is looked at.
constexpr UINT kForegroundCheckMs = 20;
constexpr UINT_PTR kForegroundTimer = 1;

// Replaces the file with the text, through a temporary file beside it.
void replaceFile(const wchar_t* name, const wchar_t* temporary, const std::string& text)
{
    FILE* out = _wfopen(temporary, L"wb");
    if (out == nullptr)
        return;
    std::fwrite(text.data(), 1, text.size(), out);
    std::fclose(out);
    MoveFileExW(temporary, name, MOVEFILE_REPLACE_EXISTING);
}

void reportRect(HWND window)
{
    RECT r{};
    if (GetWindowRect(window, &r) == 0)
        return;
    char line[80];
    std::snprintf(line, sizeof line, "%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    replaceFile(L"window-rect.txt", L"window-rect.tmp", line);
}

void reportForeground()
{
    static HWND reported = nullptr;
    static bool reportedOnce = false;
    HWND foreground = GetForegroundWindow();
    if (reportedOnce && foreground == reported)
        return;
    reported = foreground;
    reportedOnce = true;
    wchar_t caption[256] = {};
    if (foreground != nullptr)
        GetWindowTextW(foreground, caption, 256);
    char utf8[1024] = {};
    WideCharToMultiByte(CP_UTF8, 0, caption, -1, utf8, sizeof utf8, nullptr, nullptr);
    replaceFile(L"foreground.txt", L"foreground.tmp", utf8);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_WINDOWPOSCHANGED:
        reportRect(window);
        break;
    case WM_TIMER:
        reportForeground();
        return 0;
    case WM_DESTROY:
        PostQuitMessage(0);
        return 0;
    default:
        break;
    }
    return DefWindowProcW(window, message, wParam, lParam);
}

}  // namespace

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE, PWSTR commandLine, int)
{
    int left = 400;
    int top = 300;
    int width = 400;
    int height = 300;
    std::swscanf(commandLine, L"%d %d %d %d", &left, &top, &width, &height);

    WNDCLASSW windowClass{};
    windowClass.lpfnWndProc = windowProc;
    windowClass.hInstance = instance;
    windowClass.hCursor = LoadCursorW(nullptr, MAKEINTRESOURCEW(32512));  // IDC_ARROW
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
    windowClass.lpszClassName = L"WibletE2eForeignWindow";
    if (RegisterClassW(&windowClass) == 0)
        return 1;
    HWND window = CreateWindowExW(0, windowClass.lpszClassName, L"Foreign window", WS_OVERLAPPEDWINDOW, left, top,
                                  width, height, nullptr, nullptr, instance, nullptr);
    if (window == nullptr)
        return 1;
    ShowWindow(window, SW_SHOWNORMAL);
    UpdateWindow(window);
    SetForegroundWindow(window);
    reportRect(window);
    reportForeground();
    SetTimer(window, kForegroundTimer, kForegroundCheckMs, nullptr);

    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
