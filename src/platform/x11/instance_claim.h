// The Linux program's single-instance claim: an X selection named for the user, owned by a small
// window that is never mapped.
//
// The X server is the arbiter. A selection has at most one owner, and the server drops the
// ownership by itself when the owning window is destroyed or its client's connection closes,
// however the process ends (a crash or SIGKILL too), so a claim never outlives its instance.
// The claim is taken the way a manager selection is: with the server grabbed, the owner is read,
// set to our window when there is none, and read again before the grab ends, so that of any
// number of clients asking at once exactly one wins. Selections belong to the whole server, not
// to a screen or an environment: every spelling of the display (":0", "unix:0", ":0.1") and
// every setting of XDG_RUNTIME_DIR, TMPDIR or HOME reaches the same claim.
//
// Limits: the X server lets any of its clients take or hold any selection, so the claim keeps
// starts of the program apart, not other clients (one could hold the name and keep the program
// from ever starting); X gives a client no protection from another one anyway. The user is the
// real uid of the process, so one account on two machines that share an X server counts as one
// user only when its uid is the same on both.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <sys/types.h>
#include <xcb/xcb.h>

namespace wiblet::x11 {

enum class ClaimResult : std::uint8_t {
    Claimed,      // this client owns the selection now
    HeldByOther,  // another window owns it
    CannotTell,   // the connection is broken or the server refused a request
};

// The selection of one user's instance: "_WIBLET_INSTANCE_<uid>".
std::string instanceSelectionName(uid_t uid);

// Owns the selection through a window of its own, until destroyed.
class InstanceClaim {
public:
    InstanceClaim() = default;
    InstanceClaim(const InstanceClaim&) = delete;
    InstanceClaim& operator=(const InstanceClaim&) = delete;
    InstanceClaim(InstanceClaim&&) = delete;
    InstanceClaim& operator=(InstanceClaim&&) = delete;
    // Gives the selection up (destroys the window). The connection must still be open.
    ~InstanceClaim();

    // Claims the selection over the connection, which must stay open for as long as this object
    // lives. Asking again once claimed answers Claimed and keeps the claim.
    ClaimResult claim(xcb_connection_t* connection, std::string_view selection);
    [[nodiscard]] bool isHeld() const { return window_ != XCB_NONE; }
    // The window that owns the selection; XCB_NONE while not held.
    [[nodiscard]] xcb_window_t window() const { return window_; }

private:
    xcb_connection_t* connection_ = nullptr;
    xcb_window_t window_ = XCB_NONE;
};

// The program's question: the selection of the process's real user, over the connection.
ClaimResult claimForThisUser(InstanceClaim& claim, xcb_connection_t* connection);

}  // namespace wiblet::x11
