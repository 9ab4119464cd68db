// Reading what the programs draw where no X property tells: the rows of an open popup menu, the glyphs of
// its captions, a line of printed text, and the pixels of one colour.
//
// A menu is read from its pixels alone, so that both programs (Qt's menus, Wine's menus) are read the same
// way: the most frequent colour is the background, a pixel that differs clearly from it is ink, rows of ink
// form the items, and a run of at most a few rows that are one long line is a separator. Glyphs are the
// pieces of ink between empty columns; two glyphs are alike when their bitmaps nearly match.
//
// Text is read with the tesseract OCR program (Debian: tesseract-ocr, tesseract-ocr-eng), on a crop scaled
// up four times, as one line.
//
// Limits: a menu must lie wholly on the screen and stand still while it is read; an item whose caption has
// an empty pixel row across its whole width would read as two items.
#pragma once

#include "x_harness.h"

#include <filesystem>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace wiblet::e2e {

struct MenuRow {
    enum class Kind { Item, Separator };
    Kind kind = Kind::Item;
    int top = 0;  // root coordinates; bottom exclusive
    int bottom = 0;
    int inkLeft = 0;  // the leftmost and rightmost ink columns + 1
    int inkRight = 0;
};

// The ink of one glyph: width x height, row by row.
struct Glyph {
    int left = 0;  // root column of its first ink column
    int width = 0;
    int height = 0;
    std::vector<bool> ink;
};

// Whether two glyphs are drawn alike: nearly the same size and at most a sixth of their pixels differ.
bool alike(const Glyph& a, const Glyph& b);
// How many of the glyphs differ from every glyph before them.
int distinctGlyphs(const std::vector<Glyph>& glyphs);

class MenuPicture {
public:
    // Reads the menu window's pixels (root coordinates of the window's bounds).
    MenuPicture(Display* d, const Rect& bounds);

    [[nodiscard]] const Rect& bounds() const { return bounds_; }
    [[nodiscard]] const std::vector<MenuRow>& rows() const { return rows_; }
    [[nodiscard]] std::vector<MenuRow> items() const;
    // Ink pixels inside the area (root coordinates, clipped to the menu's inside).
    [[nodiscard]] int inkIn(const Rect& area) const;
    // The glyphs of the first run of text in the row from column `fromX` on: the glyphs up to the first gap
    // wider than `gap` columns (a submenu's arrow stands apart from its caption).
    [[nodiscard]] std::vector<Glyph> captionGlyphs(const MenuRow& row, int fromX, int gap = 10) const;
    // The rows and the pixels, for failure messages.
    [[nodiscard]] std::string describe() const;
    friend bool operator==(const MenuPicture& a, const MenuPicture& b) { return a.pixels_ == b.pixels_; }

private:
    [[nodiscard]] bool isInk(int rootX, int rootY) const;

    Rect bounds_;
    Rect inside_;  // the bounds less the menu's frame
    std::vector<Rgb> pixels_;
    Rgb background_;
    std::vector<MenuRow> rows_;
};

// The text that tesseract reads in the area of the screen, one line, surrounding blanks removed. Throws
// std::runtime_error when tesseract cannot be run. `workDir` takes its files.
std::string readTextLine(Display* d, const Rect& area, const std::filesystem::path& workDir);

// The edit distance between two texts (insertions, deletions and replacements of bytes).
std::size_t editDistance(const std::string& a, const std::string& b);

// A set of pixels, each (x, y) in root coordinates.
using Pixels = std::set<std::pair<int, int>>;

// The screen's pixels of one colour in its area, but for those in `left out`.
Pixels pixelsShowing(const ScreenImage& screen, const Rgb& colour, const std::vector<Rect>& leftOut);
// The pixels of the rectangles (moved by the offset) that lie in `area` and in none of `left out`.
Pixels pixelsOf(const std::vector<Rect>& rects, int dx, int dy, const Rect& area, const std::vector<Rect>& leftOut);
// The pixels of one colour in the area but for those in `left out`, once two looks a quarter of a second
// apart see the same ones (and some); empty when they do not stand still within five seconds.
Pixels stillPixelsShowing(Display* d, const Rect& area, const Rgb& colour, const std::vector<Rect>& leftOut);
// How many, and the first dozen of them, for failure messages.
std::string describe(const Pixels& pixels);

// Writes the screen's pixels in the area to a portable pixmap file (P6), for a person to look at.
void savePixmap(Display* d, const Rect& area, const std::filesystem::path& file);

}  // namespace wiblet::e2e
