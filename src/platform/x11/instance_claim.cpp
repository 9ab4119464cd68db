// The single-instance claim as an X selection: see instance_claim.h.
#include "instance_claim.h"

#include <cstdlib>
#include <limits>
#include <memory>

#include <unistd.h>

namespace wiblet::x11 {

namespace {

struct FreeReply {
    void operator()(void* reply) const { std::free(reply); }
};
template <typename T> using Reply = std::unique_ptr<T, FreeReply>;

// Holds the server grabbed for its life: no other client's request is carried out meanwhile.
class ServerGrab {
public:
    explicit ServerGrab(xcb_connection_t* connection) : connection_(connection) { xcb_grab_server(connection_); }
    ServerGrab(const ServerGrab&) = delete;
    ServerGrab& operator=(const ServerGrab&) = delete;
    ServerGrab(ServerGrab&&) = delete;
    ServerGrab& operator=(ServerGrab&&) = delete;
    ~ServerGrab()
    {
        xcb_ungrab_server(connection_);
        xcb_flush(connection_);
    }

private:
    xcb_connection_t* connection_;
};

// Reads the selection's owner (XCB_NONE: none); false when the server did not answer.
bool readOwner(xcb_connection_t* connection, xcb_atom_t selection, xcb_window_t& owner)
{
    const Reply<xcb_get_selection_owner_reply_t> reply(
        xcb_get_selection_owner_reply(connection, xcb_get_selection_owner(connection, selection), nullptr));
    if (!reply) {
        return false;
    }
    owner = reply->owner;
    return true;
}

void destroyWindow(xcb_connection_t* connection, xcb_window_t window)
{
    xcb_destroy_window(connection, window);
    xcb_flush(connection);
}

}  // namespace

std::string instanceSelectionName(uid_t uid)
{
    return "_WIBLET_INSTANCE_" + std::to_string(uid);
}

InstanceClaim::~InstanceClaim()
{
    if (isHeld() && xcb_connection_has_error(connection_) == 0) {
        // A round trip, so that the claim is free for every other client once this returns.
        std::free(xcb_request_check(connection_, xcb_destroy_window_checked(connection_, window_)));
    }
}

ClaimResult InstanceClaim::claim(xcb_connection_t* connection, std::string_view selection)
{
    if (isHeld()) {
        return ClaimResult::Claimed;
    }
    if (connection == nullptr || xcb_connection_has_error(connection) != 0 || selection.empty() ||
        selection.size() > std::numeric_limits<std::uint16_t>::max()) {
        return ClaimResult::CannotTell;
    }
    const xcb_screen_iterator_t screens = xcb_setup_roots_iterator(xcb_get_setup(connection));
    if (screens.rem == 0) {
        return ClaimResult::CannotTell;
    }

    const xcb_intern_atom_cookie_t atomCookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(selection.size()), selection.data());
    const xcb_window_t window = xcb_generate_id(connection);
    // The owner is an input-only window that is never mapped: nothing to see, nothing to click,
    // and no window manager ever handles it.
    const std::uint32_t overrideRedirect = 1;
    const xcb_void_cookie_t created = xcb_create_window_checked(connection, 0, window, screens.data->root, -1, -1, 1, 1,
                                                                0, XCB_WINDOW_CLASS_INPUT_ONLY, XCB_COPY_FROM_PARENT,
                                                                XCB_CW_OVERRIDE_REDIRECT, &overrideRedirect);
    const Reply<xcb_intern_atom_reply_t> atom(xcb_intern_atom_reply(connection, atomCookie, nullptr));
    if (const Reply<xcb_generic_error_t> error(xcb_request_check(connection, created)); error || !atom) {
        if (!error) {
            destroyWindow(connection, window);
        }
        return ClaimResult::CannotTell;
    }

    xcb_window_t owner = XCB_NONE;
    bool answered = false;
    {
        const ServerGrab grab(connection);
        answered = readOwner(connection, atom->atom, owner);
        if (answered && owner == XCB_NONE) {
            // NOTE: CurrentTime, against the usual advice for selections: that advice orders the
            // transfers of a selection that clients hand on; this one is never handed on, and
            // the grab already orders the claims.
            xcb_set_selection_owner(connection, window, atom->atom, XCB_CURRENT_TIME);
            answered = readOwner(connection, atom->atom, owner);
        }
    }
    if (answered && owner == window) {
        connection_ = connection;
        window_ = window;
        return ClaimResult::Claimed;
    }
    destroyWindow(connection, window);
    return answered && owner != XCB_NONE ? ClaimResult::HeldByOther : ClaimResult::CannotTell;
}

ClaimResult claimForThisUser(InstanceClaim& claim, xcb_connection_t* connection)
{
    return claim.claim(connection, instanceSelectionName(::getuid()));
}

}  // namespace wiblet::x11
