/*
 * Gives a window the figure's look: its size, its picture and an outline built from a table of
 * rectangles. The outline table has to be filled before an outline is applied, since the byte
 * count and the region are both read from it. A region that cannot be built or set ends the
 * process with status 1.
 */
#include "figure/figure_shape.h"

#include "figure/picture_holder.h"
#include "forms/engine.h"
#include "forms/form.h"

namespace wiblet {

void FigureShape::fillTable()
{
    fillOutlineTable(table_);
}

void fillOutlineTable(OutlineTable& table)
{
    // Only record 0 is written; any other record stays as it was.
    OutlineRecord& rec = table[0];
    rec.header.headerBytes = 32;
    rec.header.type = forms::kRectanglesType;
    rec.header.count = 34;
    // 34 rectangles of four 32-bit values: 34 * 16 = 544 bytes. Keep this, the count and the
    // bounds in step with the list.
    rec.header.rectBytes = 544;
    rec.header.bounds = forms::Rect{1, 2, 17, 48};

    auto& r = rec.rects;
    // Right and bottom are exclusive, so this covers columns 8 to 10 of row 2. Each band starts
    // where the previous one ends.
    r[0] = forms::Rect{8, 2, 11, 3};
    r[1] = forms::Rect{7, 3, 13, 4};
    r[2] = forms::Rect{5, 4, 14, 5};
    r[3] = forms::Rect{4, 5, 15, 6};
    r[4] = forms::Rect{3, 6, 15, 7};
    r[5] = forms::Rect{3, 7, 17, 10};
    r[6] = forms::Rect{2, 10, 17, 12};
    r[7] = forms::Rect{3, 12, 16, 15};
    r[8] = forms::Rect{4, 15, 15, 16};
    r[9] = forms::Rect{5, 16, 14, 17};
    r[10] = forms::Rect{7, 17, 13, 18};
    r[11] = forms::Rect{6, 18, 14, 19};
    r[12] = forms::Rect{5, 19, 15, 21};
    r[13] = forms::Rect{4, 21, 15, 23};
    r[14] = forms::Rect{4, 23, 14, 24};
    r[15] = forms::Rect{3, 24, 14, 26};
    r[16] = forms::Rect{3, 26, 13, 28};
    r[17] = forms::Rect{3, 28, 12, 29};
    r[18] = forms::Rect{3, 29, 13, 30};
    r[19] = forms::Rect{2, 30, 13, 31};
    r[20] = forms::Rect{1, 31, 13, 33};
    r[21] = forms::Rect{2, 33, 13, 34};
    r[22] = forms::Rect{4, 34, 12, 35};
    r[23] = forms::Rect{3, 35, 12, 36};
    r[24] = forms::Rect{3, 36, 11, 37};
    r[25] = forms::Rect{3, 37, 10, 39};
    r[26] = forms::Rect{4, 39, 10, 40};
    r[27] = forms::Rect{4, 40, 11, 41};
    r[28] = forms::Rect{5, 41, 12, 42};
    r[29] = forms::Rect{6, 42, 13, 44};
    r[30] = forms::Rect{5, 44, 13, 45};
    r[31] = forms::Rect{3, 45, 13, 46};
    r[32] = forms::Rect{2, 46, 13, 47};
    r[33] = forms::Rect{2, 47, 12, 48};
}

void FigureShape::applySize(int index, forms::Form& target)
{
    // Any other index leaves the size alone. In twips, at 15 to a pixel, this is 18 x 49 pixels,
    // which holds the outline's bounds.
    if (index == 0) {
        target.setHeight(735);
        target.setWidth(270);
    }
}

void FigureShape::applyPicture(int index, forms::Form& target)
{
    pictures_.load();
    target.setPicture(pictures_.picture(index));
}

std::uint32_t FigureShape::outlineBytes(int index) const
{
    const forms::RegionDataHeader& header = table_.at(static_cast<std::size_t>(index)).header;
    // For record 0: 544 + 32 = 576.
    return static_cast<std::uint32_t>(header.rectBytes + header.headerBytes);
}

void FigureShape::applyOutline(int index, forms::Form& target)
{
    const OutlineRecord& record = table_.at(static_cast<std::size_t>(index));
    const auto region = forms::Region::fromRegionData(record.header, record.rects, outlineBytes(index));
    if (!region) {
        engine_.messageBox("It failed in reading of region data.");
        // The dereference below relies on this call not returning.
        engine_.endProcess(1);
    }
    if (!target.setOutline(*region)) {
        engine_.messageBox("It failed in plastic surgery of a window.");
        engine_.endProcess(1);
    }
}

}  // namespace wiblet
