// The Japanese glyphs the Linux program carries: the few that its menu's and about box's captions
// need (assets/fonts/wiblet-japanese.ttf, cut by scripts/make-menu-font.py from a free font), so
// that the captions are readable also where no Japanese font is installed.
#pragma once

#include <cstddef>

#include <QString>

namespace wiblet::qt {

// Made by the build from assets/fonts/wiblet-japanese.ttf.
extern const unsigned char kCarriedFont[];
extern const std::size_t kCarriedFontSize;

// When no installed font covers Japanese: registers the carried font with Qt's font database (for
// this process only) and appends it to the families of the application's font and the menus'
// font, as the last choice for each character. Returns the carried family's name; an empty text
// when a Japanese font is installed (which then draws the captions) or Qt would not take the font.
// Call once, after QApplication.
QString carryJapaneseGlyphs();

}  // namespace wiblet::qt
