// The compositor watch of the Qt backend. See qt_compositor.h.
#include "qt_compositor.h"

#include <array>
#include <string>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QScreen>

#include <xcb/composite.h>
#include <xcb/xcb.h>
#include <xcb/xcbext.h>
#include <xcb/xfixes.h>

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

bool compositeSpoken(xcb_connection_t* c)
{
    // NOTE: a client says which Composite it speaks before it asks anything of it; once per connection.
    static const bool spoken = [c] {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_composite_id);
        if (ext == nullptr || ext->present == 0) {
            return false;
        }
        const XcbReply<xcb_composite_query_version_reply_t> version(
            xcb_composite_query_version_reply(c, xcb_composite_query_version(c, 0, 4), nullptr));
        return version != nullptr;
    }();
    return spoken;
}

}  // namespace

bool isRedirected(XWindow window)
{
    xcb_connection_t* c = qtConnection();
    if (c == nullptr || window == 0 || !compositeSpoken(c)) {
        return false;
    }
    // NOTE: only a redirected window has a pixmap to name; the server refuses the rest.
    const xcb_pixmap_t pixmap = xcb_generate_id(c);
    const XcbReply<xcb_generic_error_t> error(
        xcb_request_check(c, xcb_composite_name_window_pixmap_checked(c, window, pixmap)));
    if (error) {
        return false;
    }
    xcb_free_pixmap(c, pixmap);
    return true;
}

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
    if (xcb_connection_t* c = qtConnection(); c != nullptr && probe_ != 0) {
        xcb_destroy_window(c, probe_);
        xcb_flush(c);
    }
}

bool CompositorWatch::screenRedirected() const
{
    xcb_connection_t* c = qtConnection();
    if (!managed_ || c == nullptr) {
        return false;
    }
    if (probe_ == 0) {
        // NOTE: a window the manager redirects has to be a child of the root that draws (input
        // only ones are never redirected) and viewable to be asked about; one pixel beyond the
        // root's top-left corner no one ever sees it, with or without a compositor. It is made as
        // it is needed, so that a screen that no manager ever draws never has it.
        probe_ = xcb_generate_id(c);
        const std::array<std::uint32_t, 1> values{1};
        xcb_create_window(c, XCB_COPY_FROM_PARENT, probe_, programRoot(), -1, -1, 1, 1, 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, XCB_COPY_FROM_PARENT, XCB_CW_OVERRIDE_REDIRECT, values.data());
        xcb_map_window(c, probe_);
    }
    return isRedirected(probe_);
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
