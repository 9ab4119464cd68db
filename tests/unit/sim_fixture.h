// A fresh simulated desktop and program per test, with the executable's folder in a temporary
// directory of its own.
#pragma once

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "app/wiblet.h"
#include "platform/sim/sim_desktop.h"
#include "temp_folder.h"

namespace wiblet::test {

using test_support::TempFolder;

// The command of the popup entry with that caption, searched through submenus too; 0 when none
// has it.
inline int commandOf(const std::vector<forms::MenuEntry>& entries, const std::string& caption)
{
    for (const forms::MenuEntry& entry : entries) {
        if (entry.caption == caption && entry.command > 0) {
            return entry.command;
        }
        if (const int inner = commandOf(entry.submenu, caption); inner != 0) {
            return inner;
        }
    }
    return 0;
}

class SimTest : public ::testing::Test {
protected:
    // Builds the desktop and the program; call once per test, after adjusting config.
    Wiblet& make()
    {
        config.executableFolder = folder.path().string();
        desktop = std::make_unique<sim::SimDesktop>(config);
        system = std::make_unique<Wiblet>(*desktop);
        system->engine.seed(42);
        return *system;
    }
    // Runs start-up; false when the process ended in it (its status is then in `ended`).
    bool startUp()
    {
        if (!system) {
            make();
        }
        return runs([this] { system->startUp(); });
    }
    // Runs what the user or the system does; false when the process ended in it (its status is
    // then in `ended`).
    template <typename Action> bool runs(Action&& action)
    {
        try {
            action();
        } catch (const sim::ProcessEnded& end) {
            ended = end.exitCode;
            return false;
        }
        return true;
    }
    // Lets frames of 50 ms pass.
    void frames(int n)
    {
        for (int i = 0; i < n; ++i) {
            desktop->advance(50);
        }
    }
    // Lets frames pass until the condition holds; fails the test after `limit` frames.
    template <typename Condition> void framesUntil(Condition&& done, int limit = 2000)
    {
        for (int i = 0; !done(); ++i) {
            ASSERT_LT(i, limit) << "the condition did not come true";
            desktop->advance(50);
        }
    }

    [[nodiscard]] std::filesystem::path iniPath() const { return folder.path() / "Wiblet.ini"; }
    void writeIni(const std::string& text) const { std::ofstream(iniPath(), std::ios::binary) << text; }
    [[nodiscard]] std::string readIni() const
    {
        std::ifstream in(iniPath(), std::ios::binary);
        return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    }

    const sim::Window& figure() { return desktop->window(system->figure.ensureWindow()); }
    forms::Rect figureRect() { return figure().rect; }

    [[nodiscard]] forms::WindowId figureId() { return system->figure.ensureWindow(); }
    [[nodiscard]] forms::WindowId overlayId() { return system->overlay.ensureWindow(); }

    TempFolder folder;
    sim::Config config;
    std::optional<int> ended;
    std::unique_ptr<sim::SimDesktop> desktop;
    std::unique_ptr<Wiblet> system;
};

}  // namespace wiblet::test
