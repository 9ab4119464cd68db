/*
 * Builds the figure's popup menu and carries out its choices. A chosen option goes into the check
 * marks and the settings file, and an amount also into the droplet counts; at start-up the same
 * state is read back from the file. The stick mode is reported through a callback, while the about
 * and exit items pass straight to the box, the form and the engine.
 */
#include "menu/figure_menu.h"

#include <string>

#include "forms/numbers.h"
#include "menu/about_box.h"
#include "settings/settings_file.h"
#include "stream/droplet_counts.h"

namespace wiblet {

namespace {

// The droplets of each amount item, by index: little, normal, much.
constexpr std::array<std::int32_t, 3> kAmounts{40, 80, 150};

}  // namespace

// The handlers capture this, so the menu must stay at its address; its copy and move operations
// are deleted.
FigureMenu::FigureMenu(forms::Engine& engine, SettingsFile& settings, DropletCounts& counts, AboutBox& about,
                       forms::Form& figure)
    : engine_(engine), settings_(settings), counts_(counts), about_(about), figure_(figure),
      stickItem_("アクティブウィンドウに張り付く", [this] { onStickChosen(); }),
      amountItems_{forms::MenuItem("少", [this] { onAmountChosen(0); }),
                   forms::MenuItem("並", [this] { onAmountChosen(1); }),
                   forms::MenuItem("多", [this] { onAmountChosen(2); })},
      aboutItem_("バージョン情報", [this] { onAboutChosen(); }), exitItem_("終了", [this] { onExitChosen(); })
{
    popup_.add(stickItem_);
    popup_.add(separatorAfterStick_);
    popup_.add(amountMenu_);
    for (forms::MenuItem& item : amountItems_) {
        amountMenu_.add(item);
    }
    popup_.add(separatorAfterAmount_);
    popup_.add(aboutItem_);
    popup_.add(separatorAfterAbout_);
    popup_.add(exitItem_);
}

// Writes nothing and does not call the stick callback. A stored "2" checks the third item and sets
// 150 droplets; a text without a number reads as 0 and so selects the first.
void FigureMenu::restoreOptions()
{
    // Exact comparisons: a stored 1.0 is normal, 1.5 is none of them.
    const double amount = forms::numberOf(settings_.read("Option", "NYOU"));
    for (std::size_t i = 0; i < kAmounts.size(); ++i) {
        if (amount == static_cast<double>(i)) {
            amountItems_[i].setChecked(true);
            counts_.setAmount(kAmounts[i]);
            break;
        }
    }
    stickItem_.setChecked(settings_.read("WATCH", "FIX") == "TRUE");
}

void FigureMenu::onStickChosen()
{
    const bool on = !stickItem_.isChecked();
    stickItem_.setChecked(on);
    settings_.write("WATCH", "FIX", on ? "TRUE" : "FALSE");
    // Runs last, so the callback already sees the new check mark.
    if (onStickModeChanged_) {
        onStickModeChanged_();
    }
}

void FigureMenu::onAmountChosen(std::int16_t index)
{
    const auto count = static_cast<std::int16_t>(amountItems_.size());
    for (std::int16_t i = 0; i < count; ++i) {
        // Clears the other marks in the same pass, so the items act as a radio group.
        amountItems_[static_cast<std::size_t>(i)].setChecked(i == index);
    }
    settings_.write("Option", "NYOU", std::to_string(index));
    if (index >= 0 && index < count) {
        counts_.setAmount(kAmounts[static_cast<std::size_t>(index)]);
    }
}

void FigureMenu::onAboutChosen()
{
    about_.showModal();
}

void FigureMenu::onExitChosen()
{
    // Must come first, as endProcess does not return.
    figure_.unload();
    engine_.endProcess(0);
}

}  // namespace wiblet
