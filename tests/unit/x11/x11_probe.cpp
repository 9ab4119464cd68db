// A stand-in for the Linux program in the process tests: does one thing of its process side,
// the way the program does it, in a process of its own and with the environment it was given.
//
//   x11_probe claim   connects to $DISPLAY, claims the user's instance, prints "claimed",
//                     "held" or "cannot-tell" on a line, then holds the claim until stdin ends
//   x11_probe folder  prints "ready" on a line, then, once a line has come on stdin (the test
//                     may delete the file meanwhile), its executable's folder: the bytes, no
//                     line break
#include <cstdio>
#include <string>
#include <string_view>

#include <unistd.h>
#include <xcb/xcb.h>

#include "platform/x11/executable_folder.h"
#include "platform/x11/instance_claim.h"

namespace {

void waitForInput(bool untilEnd)
{
    char c = 0;
    while (::read(0, &c, 1) == 1) {
        if (!untilEnd && c == '\n') {
            return;
        }
    }
}

int claim()
{
    xcb_connection_t* connection = xcb_connect(nullptr, nullptr);
    int status = 0;
    {
        wiblet::x11::InstanceClaim instance;
        switch (wiblet::x11::claimForThisUser(instance, connection)) {
        case wiblet::x11::ClaimResult::Claimed:
            std::puts("claimed");
            break;
        case wiblet::x11::ClaimResult::HeldByOther:
            std::puts("held");
            break;
        case wiblet::x11::ClaimResult::CannotTell:
            std::puts("cannot-tell");
            status = 1;
            break;
        }
        std::fflush(stdout);
        waitForInput(true);
    }
    xcb_disconnect(connection);
    return status;
}

int folder()
{
    std::puts("ready");
    std::fflush(stdout);
    waitForInput(false);
    const std::string text = wiblet::x11::executableFolder();
    std::fwrite(text.data(), 1, text.size(), stdout);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string_view mode = argc == 2 ? argv[1] : "";
    if (mode == "claim") {
        return claim();
    }
    if (mode == "folder") {
        return folder();
    }
    std::fputs("usage: x11_probe claim|folder\n", stderr);
    return 2;
}
