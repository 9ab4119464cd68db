// The region table, the shaping of the figure window, and SetTopMost.
#pragma once

#include <cstdint>

#include "figure/mod_RGN_Data.h"
#include "forms/desktop.h"

namespace forms {
class Engine;
class Form;
}  // namespace forms

namespace wiblet {

class mod_RGN_Proc {
public:
    explicit mod_RGN_Proc(forms::Engine& engine) : engine_(engine) {}

    void InitRegionData();
    // Index 0: Height 735, then Width 270 twips; any other index leaves the window as it is.
    void SizeFigure(int index, forms::Form& target);
    // Cuts the window to the region of record `index`; both failures are fatal.
    void ApplyRegion(int index, forms::Form& target);
    // Top of the always-on-top band and shown, place and size kept. True = -1, false = 0.
    std::int32_t SetTopMost(forms::WindowId hwnd);

    // Zero at start; record 0 filled by InitRegionData, record 1 never.
    RegionTable RegionData{};

private:
    forms::Engine& engine_;
};

}  // namespace wiblet
