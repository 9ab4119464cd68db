// Modal dialogs of the Win32 backend: the message box and any DialogSpec.
//
// A dialog's frame is the DIALOGEX resource IDD_DIALOG_FRAME (style, caption bar, the default
// dialog font) with no controls in it. WM_INITDIALOG gives the frame its caption, icon and pixel
// size from the DialogSpec, centres it on the screen, and creates the controls from it in their
// order: the default push button, labels with their fonts, pictures. The lines are painted in
// WM_PAINT, in their order (a later line over an earlier one). Every place and line is in grid
// pixels, times the device scale on the screen; the fonts are made for the dialog's DPI, and the
// pictures are drawn by the dialog itself (owner-drawn controls), enlarged pixel for pixel.
//
// Limits: a font is asked for by the first of its families; where that face is missing (no
// Japanese fonts installed) the font mapper picks the nearest face of the character set.
#include "platform/win32/win32_desktop.h"
#include "platform/win32/win32_resources.h"
#include "platform/win32/win32_text.h"

#include "forms/numbers.h"

#include <algorithm>
#include <vector>

namespace wiblet::win32 {

namespace {

// Posted from WM_INITDIALOG; handled once the dialog's modal loop runs.
constexpr UINT kDialogShown = WM_APP + 1;

// The id of every control that sends no command.
constexpr int kStaticId = 0xFFFF;
// Picture controls: this plus the PictureId they show.
constexpr int kPictureIdBase = 0x7F00;

FontHandle makeFont(const forms::DialogFont& font, int dpi)
{
    LOGFONTW face{};
    // Negative: the height of the characters, not of the cell, as point sizes are meant.
    face.lfHeight = -forms::roundToInt32(font.points * dpi / 72.0);
    face.lfWeight = font.bold ? FW_BOLD : FW_NORMAL;
    face.lfCharSet = static_cast<BYTE>(font.japaneseCharset ? SHIFTJIS_CHARSET : DEFAULT_CHARSET);
    face.lfOutPrecision = OUT_DEFAULT_PRECIS;
    face.lfClipPrecision = CLIP_DEFAULT_PRECIS;
    face.lfQuality = DEFAULT_QUALITY;
    face.lfPitchAndFamily = DEFAULT_PITCH | FF_DONTCARE;
    if (!font.families.empty()) {
        const std::wstring name = toWide(font.families.front());
        // A face name longer than the system keeps is cut; the terminating NUL stays.
        const std::size_t length = std::min<std::size_t>(name.size(), LF_FACESIZE - 1);
        for (std::size_t i = 0; i < length; ++i) {
            face.lfFaceName[i] = name[i];
        }
    }
    return FontHandle(CreateFontIndirectW(&face));
}

}  // namespace

// What the dialog procedure needs while the dialog is up.
struct Win32Desktop::DialogRun {
    Win32Desktop* desktop = nullptr;
    const forms::DialogSpec* content = nullptr;
    const std::function<void()>* onShown = nullptr;
    std::vector<FontHandle> fonts;  // the controls' own fonts, freed after the dialog
    bool hasDefaultButton = false;
};

int Win32Desktop::dpiOf(HWND dialog) const
{
    // NOTE: the window's own DPI (Windows 10 1607 and later) is its monitor's; before that, and for
    // a system that does not tell, the screen's, which the program gets unscaled.
    using GetDpiForWindowFunction = UINT(WINAPI*)(HWND);
    static const auto getDpiForWindow = reinterpret_cast<GetDpiForWindowFunction>(
        reinterpret_cast<void*>(GetProcAddress(GetModuleHandleW(L"user32.dll"), "GetDpiForWindow")));
    if (getDpiForWindow != nullptr) {
        if (const UINT dpi = getDpiForWindow(dialog); dpi > 0) {
            return static_cast<int>(dpi);
        }
    }
    const WindowDc screen;
    const int dpi = screen.get() != nullptr ? GetDeviceCaps(screen.get(), LOGPIXELSY) : 0;
    return dpi > 0 ? dpi : scale_.toDevice(96);
}

void Win32Desktop::messageBox(std::string_view text, std::string_view caption)
{
    const std::wstring wideText = toWide(text);
    const std::wstring wideCaption = toWide(caption);
    // NOTE: with no owner, MB_TASKMODAL is what makes the box modal to the system's windows: it
    // disables every top-level window of this thread until it closes.
    MessageBoxW(nullptr, wideText.c_str(), wideCaption.c_str(), MB_OK | MB_TASKMODAL);
    rethrowPending();
}

void Win32Desktop::buildDialog(HWND dialog, DialogRun& run)
{
    const forms::DialogSpec& content = *run.content;
    SetWindowTextW(dialog, toWide(content.caption).c_str());
    if (content.icon == forms::PictureId::Icon) {
        if (const HICON icon = programIcon(); icon != nullptr) {
            SendMessageW(dialog, WM_SETICON, ICON_BIG, reinterpret_cast<LPARAM>(icon));
            SendMessageW(dialog, WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
        }
    }

    // Centred by its outer frame, the client area exactly the DialogSpec's size.
    const auto style = static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_STYLE));
    const auto exStyle = static_cast<DWORD>(GetWindowLongPtrW(dialog, GWL_EXSTYLE));
    RECT frame{0, 0, scale_.toDevice(std::max(0, content.client.width)),
               scale_.toDevice(std::max(0, content.client.height))};
    AdjustWindowRectEx(&frame, style, FALSE, exStyle);
    const int width = frame.right - frame.left;
    const int height = frame.bottom - frame.top;
    const int left = (GetSystemMetrics(SM_CXSCREEN) - width) / 2;
    const int top = (GetSystemMetrics(SM_CYSCREEN) - height) / 2;
    SetWindowPos(dialog, nullptr, left, top, width, height, SWP_NOZORDER | SWP_NOACTIVATE);

