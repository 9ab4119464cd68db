// The hidden window that holds the figure pictures: an image array with one element.
#pragma once

#include <array>

#include "forms/form.h"

namespace wiblet {

class PictureHolder : public forms::Form {
public:
    explicit PictureHolder(forms::Engine& engine) : Form(engine, forms::WindowSpec{"frm_RGN_Picture"}) {}

    // The picture of the image array's element; PictureId::None for an index that has none.
    [[nodiscard]] forms::PictureId picture(int index) const
    {
        return index >= 0 && index < static_cast<int>(pictures_.size()) ? pictures_[static_cast<std::size_t>(index)]
                                                                        : forms::PictureId::None;
    }

private:
    // One element, index 0, 270 x 735 twips at 0,0.
    std::array<forms::PictureId, 1> pictures_{forms::PictureId::Figure};
};

}  // namespace wiblet
