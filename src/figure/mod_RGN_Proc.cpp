/*
 * Shapes a figure window from the region table held here and can raise it topmost. InitRegionData
 * has to run before ApplyRegion: a record still zero gives a byte count of 0, which builds no
 * region and ends in the fatal branch.
 */
#include "figure/mod_RGN_Proc.h"

#include <cstring>

#include "forms/api.h"
#include "forms/engine.h"
#include "forms/form.h"

namespace wiblet {

void mod_RGN_Proc::InitRegionData()
{
    FillRegionData(RegionData);
}

void mod_RGN_Proc::SizeFigure(int index, forms::Form& target)
{
    // At 15 twips a pixel this is 49 high and 18 wide, enough for record 0, whose bounds end at 17
    // across and 48 down.
    if (index == 0) {
        target.Height(735);
        target.Width(270);
    }
}

void mod_RGN_Proc::ApplyRegion(int index, forms::Form& target)
{
    const forms::api::XFORM identity{1.0F, 0.0F, 0.0F, 1.0F, 0.0F, 0.0F};
    const RegionRecord& record = RegionData.at(static_cast<std::size_t>(index));
    // The header and the counted rectangles, not the record's full room.
    const auto count = static_cast<std::uint32_t>(record.rdh.nRgnSize + record.rdh.dwSize);
    // Record 0 passes 544 + 32 = 576 bytes.
    const auto region = forms::api::ExtCreateRegion(&identity, count, &record);
    if (!region) {
        engine_.MsgBox("It failed in reading of region data.");
        // End must not return, because region is dereferenced below.
        engine_.End();
    }
    const forms::WindowId hwnd = target.hwnd();
    if (forms::api::SetWindowRgn(engine_.desktop(), hwnd, *region, true) == 0) {
        engine_.MsgBox("It failed in plastic surgery of a window.");
        engine_.End();
    }
}

std::int32_t mod_RGN_Proc::SetTopMost(forms::WindowId hwnd)
{
    using namespace forms::api;
    const int done =
        SetWindowPos(engine_.desktop(), hwnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_SHOWWINDOW | SWP_NOMOVE | SWP_NOSIZE);
    return done != 0 ? -1 : 0;
}

}  // namespace wiblet
