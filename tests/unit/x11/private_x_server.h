// A private X server for the process tests: Xvfb on a display number it picks itself
// (-displayfd), no TCP, a fresh MIT-MAGIC-COOKIE so that no other local client gets in, and no
// window manager. Stopped when destroyed.
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <xcb/xcb.h>

#include "temp_folder.h"
#include "test_process.h"

namespace wiblet::x11::test {

class PrivateXServer {
public:
    // Throws std::runtime_error, with the server's log, when it does not come up.
    PrivateXServer();
    PrivateXServer(const PrivateXServer&) = delete;
    PrivateXServer& operator=(const PrivateXServer&) = delete;
    PrivateXServer(PrivateXServer&&) = delete;
    PrivateXServer& operator=(PrivateXServer&&) = delete;
    ~PrivateXServer();

    [[nodiscard]] int number() const { return number_; }
    // ":N"
    [[nodiscard]] std::string display() const { return ":" + std::to_string(number_); }
    [[nodiscard]] const std::filesystem::path& authorityFile() const { return authorityFile_; }
    // The environment a client of this server needs and nothing else: DISPLAY and XAUTHORITY.
    [[nodiscard]] std::vector<std::string> clientEnvironment(const std::string& display) const;
    // Ends the server now, as a crash of it would.
    void stop();

private:
    test_support::TempFolder folder_{"wiblet-x-server"};
    std::filesystem::path authorityFile_;
    std::optional<TestProcess> xvfb_;
    int number_ = -1;
};

// A connection of this test process to an X server, closed when destroyed.
class Connection {
public:
    explicit Connection(const std::string& display);
    Connection(const Connection&) = delete;
    Connection& operator=(const Connection&) = delete;
    Connection(Connection&&) = delete;
    Connection& operator=(Connection&&) = delete;
    ~Connection();

    [[nodiscard]] xcb_connection_t* get() const { return connection_; }
    [[nodiscard]] bool isOpen() const { return xcb_connection_has_error(connection_) == 0; }
    // The selection's owner now; XCB_NONE when it has none or the server does not answer.
    [[nodiscard]] xcb_window_t selectionOwner(const std::string& selection) const;
    // Waits until the selection is owned (or, with isOwned false, free); false when it did not
    // come to that within a guard against a hang.
    [[nodiscard]] bool waitForOwnership(const std::string& selection, bool isOwned) const;

private:
    xcb_connection_t* connection_;
};

}  // namespace wiblet::x11::test
