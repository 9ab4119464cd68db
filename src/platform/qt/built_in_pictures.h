// The pictures built into the Linux program, as ready pixels. They are decoded from
// assets/figure.bmp and assets/wiblet.ico when the program is built (picture_data_tool.cpp), so
// that showing them needs no image reader or plugin while the program runs.
#pragma once

#include <cstdint>
#include <span>

namespace wiblet::qt {

struct BuiltInPicture {
    int width = 0;
    int height = 0;
    bool premultipliedAlpha = false;        // QImage::Format_ARGB32_Premultiplied, else Format_RGB32
    std::span<const std::uint32_t> pixels;  // row after row, top row first, as QImage holds them
};

// The 18 x 49 statue, opaque.
extern const BuiltInPicture kFigurePicture;
// The 32 x 32 program icon, with its transparent pixels.
extern const BuiltInPicture kIconPicture;

}  // namespace wiblet::qt
