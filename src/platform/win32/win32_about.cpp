// Modal dialogs of the Win32 backend: the message box and the about box.
//
// The about box is the DIALOGEX resource IDD_ABOUT. Dialog units scale with the dialog font, so
// the resource only names the controls; WM_INITDIALOG gives the client area and every control
// their exact pixel places. The divider lines are painted in WM_PAINT, in the order in which they
// are declared (a later line over an earlier one).
//
// Limits: the fonts are asked for by name; where a face is missing (no Japanese fonts installed)
// the font mapper picks the nearest face of the same character set.
#include "platform/win32/win32_desktop.h"
#include "platform/win32/win32_resources.h"
#include "platform/win32/win32_text.h"

#include <vector>

namespace win32 {

namespace {

// Posted from WM_INITDIALOG; handled once the dialog's modal loop runs.
constexpr UINT kAboutShown = WM_APP + 1;

constexpr int kClientWidth = 263;
constexpr int kClientHeight = 75;

struct ControlPlace {
    int id;
    int left;
    int top;
    int width;
    int height;
};

constexpr ControlPlace kControlPlaces[] = {
    {IDOK, 205, 8, 53, 23},
    {IDC_ABOUT_TITLE, 58, 12, 148, 19},
    {IDC_ABOUT_VERSION, 101, 35, 101, 19},
    {IDC_ABOUT_NOTICE, 52, 62, 185, 15},
    {IDC_ABOUT_IMAGE, 12, 14, 32, 32},
};

// One horizontal divider line: its first row and its thickness in pixels, across the whole box.
struct DividerLine {
    int row;
    int thickness;
    bool windowText;  // the system's window-text colour; otherwise white
};

constexpr DividerLine kDividerLines[] = {
    {58, 1, false},
    {59, 2, true},
    {58, 1, false},
};

// "ＭＳ Ｐ明朝", spelled out so that no compiler has to guess the source's encoding.
constexpr const wchar_t* kTitleFace = L"\uFF2D\uFF33 \uFF30\u660E\u671D";
constexpr const wchar_t* kVersionFace = L"Times New Roman";

// Point sizes times 100, to keep the arithmetic whole.
constexpr int kTitleCentiPoints = 1125;
constexpr int kVersionCentiPoints = 975;

FontHandle makeFont(const wchar_t* face, int centiPoints, BYTE charset)
{
    const ScreenDc screen;
    const int dpi = screen.get() != nullptr ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 96;
    // Negative: the height of the characters, not of the cell, as point sizes are meant.
    const int height = -MulDiv(centiPoints, dpi, 7200);
    return FontHandle(CreateFontW(height, 0, 0, 0, FW_BOLD, FALSE, FALSE, FALSE, charset, OUT_DEFAULT_PRECIS,
                                  CLIP_DEFAULT_PRECIS, DEFAULT_QUALITY, DEFAULT_PITCH | FF_DONTCARE, face));
}

}  // namespace

// What the about box's dialog procedure needs while the box is up.
struct AboutBox {
    const std::function<void()>* onShown = nullptr;
    HICON icon = nullptr;
    FontHandle titleFont;
    FontHandle versionFont;
    std::exception_ptr error;
};

void Win32Desktop::messageBox(std::string_view text, std::string_view caption)
{
    const std::wstring wideText = toWide(text);
    const std::wstring wideCaption = toWide(caption);
    // NOTE: with no owner, MB_TASKMODAL is what makes the box modal to the system's windows: it
    // disables every top-level window of this thread until it closes.
    MessageBoxW(nullptr, wideText.c_str(), wideCaption.c_str(), MB_OK | MB_TASKMODAL);
    rethrowPending();
}

INT_PTR CALLBACK Win32Desktop::aboutProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    }
    auto* box = fromInteger<AboutBox*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (box == nullptr) {
        return FALSE;
    }
    switch (message) {
    case WM_INITDIALOG: {
        const auto style = static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE));
        const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE));
        RECT frame{0, 0, kClientWidth, kClientHeight};
        AdjustWindowRectEx(&frame, style, FALSE, exStyle);
        const int width = frame.right - frame.left;
        const int height = frame.bottom - frame.top;
        const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
        const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
        SetWindowPos(dialog, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);
        for (const ControlPlace& place : kControlPlaces) {
            if (const HWND control = GetDlgItem(dialog, place.id); control != nullptr) {
                MoveWindow(control, place.left, place.top, place.width, place.height, FALSE);
            }
        }
        if (box->titleFont) {
            SendDlgItemMessageW(dialog, IDC_ABOUT_TITLE, WM_SETFONT, reinterpret_cast<WPARAM>(box->titleFont.get()),
                                FALSE);
        }
        if (box->versionFont) {
            SendDlgItemMessageW(dialog, IDC_ABOUT_VERSION, WM_SETFONT, reinterpret_cast<WPARAM>(box->versionFont.get()),
                                FALSE);
        }
        if (box->icon != nullptr) {
            SendDlgItemMessageW(dialog, IDC_ABOUT_IMAGE, STM_SETICON, reinterpret_cast<WPARAM>(box->icon), 0);
            SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(box->icon));
            SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(box->icon));
            // STM_SETICON sizes the control to the icon; the place above is the one that counts.
            MoveWindow(GetDlgItem(dialog, IDC_ABOUT_IMAGE), 12, 14, 32, 32, FALSE);
        }
        PostMessageW(dialog, kAboutShown, 0, 0);
        return TRUE;  // the focus goes to the first tab stop, the OK button
    }
    case kAboutShown:
        // NOTE: the dialog manager shows a modal dialog only when its queue first runs empty, and
        // a message posted from WM_INITDIALOG comes before that; onShown must find it on screen.
        if (IsWindowVisible(dialog) == 0) {
            ShowWindow(dialog, SW_SHOW);
        }
        if (box->onShown != nullptr && *box->onShown) {
            try {
                (*box->onShown)();
            } catch (...) {
                box->error = std::current_exception();
                EndDialog(dialog, IDABORT);
            }
        }
        return TRUE;
    case WM_PAINT: {
        const PaintScope paint(dialog);
        RECT client{};
        GetClientRect(dialog, &client);
        for (const DividerLine& line : kDividerLines) {
            const RECT band{client.left, line.row, client.right, line.row + line.thickness};
            const auto brush =
                line.windowText ? GetSysColorBrush(COLOR_WINDOWTEXT) : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
            FillRect(paint.dc(), &band, brush);
        }
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            EndDialog(dialog, IDOK);
            return TRUE;
        case IDCANCEL:
            // Esc: the box has no cancel button, so nothing happens.
            return TRUE;
        default:
            return FALSE;
        }
    case WM_CLOSE:
        // The title bar's close button (and Alt+F4): closes the box like OK.
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    default:
        return FALSE;
    }
}

