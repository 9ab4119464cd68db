// End-to-end: the Linux program's Japanese captions are readable on a system with no Japanese (no CJK)
// font at all: the program carries the glyphs its menu needs. The program runs with a fontconfig of its own
// that knows only the DejaVu fonts, which have no CJK glyph.
#include "program_fixture.h"

#include <algorithm>
#include <fstream>

namespace wiblet::e2e {
namespace {

namespace fs = std::filesystem;

using WithoutJapaneseFonts = ProgramTest;

// The captions' glyphs in the rows of the menu: their ink, each glyph once.
std::vector<Glyph> captionGlyphs(const OpenMenu& menu, int offset)
{
    std::vector<Glyph> all;
    for (const auto& row : menu.picture.items()) {
        const auto glyphs = menu.picture.captionGlyphs(row, menu.window.left + offset - 1);
        all.insert(all.end(), glyphs.begin(), glyphs.end());
    }
    return all;
}

TEST_P(WithoutJapaneseFonts, TheMenuShowsItsCaptionsInJapaneseGlyphs)
{
    const fs::path config = scratchDir() / "fonts.conf";
    std::ofstream(config)
        << "<?xml version=\"1.0\"?>\n<!DOCTYPE fontconfig SYSTEM \"fonts.dtd\">\n<fontconfig>\n"
           "  <dir>/usr/share/fonts/truetype/dejavu</dir>\n"
           "  <cachedir>"
        << (scratchDir() / "font-cache").string()
        << "</cachedir>\n"
           "  <alias><family>sans-serif</family><prefer><family>DejaVu Sans</family></prefer></alias>\n"
           "</fontconfig>\n";
    Environment environment = baseEnvironment();
    environment.set("FONTCONFIG_FILE", config.string());
    program().setEnvironment(environment);

    start();
    const auto figure = waitForFigure();
    ASSERT_TRUE(figure);
    const auto menu = openMenu(*figure);
    ASSERT_TRUE(menu);
    // Where the captions begin: the about item never carries a check mark.
    const int offset = menu->picture.items()[static_cast<std::size_t>(MenuItem::About)].inkLeft - menu->window.left;

    // Missing glyphs show as boxes (or blanks): all alike. The 14 + 1 + 7 + 2 characters of the four captions
    // hold 19 different ones.
    EXPECT_GE(distinctGlyphs(captionGlyphs(*menu, offset)), 12) << "the captions are drawn in too few distinct shapes\n"
                                                                << menu->picture.describe();
    const auto amounts = openAmountMenu(*menu);
    ASSERT_TRUE(amounts);
    std::vector<Glyph> widest;  // 少 並 多: each unlike the others
    for (const auto& row : amounts->picture.items()) {
        const auto glyphs = amounts->picture.captionGlyphs(row, amounts->window.left + offset - 1);
        ASSERT_FALSE(glyphs.empty()) << amounts->picture.describe();
        widest.push_back(*std::max_element(glyphs.begin(), glyphs.end(),
                                           [](const Glyph& a, const Glyph& b) { return a.width < b.width; }));
    }
    EXPECT_EQ(distinctGlyphs(widest), kAmountItems) << amounts->picture.describe();
    closeMenus();
}

}  // namespace

// NOTE: the Windows program draws its menu with the system's menu font, which Windows links to its own
// Japanese fonts; what Wine has is up to the Wine prefix.
INSTANTIATE_TEST_SUITE_P(Programs, WithoutJapaneseFonts, ::testing::Values(::wiblet::e2e::ProgramKind::Linux),
                         ::wiblet::e2e::programName);

}  // namespace wiblet::e2e
