// The compositor watch of the Qt backend. See qt_compositor.h.
#include "qt_compositor.h"

#include <string>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>

#include "qt_x11.h"

namespace wiblet::qt {

namespace {

// NOTE: Xwayland names its outputs XWAYLAND0, XWAYLAND1 ... (RandR, which Qt reports as the
// screens' names); newer ones also have an extension of that name.
bool runsOnXwayland(xcb_connection_t* c)
{
    for (const QScreen* screen : QGuiApplication::screens()) {
        if (screen->name().startsWith(QStringLiteral("XWAYLAND"))) {
            return true;
        }
    }
    static xcb_extension_t xwaylandExtension = {"XWAYLAND", 0};
    const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xwaylandExtension);
    return ext != nullptr && ext->present != 0;
}

}  // namespace

CompositorWatch::CompositorWatch(std::function<void()> onChange) : onChange_(std::move(onChange))
{
    xcb_connection_t* c = qtConnection();
    if (c == nullptr) {
        return;
    }
    xwayland_ = runsOnXwayland(c);
    selection_ = internAtom("_NET_WM_CM_S" + std::to_string(programScreen()));
    if (selection_ == XCB_ATOM_NONE) {
        return;
    }
    const xcb_query_extension_reply_t* xfixes = xcb_get_extension_data(c, &xcb_xfixes_id);
    if (xfixes != nullptr && xfixes->present != 0) {
        // NOTE: a client says which XFixes it speaks before it asks anything of it; Qt has said so on
        // this connection already, and saying it again changes nothing.
        const XcbReply<xcb_xfixes_query_version_reply_t> version(
            xcb_xfixes_query_version_reply(c, xcb_xfixes_query_version(c, 1, 0), nullptr));
        if (version) {
            selectionEvent_ = static_cast<std::uint8_t>(xfixes->first_event + XCB_XFIXES_SELECTION_NOTIFY);
            xcb_xfixes_select_selection_input(c, programRoot(), selection_,
                                              XCB_XFIXES_SELECTION_EVENT_MASK_SET_SELECTION_OWNER |
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_WINDOW_DESTROY |
                                                  XCB_XFIXES_SELECTION_EVENT_MASK_SELECTION_CLIENT_CLOSE);
            if (QCoreApplication* app = QCoreApplication::instance()) {
                app->installNativeEventFilter(this);
            }
        }
    }
    // Asked after the selection of events: a change between the two is reported as an event.
    const XcbReply<xcb_get_selection_owner_reply_t> owner(
        xcb_get_selection_owner_reply(c, xcb_get_selection_owner(c, selection_), nullptr));
    managed_ = owner && owner->owner != XCB_WINDOW_NONE;
}

CompositorWatch::~CompositorWatch()
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeNativeEventFilter(this);
    }
}

bool CompositorWatch::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/)
{
    if (selectionEvent_ == 0 || message == nullptr || eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != selectionEvent_) {
        return false;
    }
    const auto* notify = static_cast<const xcb_xfixes_selection_notify_event_t*>(message);
    if (notify->selection != selection_) {
        return false;
    }
    // NOTE: the owner is the new one for a change of owner, and none when the owner's window was
    // destroyed or its client went away.
    const bool managed = notify->owner != XCB_WINDOW_NONE;
    if (managed != managed_) {
        managed_ = managed;
        if (onChange_) {
            onChange_();
        }
    }
    return false;  // Qt keeps its own account of the selection
}

}  // namespace wiblet::qt