void Win32Desktop::runDialog(forms::DialogId dialog, const std::function<void()>& onShown)
{
    switch (dialog) {
    case forms::DialogId::About:
        break;
    }
    AboutBox box;
    box.onShown = &onShown;
    box.icon = programIcon();
    box.titleFont = makeFont(kTitleFace, kTitleCentiPoints, SHIFTJIS_CHARSET);
    box.versionFont = makeFont(kVersionFace, kVersionCentiPoints, DEFAULT_CHARSET);

    // The box is modal to the system's own windows, as a modal box of a forms runtime is: they
    // take no input until it closes.
    // NOTE: an unowned dialog gets a taskbar button, and a tool-window style would change its
    // caption bar; owned by the hidden window it has neither, and the dialog manager disables
    // only that owner, so the system's windows are disabled here.
    std::vector<forms::WindowId> disabled;
    for (const auto& [id, window] : windows_) {
        if (window->hwnd && IsWindowEnabled(window->hwnd.get()) != 0) {
            EnableWindow(window->hwnd.get(), FALSE);
            disabled.push_back(id);
        }
    }
    DialogBoxParamW(instance_, MAKEINTRESOURCEW(IDD_ABOUT), hiddenWindow_.get(), &Win32Desktop::aboutProcedure,
                    reinterpret_cast<LPARAM>(&box));
    // By id: the callbacks that ran meanwhile may have destroyed some of them.
    for (const forms::WindowId id : disabled) {
        if (const HWND hwnd = handleOf(id); hwnd != nullptr) {
            EnableWindow(hwnd, TRUE);
        }
    }
    if (box.error) {
        std::rethrow_exception(box.error);
    }
    rethrowPending();
}

}  // namespace win32
