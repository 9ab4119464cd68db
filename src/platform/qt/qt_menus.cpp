// The popup menu of the Qt backend: a QMenu made from the entries (captions, separators,
// submenus, check marks), run modally at the mouse pointer. Timers keep ticking inside its loop.
//
// Captions are Qt's mnemonic text as Windows menus have it: '&' marks the access key, "&&" is a
// plain ampersand, and a tab starts the right-aligned column. An item with command 0 can be
// chosen and then reads as a dismissal, as on Windows.
#include <QAction>
#include <QCursor>
#include <QMenu>
#include <QVariant>
#include <QWindow>

#include "qt_desktop.h"
#include "qt_windows.h"

namespace wiblet::qt {

namespace {

QString fromUtf8(const std::string& text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

void addEntries(QMenu& menu, const std::vector<forms::MenuEntry>& entries)
{
    for (const forms::MenuEntry& entry : entries) {
        if (entry.separator) {
            menu.addSeparator();
        } else if (!entry.submenu.empty()) {
            // The submenu belongs to the menu and goes with it.
            addEntries(*menu.addMenu(fromUtf8(entry.caption)), entry.submenu);
        } else {
            QAction* item = menu.addAction(fromUtf8(entry.caption));
            item->setData(entry.command);
            // Only a checked item is checkable: an unchecked checkable item shows an empty box in
            // some styles, where a Windows menu shows nothing.
            item->setCheckable(entry.checked);
            item->setChecked(entry.checked);
        }
    }
}

}  // namespace

int QtDesktop::popupMenu(const std::vector<forms::MenuEntry>& entries)
{
    if (entries.empty() || menuOpen_ || relay_.failed()) {
        return 0;
    }
    QMenu menu;
    addEntries(menu, entries);
    // NOTE: Qt makes a popup without a parent transient for its own unmapped client leader, which
    // window managers take for a faulty WM_TRANSIENT_FOR; the figure, the window it opens over, is
    // the one it belongs to.
    for (const auto& [id, w] : windows_) {
        if (w && w->takesActivation() && w->isShown()) {
            menu.winId();
            if (QWindow* handle = menu.windowHandle()) {
                handle->setTransientParent(w.get());
            }
            break;
        }
    }
    menuOpen_ = true;
    int command = 0;
    {
        const InputRelay::QuitOnFailure quit(relay_, [&menu] { menu.close(); });
        if (const QAction* chosen = menu.exec(QCursor::pos())) {
            command = chosen->data().toInt();
        }
    }
    menuOpen_ = false;
    relay_.rethrowPending();
    return command;
}

}  // namespace wiblet::qt
