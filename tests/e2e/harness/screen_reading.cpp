// Reading menus and text from the screen (see screen_reading.h).
#include "screen_reading.h"

#include "process.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <stdexcept>

namespace wiblet::e2e {
namespace {

// The menu's own frame and margins, left out when its rows are read.
constexpr int kFrame = 3;
// How far a pixel's colour must be from the background to count as ink (sum over the channels).
constexpr int kInkDistance = 60;

// City-block distance over the channels, 0 to 765. The channels widen to int before the
// subtraction, so a darker first colour does not wrap around. (200,200,200) against (180,180,180)
// gives 60, which isInk does not yet take for ink, as it asks for more than kInkDistance.
int distance(const Rgb& a, const Rgb& b)
{
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

// The weights add up to 100, so the result fits a byte: white stays 255, and pure red gives 7650 /
// 100 = 76.
std::uint8_t grey(const Rgb& c)
{
    return static_cast<std::uint8_t>((c.r * 30 + c.g * 59 + c.b * 11) / 100);
}

}  // namespace

// Lays both bitmaps over each other at their top left corners and counts the pixels where one has
// ink and the other has none.
bool alike(const Glyph& a, const Glyph& b)
{
    // A size that is off by one pixel is still let through; a larger difference settles the matter
    // before a pixel is compared.
    if (std::abs(a.width - b.width) > 1 || std::abs(a.height - b.height) > 1)
        return false;
    const int width = std::max(a.width, b.width);
    const int height = std::max(a.height, b.height);
    // Outside its own bitmap a glyph counts as blank, so the extra row or column of the larger one
    // differs just where it holds ink, and the smaller bitmap is not read past its end.
    const auto at = [](const Glyph& g, int x, int y) {
        return x < g.width && y < g.height && g.ink[static_cast<std::size_t>(y * g.width + x)];
    };
    int differ = 0;
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x)
            differ += at(a, x, y) != at(b, x, y) ? 1 : 0;
    }
    // In whole numbers, to avoid a division: in a 6 x 9 box (54 pixels) 9 differing pixels pass,
    // 10 do not.
    return differ * 6 <= width * height;
}

int distinctGlyphs(const std::vector<Glyph>& glyphs)
{
    // One representative of each kind, the first one met. The pointers stay valid because `glyphs`
    // does not change here. Likeness does not carry over from one pair to the next, so the count
    // can depend on the order of the glyphs.
    std::vector<const Glyph*> kinds;
    for (const auto& g : glyphs) {
        if (std::none_of(kinds.begin(), kinds.end(), [&](const Glyph* k) { return alike(*k, g); }))
            kinds.push_back(&g);
    }
    return static_cast<int>(kinds.size());
}

// The steps build on each other: the pixels, then the background from their counts, then the rows,
// since inkIn and isInk need both pixels_ and background_.
MenuPicture::MenuPicture(Display* d, const Rect& bounds)
    : bounds_(bounds), inside_{bounds.left + kFrame, bounds.top + kFrame, bounds.right - kFrame, bounds.bottom - kFrame}
{
    const ScreenImage image(d, bounds);
    std::map<std::uint32_t, int> counts;
    for (int y = bounds.top; y < bounds.bottom; ++y) {
        for (int x = bounds.left; x < bounds.right; ++x) {
            const Rgb c = image.at(x, y);
            // Row by row from the top left corner, the order that the index in isInk relies on.
            pixels_.push_back(c);
            // The colour packed into one number as the key: (1,2,3) becomes 0x010203.
            ++counts[static_cast<std::uint32_t>(c.r) << 16 | static_cast<std::uint32_t>(c.g) << 8 | c.b];
        }
    }
    // The frame's pixels are counted too. On a tie the smallest packed colour wins, as the map is
    // sorted and max_element keeps the first of equals.
    const auto most = std::max_element(counts.begin(), counts.end(),
                                       [](const auto& a, const auto& b) { return a.second < b.second; });
    // With empty bounds there is no colour to take, and background_ keeps its initial value.
    if (most != counts.end()) {
        background_ = {static_cast<std::uint8_t>(most->first >> 16), static_cast<std::uint8_t>(most->first >> 8),
                       static_cast<std::uint8_t>(most->first)};
    }

    // Runs of rows with ink; a single empty row between two runs of text does not split a caption.
    std::vector<int> inkPerRow;
    // Entry 0 belongs to the row inside_.top; rowInk below turns a root coordinate into that
    // index.
    for (int y = inside_.top; y < inside_.bottom; ++y)
        inkPerRow.push_back(inkIn({inside_.left, y, inside_.right, y + 1}));
    const auto rowInk = [&](int y) { return inkPerRow[static_cast<std::size_t>(y - inside_.top)]; };
    // No step in the loop head: an empty row moves y on by one, a run of ink moves it to the run's
    // end.
    for (int y = inside_.top; y < inside_.bottom;) {
        if (rowInk(y) == 0) {
            ++y;
            continue;
        }
        int end = y;
        while (end < inside_.bottom && rowInk(end) > 0)
            ++end;
        // A separator needs ink on at least 60 percent of the inner width in each of its rows: 120
        // pixels where the inside is 200 wide. A caption's rows are normally broken by the gaps
        // between letters.
        bool allLong = true;
        for (int r = y; r < end; ++r)
            allLong = allLong && rowInk(r) * 10 >= inside_.width() * 6;
        const auto kind = end - y <= 4 && allLong ? MenuRow::Kind::Separator : MenuRow::Kind::Item;
        // Bottom is exclusive, so the difference is the number of empty rows between the runs:
        // after a bottom of 20, a run from 21 is joined and one from 22 starts a new item.
        // Separators are not joined to anything.
        if (kind == MenuRow::Kind::Item && !rows_.empty() && rows_.back().kind == MenuRow::Kind::Item &&
            y - rows_.back().bottom <= 1) {
            rows_.back().bottom = end;
        } else {
            // The ink columns stay 0 until the rows are final, because a later run may still be
            // joined to this one.
            rows_.push_back({kind, y, end, 0, 0});
        }
        y = end;
    }
    for (auto& row : rows_) {
        // Both start at the opposite edge, so that the first ink pixel replaces them. A row is
        // made from rows with ink, so there is such a pixel.
        row.inkLeft = inside_.right;
        row.inkRight = inside_.left;
        for (int r = row.top; r < row.bottom; ++r) {
            for (int x = inside_.left; x < inside_.right; ++x) {
                if (isInk(x, r)) {
                    row.inkLeft = std::min(row.inkLeft, x);
                    row.inkRight = std::max(row.inkRight, x + 1);
                }
            }
        }
    }
}

