// The figure's outline table and the procedures that fill it and give a window its picture.
#pragma once

#include <array>
#include <cstdint>

namespace forms {
class Form;
}

namespace wiblet {

struct System;

// The platform's RECT: four signed 32-bit fields, right and bottom exclusive.
struct RECT {
    std::int32_t left;
    std::int32_t top;
    std::int32_t right;
    std::int32_t bottom;
};

// The platform's RGNDATAHEADER.
struct RGNDATAHEADER {
    std::int32_t dwSize;
    std::int32_t iType;
    std::int32_t nCount;
    std::int32_t nRgnSize;
    RECT rcBound;
};

inline constexpr std::int32_t RDH_RECTANGLES = 1;
inline constexpr int kRegionRoom = 35;  // rectangles a record has room for

// One record: laid out as the platform's RGNDATA, with room for 35 rectangles.
struct RegionRecord {
    RGNDATAHEADER rdh;
    std::array<RECT, kRegionRoom> Buffer;
};
static_assert(sizeof(RGNDATAHEADER) == 32);
static_assert(sizeof(RegionRecord) == 32 + 16 * kRegionRoom);

// Two records, index 0 and 1, zero at process start.
using RegionTable = std::array<RegionRecord, 2>;

// Writes the header and the 34 rectangles of record 0.
void FillRegionData(RegionTable& RegionData);

// Gives the window the picture of element `index` of the picture holder's image array.
void ApplyPicture(System& system, int index, forms::Form& target);

}  // namespace wiblet
