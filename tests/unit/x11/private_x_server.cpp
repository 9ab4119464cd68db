// A private Xvfb for the process tests: see private_x_server.h.
#include "private_x_server.h"

#include "x_authority.h"

#include <algorithm>
#include <array>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <memory>
#include <stdexcept>
#include <thread>

namespace wiblet::x11::test {

namespace {

using test_support::randomCookie;
using test_support::writeAuthority;

// Runs an Xvfb for the tests and asks it about selections over xcb. The constructor writes the
// cookie file first, as the server is given it at its start, then starts Xvfb and takes the
// display number from its output. clientEnvironment hands the same cookie file to clients. A
// Connection asks for a selection's owner, and waitForOwnership repeats that question until the
// answer fits or time is up.
std::string readLog(const std::filesystem::path& file)
{
    std::ifstream in(file, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

}  // namespace

PrivateXServer::PrivateXServer() : authorityFile_(folder_.path() / "Xauthority")
{
    // Nobody else may read the cookie.
    std::filesystem::permissions(folder_.path(), std::filesystem::perms::owner_all);
    writeAuthority(authorityFile_, randomCookie());
    const std::filesystem::path log = folder_.path() / "Xvfb.log";
    // The child gets exactly this list as its environment and inherits nothing from the test
    // process.
    std::vector<std::string> environment;
    if (const char* path = std::getenv("PATH")) {
        environment.push_back(entry("PATH", path));  // Xvfb runs xkbcomp
    }
    // Descriptor 1 is the child's standard output, which TestProcess reads through a pipe; the
    // number arrives there as a line. Standard error goes to the log file.
    xvfb_.emplace(ProcessOptions{
        WIBLET_XVFB,
        {"-displayfd", "1", "-nolisten", "tcp", "-noreset", "-auth", authorityFile_.string(), "-screen", "0",
         "640x480x24"},
        environment,
        log,
    });
    const std::optional<std::string> line = xvfb_->readLine();
    if (!line || line->empty() ||
        !std::all_of(line->begin(), line->end(), [](char c) { return c >= '0' && c <= '9'; })) {
        // Ends and reaps the server before its log is read, so that nothing more is written to it.
        xvfb_.reset();
        throw std::runtime_error("Xvfb did not come up:\n" + readLog(log));
    }
    number_ = std::stoi(*line);
}

PrivateXServer::~PrivateXServer()
{
    stop();
}

std::vector<std::string> PrivateXServer::clientEnvironment(const std::string& display) const
{
    return {entry("DISPLAY", display), entry("XAUTHORITY", authorityFile_.string())};
}

void PrivateXServer::stop()
{
    // Empty after the first call, so the destructor may follow an explicit stop.
    if (xvfb_) {
        xvfb_->signal(SIGTERM);
        xvfb_->wait(10s);
        xvfb_.reset();  // SIGKILL when it did not end
    }
}

// xcb_connect does not return null on failure but a connection in an error state, which isOpen
// tells and which must be disconnected all the same.
Connection::Connection(const std::string& display) : connection_(xcb_connect(display.c_str(), nullptr)) {}

Connection::~Connection()
{
    xcb_disconnect(connection_);
}

xcb_window_t Connection::selectionOwner(const std::string& selection) const
{
    // xcb hands out replies allocated with malloc, so they are released with free.
    const std::unique_ptr<xcb_intern_atom_reply_t, decltype(&std::free)> atom(
        xcb_intern_atom_reply(
            connection_,
            xcb_intern_atom(connection_, 1, static_cast<std::uint16_t>(selection.size()), selection.data()), nullptr),
        &std::free);
    // The request asks only for an existing atom. When no client has ever used the name there is
    // none, and so no owner either.
    if (!atom || atom->atom == XCB_NONE) {
        return XCB_NONE;
    }
    const std::unique_ptr<xcb_get_selection_owner_reply_t, decltype(&std::free)> owner(
        xcb_get_selection_owner_reply(connection_, xcb_get_selection_owner(connection_, atom->atom), nullptr),
        &std::free);
    return owner ? owner->owner : XCB_NONE;
}

bool Connection::waitForOwnership(const std::string& selection, bool isOwned) const
{
    const auto end = std::chrono::steady_clock::now() + 20s;
    while ((selectionOwner(selection) != XCB_NONE) != isOwned) {
        // Checked after the query, so the selection is looked at once at least.
        if (std::chrono::steady_clock::now() >= end) {
            return false;
        }
        std::this_thread::sleep_for(5ms);
    }
    return true;
}

}  // namespace wiblet::x11::test