// The point must lie within bounds_. With bounds from (100,50) and 200 wide, (103,52) is pixel 2 *
// 200 + 3 = 403.
bool MenuPicture::isInk(int rootX, int rootY) const
{
    const auto index = static_cast<std::size_t>((rootY - bounds_.top) * bounds_.width() + (rootX - bounds_.left));
    return distance(pixels_[index], background_) > kInkDistance;
}

std::vector<MenuRow> MenuPicture::items() const
{
    // Copies, top to bottom, that stay usable when the picture is gone.
    std::vector<MenuRow> out;
    std::copy_if(rows_.begin(), rows_.end(), std::back_inserter(out),
                 [](const MenuRow& r) { return r.kind == MenuRow::Kind::Item; });
    return out;
}

int MenuPicture::inkIn(const Rect& area) const
{
    // An area that misses the inside gets crossed edges here; the loops then do not run and the
    // result is 0.
    const Rect a{std::max(area.left, inside_.left), std::max(area.top, inside_.top),
                 std::min(area.right, inside_.right), std::min(area.bottom, inside_.bottom)};
    int ink = 0;
    for (int y = a.top; y < a.bottom; ++y) {
        for (int x = a.left; x < a.right; ++x)
            ink += isInk(x, y) ? 1 : 0;
    }
    return ink;
}

// Walks the columns from left to right; each unbroken run of columns with ink becomes one glyph.
// Letters that touch therefore come out as a single glyph.
std::vector<Glyph> MenuPicture::captionGlyphs(const MenuRow& row, int fromX, int gap) const
{
    const auto columnInk = [&](int x) { return inkIn({x, row.top, x + 1, row.bottom}) > 0; };
    std::vector<Glyph> glyphs;
    int blank = 0;
    // A `fromX` in the middle of a glyph yields the rest of that glyph.
    for (int x = std::max(fromX, inside_.left); x < inside_.right;) {
        if (!columnInk(x)) {
            ++x;
            // Blank columns count only after the first glyph, so space in front of the caption
            // does not end the search. With a gap of 10 the eleventh blank column in a row ends
            // it.
            if (!glyphs.empty() && ++blank > gap)
                break;
            continue;
        }
        blank = 0;
        int end = x;
        while (end < inside_.right && columnInk(end))
            ++end;
        // Trims the empty rows above and below the glyph. Its height on the line is lost by this,
        // so alike compares shapes and not positions.
        int top = row.bottom;
        int bottom = row.top;
        for (int y = row.top; y < row.bottom; ++y) {
            if (inkIn({x, y, end, y + 1}) > 0) {
                top = std::min(top, y);
                bottom = std::max(bottom, y + 1);
            }
        }
        Glyph g{x, end - x, bottom - top, {}};
        // Row by row from the trimmed top, the layout in which alike reads `ink`.
        for (int y = top; y < bottom; ++y) {
            for (int c = x; c < end; ++c)
                g.ink.push_back(isInk(c, y));
        }
        glyphs.push_back(std::move(g));
        x = end;
    }
    return glyphs;
}

