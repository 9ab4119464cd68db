/*
 * Supplies what gives a figure window its look: a fixed outline, written as region data into
 * record 0 of the caller's table, and a picture taken from the holder form. The two procedures
 * share no state, so neither depends on the other having run.
 */
#include "figure/mod_RGN_Data.h"

#include "app/system.h"

namespace wiblet {

void FillRegionData(RegionTable& RegionData)
{
    RegionRecord& rec = RegionData[0];
    rec.rdh.dwSize = 32;
    rec.rdh.iType = RDH_RECTANGLES;
    rec.rdh.nCount = 34;
    // 34 rectangles of 16 bytes make 544, so this must change together with nCount.
    rec.rdh.nRgnSize = 544;
    rec.rdh.rcBound = RECT{1, 2, 17, 48};

    auto& r = rec.Buffer;
    // One rectangle per band of rows, top to bottom, each starting at the row where the last
    // ended; rcBound is their union. r[34] is left untouched.
    r[0] = RECT{8, 2, 11, 3};
    r[1] = RECT{7, 3, 13, 4};
    r[2] = RECT{5, 4, 14, 5};
    r[3] = RECT{4, 5, 15, 6};
    r[4] = RECT{3, 6, 15, 7};
    r[5] = RECT{3, 7, 17, 10};
    r[6] = RECT{2, 10, 17, 12};
    r[7] = RECT{3, 12, 16, 15};
    r[8] = RECT{4, 15, 15, 16};
    r[9] = RECT{5, 16, 14, 17};
    r[10] = RECT{7, 17, 13, 18};
    r[11] = RECT{6, 18, 14, 19};
    r[12] = RECT{5, 19, 15, 21};
    r[13] = RECT{4, 21, 15, 23};
    r[14] = RECT{4, 23, 14, 24};
    r[15] = RECT{3, 24, 14, 26};
    r[16] = RECT{3, 26, 13, 28};
    r[17] = RECT{3, 28, 12, 29};
    r[18] = RECT{3, 29, 13, 30};
    r[19] = RECT{2, 30, 13, 31};
    r[20] = RECT{1, 31, 13, 33};
    r[21] = RECT{2, 33, 13, 34};
    r[22] = RECT{4, 34, 12, 35};
    r[23] = RECT{3, 35, 12, 36};
    r[24] = RECT{3, 36, 11, 37};
    r[25] = RECT{3, 37, 10, 39};
    r[26] = RECT{4, 39, 10, 40};
    r[27] = RECT{4, 40, 11, 41};
    r[28] = RECT{5, 41, 12, 42};
    r[29] = RECT{6, 42, 13, 44};
    r[30] = RECT{5, 44, 13, 45};
    r[31] = RECT{3, 45, 13, 46};
    r[32] = RECT{2, 46, 13, 47};
    r[33] = RECT{2, 47, 12, 48};
}

void ApplyPicture(System& system, int index, forms::Form& target)
{
    frm_RGN_Picture& holder = system.rgnPicture;
    holder.Load();
    target.Picture(holder.pPicture(index));
}

}  // namespace wiblet
