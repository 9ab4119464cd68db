#include "menu/frm_Version.h"

#include "forms/engine.h"

namespace wiblet {

void frm_Version::ShowModal()
{
    if (visible_) {
        return;  // modal: a second show cannot come from the user while the box is up
    }
    try {
        engine_.desktop().runDialog(forms::DialogId::About, [this] { visible_ = true; });
    } catch (...) {
        visible_ = false;
        throw;
    }
    visible_ = false;
}

}  // namespace wiblet
