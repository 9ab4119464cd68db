// A plain top-level window of another Win32 program, for the end-to-end tests of the Windows program under
// Wine: Wine shows a program only the windows of its own Wine, so the window that the figure is to stand on
// must come from a Win32 program in the same prefix.
//
// Usage: foreign_window.exe LEFT TOP WIDTH HEIGHT
// Shows a normal captioned window "Foreign window" at that outer rectangle, brings it to the foreground and,
// on every move or size change, writes its outer rectangle as GetWindowRect gives it to window-rect.txt in
// its working folder, as "left top right bottom" (replaced whole, so that a reader never sees half a line).
#include <windows.h>

#include <cstdio>
#include <cwchar>

namespace {

void reportRect(HWND window)
{
    RECT r{};
    if (GetWindowRect(window, &r) == 0)
        return;
    FILE* out = _wfopen(L"window-rect.tmp", L"w");
    if (out == nullptr)
        return;
    std::fprintf(out, "%ld %ld %ld %ld\n", r.left, r.top, r.right, r.bottom);
    std::fclose(out);
    MoveFileExW(L"window-rect.tmp", L"window-rect.txt", MOVEFILE_REPLACE_EXISTING);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_WINDOWPOSCHANGED:
        reportRect(window);
        break;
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

    MSG message{};
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
