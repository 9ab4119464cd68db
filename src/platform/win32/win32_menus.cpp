// The popup menu of the Win32 backend: a menu built from the entries for each showing, tracked
// at the mouse pointer with TrackPopupMenuEx, destroyed after.
//
// The items are numbered 1, 2, ... in the order they are built, and the number chosen is turned
// back into the entry's command, so that any command value survives the system's 16-bit item ids
// and 0 stays "nothing chosen".
#include "platform/win32/win32_desktop.h"
#include "platform/win32/win32_text.h"

#include <string>

namespace wiblet::win32 {

namespace {

// The caption as the menu shows it literally: a single '&' would underline the next letter.
std::wstring literalCaption(const std::string& caption)
{
    std::wstring text;
    for (const wchar_t c : toWide(caption)) {
        if (c == L'&') {
            text.push_back(L'&');
        }
        text.push_back(c);
    }
    return text;
}

// Appends the entries to the menu; `commands[i - 1]` is the command of item id i. False when the
// system refused a menu or an item.
bool appendEntries(HMENU menu, const std::vector<forms::MenuEntry>& entries, std::vector<int>& commands)
{
    for (const forms::MenuEntry& entry : entries) {
        if (entry.separator) {
            if (AppendMenuW(menu, MF_SEPARATOR, 0, nullptr) == 0) {
                return false;
            }
            continue;
        }
        const std::wstring caption = literalCaption(entry.caption);
        const UINT checked = entry.checked ? MF_CHECKED : MF_UNCHECKED;
        if (!entry.submenu.empty()) {
            MenuHandle submenu(CreatePopupMenu());
            if (!submenu || !appendEntries(submenu.get(), entry.submenu, commands)) {
                return false;
            }
            if (AppendMenuW(menu, MF_STRING | MF_POPUP | checked, reinterpret_cast<UINT_PTR>(submenu.get()),
                            caption.c_str()) == 0) {
                return false;
            }
            submenu.release();  // destroyed with its parent from now on
            continue;
        }
        if (entry.command <= 0) {
            // Shown, but nothing to choose.
            if (AppendMenuW(menu, MF_STRING | MF_GRAYED | checked, 0, caption.c_str()) == 0) {
                return false;
            }
            continue;
        }
        commands.push_back(entry.command);
        if (AppendMenuW(menu, MF_STRING | checked, commands.size(), caption.c_str()) == 0) {
            return false;
        }
    }
    return true;
}

}  // namespace

int Win32Desktop::popupMenu(const std::vector<forms::MenuEntry>& entries)
{
    // NOTE: the system tracks one menu at a time; a second TrackPopupMenuEx would fail anyway.
    if (menuOpen_) {
        return 0;
    }
    std::vector<int> commands;
    const MenuHandle menu(CreatePopupMenu());
    if (!menu || !appendEntries(menu.get(), entries, commands)) {
        return 0;
    }
    POINT at{};
    GetCursorPos(&at);
    // Owned by a shown window of the system that may be activated, so that the foreground stays
    // one of the system's own captioned windows while the menu is open (a hidden owner would be a
    // foreground window without a caption); by the hidden window when none is shown.
    HWND owner = activatableWindow(std::nullopt);
    if (owner == nullptr) {
        owner = hiddenWindow_.get();
    }
    // NOTE: a popup menu whose owner is not the foreground window does not close when the user
    // clicks elsewhere; the documented cure is SetForegroundWindow before and a posted WM_NULL
    // after, which lets the menu loop see the next click.
    SetForegroundWindow(owner);
    menuOpen_ = true;
    const BOOL chosen = TrackPopupMenuEx(menu.get(), TPM_RETURNCMD | TPM_LEFTALIGN | TPM_TOPALIGN | TPM_LEFTBUTTON,
                                         at.x, at.y, owner, nullptr);
    menuOpen_ = false;
    PostMessageW(owner, WM_NULL, 0, 0);
    rethrowPending();
    if (chosen <= 0 || static_cast<std::size_t>(chosen) > commands.size()) {
        return 0;
    }
    return commands[static_cast<std::size_t>(chosen) - 1];
}

}  // namespace wiblet::win32
