// The stream overlay's box and the pixels a translucent form paints, under the Linux program's
// names: the geometry itself is shared with the Windows program (forms/overlay_box.h).
#pragma once

#include "forms/overlay_box.h"

namespace wiblet::x11 {

using forms::grownBox;
using forms::kOverlayBoxSlack;
using forms::subtractRects;
using forms::translateRects;

}  // namespace wiblet::x11