std::string MenuPicture::describe() const
{
    std::ostringstream out;
    // The full qualification is needed: inside the class the member describe hides the free
    // functions of that name.
    out << "menu " << wiblet::e2e::describe(bounds_) << ", background " << wiblet::e2e::describe(background_) << ", "
        << rows_.size() << " rows:";
    for (const auto& r : rows_) {
        out << "\n  " << (r.kind == MenuRow::Kind::Item ? "item" : "separator") << " rows " << r.top << "-" << r.bottom
            << ", ink columns " << r.inkLeft << "-" << r.inkRight;
    }
    // A coarse picture of the ink, one character per pixel, so that a failure shows what was on the screen.
    for (int y = inside_.top; y < inside_.bottom; ++y) {
        out << "\n  |";
        for (int x = inside_.left; x < inside_.right; ++x)
            out << (isInk(x, y) ? '#' : '.');
    }
    return out.str();
}

std::string readTextLine(Display* d, const Rect& area, const std::filesystem::path& workDir)
{
    constexpr int kScale = 4;
    constexpr int kMargin = 16;
    const ScreenImage image(d, area);
    // The top left pixel stands for the paper and fills the margin, so the area should begin on
    // background and not on a letter.
    const std::uint8_t paper = grey(image.at(area.left, area.top));
    const int width = area.width() * kScale + 2 * kMargin;
    const int height = area.height() * kScale + 2 * kMargin;
    std::vector<std::uint8_t> scaled(static_cast<std::size_t>(width * height), paper);
    // Coordinates over the edge are moved back onto it, because the sampling below reaches one
    // pixel beyond the area and ScreenImage::at throws there.
    const auto source = [&](int x, int y) {
        x = std::clamp(x, 0, area.width() - 1);
        y = std::clamp(y, 0, area.height() - 1);
        return static_cast<double>(grey(image.at(area.left + x, area.top + y)));
    };
    for (int y = 0; y < area.height() * kScale; ++y) {
        for (int x = 0; x < area.width() * kScale; ++x) {
            // Bilinear, sampling at pixel centres.
            const double sx = (x + 0.5) / kScale - 0.5;
            // For x = 0 the sample lies at 0.5 / 4 - 0.5 = -0.375, between pixels -1 and 0; for x
            // = 2 it lies at 0.125, between pixels 0 and 1.
            const double sy = (y + 0.5) / kScale - 0.5;
            // Floor and not a plain cast, which would round -0.375 up to 0 and make the weight fx
            // negative; floor gives -1 and fx = 0.625.
            const int x0 = static_cast<int>(std::floor(sx));
            const int y0 = static_cast<int>(std::floor(sy));
            const double fx = sx - x0;
            const double fy = sy - y0;
            const double v = source(x0, y0) * (1 - fx) * (1 - fy) + source(x0 + 1, y0) * fx * (1 - fy) +
                             source(x0, y0 + 1) * (1 - fx) * fy + source(x0 + 1, y0 + 1) * fx * fy;
            // Adding 0.5 makes the cast round to nearest; the clamp keeps a full white of 255.5
            // within a byte.
            scaled[static_cast<std::size_t>((y + kMargin) * width + x + kMargin)] =
                static_cast<std::uint8_t>(std::clamp(v + 0.5, 0.0, 255.0));
        }
    }
    const auto picture = workDir / "text-line.pgm";
    {
        // The inner scope closes the stream, so that the whole picture is in the file before
        // tesseract opens it.
        std::ofstream out(picture, std::ios::binary | std::ios::trunc);
        out << "P5\n" << width << " " << height << "\n255\n";
        out.write(reinterpret_cast<const char*>(scaled.data()), static_cast<std::streamsize>(scaled.size()));
        if (!out)
            throw std::runtime_error("cannot write " + picture.string());
    }
    // Asked beforehand so that the message can name the packages to install.
    if (findExecutable("tesseract").empty())
        throw std::runtime_error("tesseract is not installed (Debian: tesseract-ocr tesseract-ocr-eng)");
    // Without an extension: tesseract adds ".txt" to the output name itself. Mode 7 takes the
    // picture for a single line of text.
    const auto base = workDir / "text-line";
    ProcessOptions ocr;
    ocr.argv = {"tesseract", picture.string(), base.string(), "--psm", "7"};
    ocr.logFile = workDir / "tesseract.log";
    const ExitStatus status = runToEnd(ocr, 60s);
    if (!status.exited() || status.code() != 0)
        throw std::runtime_error("tesseract failed with " + status.describe());
    std::ifstream in(base.string() + ".txt");
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    // The form feed is in the list because tesseract ends a page with one.
    const auto first = text.find_first_not_of(" \t\r\n\f");
    const auto last = text.find_last_not_of(" \t\r\n\f");
    // A text of blanks alone gives an empty string; substr from npos would throw.
    return first == std::string::npos ? std::string() : text.substr(first, last - first + 1);
}

