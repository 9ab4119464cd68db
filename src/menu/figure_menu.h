// The popup menu of the figure. Its check marks are the only record of the two options: the stick
// mode and the stream amount.
#pragma once

#include <array>
#include <cstdint>
#include <functional>

#include "forms/form.h"

namespace wiblet {

class AboutBox;
class DropletCounts;
class SettingsFile;

class FigureMenu {
public:
    FigureMenu(forms::Engine& engine, SettingsFile& settings, DropletCounts& counts, AboutBox& about,
               forms::Form& figure);
    FigureMenu(const FigureMenu&) = delete;
    FigureMenu& operator=(const FigureMenu&) = delete;
    FigureMenu(FigureMenu&&) = delete;
    FigureMenu& operator=(FigureMenu&&) = delete;
    ~FigureMenu() = default;

    // At start-up: the amount and the stick mode from the settings file into the check marks and
    // the configured amount.
    void restoreOptions();

    // Whether the stick item carries its check mark.
    [[nodiscard]] bool isStickModeOn() const { return stickItem_.isChecked(); }

    // The popup's items, in order: stick, separator, amount submenu (little, normal, much),
    // separator, about, separator, exit.
    [[nodiscard]] const forms::MenuItem& popup() const { return popup_; }
    [[nodiscard]] const forms::MenuItem& stickItem() const { return stickItem_; }
    [[nodiscard]] const forms::MenuItem& amountItem(int index) const
    {
        return amountItems_.at(static_cast<std::size_t>(index));
    }

    // What follows a change of the stick mode (the figure's poll wakes only while it is on).
    void setOnStickModeChanged(std::function<void()> onChange) { onStickModeChanged_ = std::move(onChange); }

    // The handlers of the items.
    void onStickChosen();
    void onAmountChosen(std::int16_t index);
    void onAboutChosen();
    [[noreturn]] void onExitChosen();

private:
    forms::Engine& engine_;
    SettingsFile& settings_;
    DropletCounts& counts_;
    AboutBox& about_;
    forms::Form& figure_;

    forms::MenuItem popup_{"mpop"};
    forms::MenuItem stickItem_;
    forms::MenuItem separatorAfterStick_{"-"};
    forms::MenuItem amountMenu_{"量"};
    std::array<forms::MenuItem, 3> amountItems_;
    forms::MenuItem separatorAfterAmount_{"-"};
    forms::MenuItem aboutItem_;
    forms::MenuItem separatorAfterAbout_{"-"};
    forms::MenuItem exitItem_;
    std::function<void()> onStickModeChanged_;
};

}  // namespace wiblet
