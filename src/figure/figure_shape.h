// The figure's shape: its outline table, its size and its picture, given to a window.
#pragma once

#include <array>
#include <cstdint>

#include "forms/region.h"

namespace wiblet::forms {
class Engine;
class Form;
}  // namespace wiblet::forms

namespace wiblet {

class PictureHolder;

// One outline record: a header and room for 35 rectangles, laid out as region data.
struct OutlineRecord {
    forms::RegionDataHeader header;
    std::array<forms::Rect, 35> rects;
};

using OutlineTable = std::array<OutlineRecord, 2>;

// Writes the header and the 34 rectangles of record 0; reads nothing and computes nothing.
void fillOutlineTable(OutlineTable& table);

class FigureShape {
public:
    FigureShape(forms::Engine& engine, PictureHolder& pictures) : engine_(engine), pictures_(pictures) {}

    // Fills the table: header and 34 rectangles of record 0; record 1 stays empty.
    void fillTable();
    // Index 0: height 735, then width 270 twips; any other index leaves the window as it is.
    void applySize(int index, forms::Form& target);
    // Gives the window the picture of element `index` of the picture holder (loading it, hidden).
    void applyPicture(int index, forms::Form& target);
    // Cuts the window to the outline of record `index`; both failures are fatal.
    void applyOutline(int index, forms::Form& target);

    // The bytes of record `index` handed over to build its region: the header and the counted
    // rectangles, not the record's full room.
    [[nodiscard]] std::uint32_t outlineBytes(int index) const;

    // Zero at start; record 0 filled by fillTable, record 1 never.
    [[nodiscard]] const OutlineTable& table() const { return table_; }

private:
    forms::Engine& engine_;
    PictureHolder& pictures_;
    OutlineTable table_{};
};

}  // namespace wiblet