// Keeps two rows of the usual table: previous[j] is the distance from the first i - 1 bytes of `a`
// to the first j bytes of `b`. "cat" and "cut" give 1.
std::size_t editDistance(const std::string& a, const std::string& b)
{
    std::vector<std::size_t> previous(b.size() + 1);
    std::vector<std::size_t> current(b.size() + 1);
    // From an empty text, j insertions lead to j bytes.
    for (std::size_t j = 0; j <= b.size(); ++j)
        previous[j] = j;
    for (std::size_t i = 1; i <= a.size(); ++i) {
        current[0] = i;
        for (std::size_t j = 1; j <= b.size(); ++j) {
            const std::size_t replace = previous[j - 1] + (a[i - 1] == b[j - 1] ? 0 : 1);
            current[j] = std::min({previous[j] + 1, current[j - 1] + 1, replace});
        }
        // After the swap the finished row is in `previous`, hence the return from there; with an
        // empty `a` it still holds the starting row and gives b.size().
        std::swap(previous, current);
    }
    return previous[b.size()];
}

// The pixels of the rectangles (moved by the offset) that lie in `area` and in none of `left out`.
Pixels pixelsOf(const std::vector<Rect>& rects, int dx, int dy, const Rect& area, const std::vector<Rect>& leftOut)
{
    // A set, so a pixel that several rectangles cover is held once.
    Pixels out;
    for (const Rect& r : rects) {
        for (int y = r.top + dy; y < r.bottom + dy; ++y) {
            for (int x = r.left + dx; x < r.right + dx; ++x) {
                if (area.contains(x, y) &&
                    std::none_of(leftOut.begin(), leftOut.end(), [&](const Rect& l) { return l.contains(x, y); }))
                    out.emplace(x, y);
            }
        }
    }
    return out;
}

// The screen's pixels of one colour in `area`, but for those in `left out`.
Pixels pixelsShowing(const ScreenImage& screen, const Rgb& colour, const std::vector<Rect>& leftOut)
{
    Pixels out;
    // The loops stay in the image's own area, outside which at() would throw.
    const Rect& area = screen.area();
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            if (screen.at(x, y) == colour &&
                std::none_of(leftOut.begin(), leftOut.end(), [&](const Rect& l) { return l.contains(x, y); }))
                out.emplace(x, y);
        }
    }
    return out;
}

Pixels stillPixelsShowing(Display* d, const Rect& area, const Rgb& colour, const std::vector<Rect>& leftOut)
{
    Pixels shown;
    // The first look has only the empty set to compare with, so success takes at least two looks.
    // An empty result never counts as still: the wait goes on until the colour appears.
    const bool still = pollUntil(
        5s,
        [&] {
            const Pixels before = shown;
            sleepFor(250ms);
            shown = pixelsShowing(ScreenImage(d, area), colour, leftOut);
            return !shown.empty() && shown == before;
        },
        0ms);
    // What the last look saw is dropped when it was not confirmed, so a caller can take an empty
    // set as failure.
    return still ? shown : Pixels{};
}

std::string describe(const Pixels& pixels)
{
    std::string out = std::to_string(pixels.size()) + " pixels:";
    int shown = 0;
    // The set is ordered by x and then y, so the pixels listed are those furthest left.
    for (const auto& [x, y] : pixels) {
        if (++shown > 12) {
            out += " ...";
            break;
        }
        out += " " + std::to_string(x) + "," + std::to_string(y);
    }
    return out;
}

void savePixmap(Display* d, const Rect& area, const std::filesystem::path& file)
{
    const ScreenImage image(d, area);
    std::ofstream out(file, std::ios::binary | std::ios::trunc);
    out << "P6\n" << area.width() << " " << area.height() << "\n255\n";
    // P6 holds raw bytes, red, green and blue for each pixel, from the top row down; hence put()
    // and the binary mode.
    for (int y = area.top; y < area.bottom; ++y) {
        for (int x = area.left; x < area.right; ++x) {
            const Rgb c = image.at(x, y);
            out.put(static_cast<char>(c.r));
            out.put(static_cast<char>(c.g));
            out.put(static_cast<char>(c.b));
        }
    }
}

}  // namespace wiblet::e2e