    // The frame's font is the default dialog font, for the controls that name none.
    const auto dialogFont = fromInteger<HFONT>(SendMessageW(dialog, WM_GETFONT, 0, 0));
    HWND focus = nullptr;
    const int dpi = dpiOf(dialog);
    for (const forms::DialogControl& control : content.controls) {
        const forms::Rect place = scale_.toDevice(control.place);
        const int controlWidth = std::max(0, place.right - place.left);
        const int controlHeight = std::max(0, place.bottom - place.top);
        const wchar_t* className = L"STATIC";
        DWORD controlStyle = WS_CHILD | WS_VISIBLE;
        int id = kStaticId;
        switch (control.kind) {
        case forms::DialogControl::Kind::DefaultButton:
            className = L"BUTTON";
            controlStyle |= WS_TABSTOP | WS_GROUP | BS_DEFPUSHBUTTON;
            id = IDOK;
            break;
        case forms::DialogControl::Kind::Label:
            controlStyle |= SS_LEFTNOWORDWRAP | SS_NOPREFIX;
            break;
        case forms::DialogControl::Kind::Picture:
            controlStyle |= SS_OWNERDRAW;
            id = kPictureIdBase + static_cast<int>(control.picture);
            break;
        }
        const std::wstring text = control.kind == forms::DialogControl::Kind::Picture ? L"" : toWide(control.text);
        const HWND child =
            CreateWindowExW(0, className, text.c_str(), controlStyle, place.left, place.top, controlWidth,
                            controlHeight, dialog, fromInteger<HMENU>(static_cast<INT_PTR>(id)), instance_, nullptr);
        if (child == nullptr) {
            continue;
        }
        if (control.kind == forms::DialogControl::Kind::Picture) {
            // At the picture's natural size times the scale, from the place's corner.
            SIZE natural{0, 0};
            if (control.picture == forms::PictureId::Icon) {
                natural = {32, 32};
            } else if (control.picture == forms::PictureId::Figure) {
                BITMAP info{};
                if (const HBITMAP bitmap = figureBitmap();
                    bitmap != nullptr && GetObjectW(bitmap, sizeof(info), &info) != 0) {
                    natural = {info.bmWidth, info.bmHeight};
                }
            }
            SetWindowPos(child, nullptr, place.left, place.top, scale_.toDevice(natural.cx),
                         scale_.toDevice(natural.cy), SWP_NOZORDER | SWP_NOACTIVATE);
            continue;
        }
        HFONT font = dialogFont;
        if (control.font) {
            FontHandle own = makeFont(*control.font, dpi);
            if (own) {
                font = own.get();
                run.fonts.push_back(std::move(own));
            }
        }
        SendMessageW(child, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        if (control.kind == forms::DialogControl::Kind::DefaultButton) {
            run.hasDefaultButton = true;
            if (focus == nullptr) {
                focus = child;
            }
        }
    }
    if (focus != nullptr) {
        SetFocus(focus);
    }
}

void Win32Desktop::paintDialogLines(HWND dialog, const DialogRun& run) const
{
    const PaintScope paint(dialog);
    RECT client{};
    GetClientRect(dialog, &client);
    for (const forms::DialogLine& line : run.content->lines) {
        if (line.thickness <= 0) {
            continue;
        }
        const RECT band{client.left, scale_.toDevice(line.top), client.right,
                        scale_.toDevice(line.top) + scale_.toDevice(line.thickness)};
        const HBRUSH brush = line.colour == forms::DialogLine::Colour::WindowText
                                 ? GetSysColorBrush(COLOR_WINDOWTEXT)
                                 : static_cast<HBRUSH>(GetStockObject(WHITE_BRUSH));
        FillRect(paint.dc(), &band, brush);
    }
}

INT_PTR CALLBACK Win32Desktop::dialogProcedure(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
    }
    auto* run = fromInteger<DialogRun*>(GetWindowLongPtrW(dialog, DWLP_USER));
    if (run == nullptr) {
        return FALSE;
    }
    switch (message) {
    case WM_INITDIALOG:
        run->desktop->openDialog_ = dialog;
        // What the building throws (out of memory) ends the dialog and comes back from runDialog.
        run->desktop->deliver([&] { run->desktop->buildDialog(dialog, *run); });
        PostMessageW(dialog, kDialogShown, 0, 0);
        return FALSE;  // the focus is set: on the default button
    case kDialogShown:
        // NOTE: the dialog manager shows a modal dialog only when its queue first runs empty, and
        // a message posted from WM_INITDIALOG comes before that; onShown must find it on screen.
        if (IsWindowVisible(dialog) == 0) {
            ShowWindow(dialog, SW_SHOW);
        }
        if (run->onShown != nullptr && *run->onShown) {
            run->desktop->deliver(*run->onShown);
        }
        return TRUE;
    case WM_PAINT:
        run->desktop->paintDialogLines(dialog, *run);
        return TRUE;
    case WM_DRAWITEM: {
        // A picture control: its picture enlarged at its top-left corner.
        const auto* item = fromInteger<const DRAWITEMSTRUCT*>(lParam);
        if (item == nullptr || item->CtlType != ODT_STATIC || static_cast<int>(item->CtlID) < kPictureIdBase) {
            return FALSE;
        }
        FillRect(item->hDC, &item->rcItem, GetSysColorBrush(COLOR_BTNFACE));
        run->desktop->paintPicture(static_cast<forms::PictureId>(static_cast<int>(item->CtlID) - kPictureIdBase),
                                   item->hDC);
        return TRUE;
    }
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            // The default button, or Enter; a dialog without the button has nothing to press.
            if (run->hasDefaultButton) {
                EndDialog(dialog, IDOK);
            }
            return TRUE;
        case IDCANCEL:
            // Esc: no cancel button, so nothing happens.
            return TRUE;
        default:
            return FALSE;
        }
    case WM_CLOSE:
        // The title bar's close button (and Alt+F4) closes it.
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    default:
        return FALSE;
    }
}

void Win32Desktop::runDialog(const forms::DialogSpec& dialog, const std::function<void()>& onShown)
{
    DialogRun run;
    run.desktop = this;
    run.content = &dialog;
    run.onShown = &onShown;

    // The dialog is modal to the system's own windows: they take no input until it closes.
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
    const HWND outer = openDialog_;
    DialogBoxParamW(instance_, MAKEINTRESOURCEW(IDD_DIALOG_FRAME), hiddenWindow_.get(), &Win32Desktop::dialogProcedure,
                    reinterpret_cast<LPARAM>(&run));
    openDialog_ = outer;
    // By id: the Input calls that ran meanwhile may have destroyed some of them.
    for (const forms::WindowId id : disabled) {
        if (const HWND hwnd = handleOf(id); hwnd != nullptr) {
            EnableWindow(hwnd, TRUE);
        }
    }
    rethrowPending();
}

}  // namespace wiblet::win32
