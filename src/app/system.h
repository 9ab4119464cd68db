// Every window and module of the program, made once per process (once per test on the sim).
#pragma once

#include "figure/Form1.h"
#include "figure/frm_RGN_Picture.h"
#include "figure/mod_RGN_Proc.h"
#include "forms/engine.h"
#include "menu/frm_Version.h"
#include "settings/modClock.h"
#include "stream/frmSNOW.h"

namespace forms {
class Desktop;
}

namespace wiblet {

struct System {
    explicit System(forms::Desktop& desktop);

    // Creates the start-up window: its Load event runs the start-up sequence.
    void StartUp();

    forms::Engine engine;
    modClock clock;
    mod_RGN_Proc rgnProc;
    frm_RGN_Picture rgnPicture;
    frm_Version version;
    Form1 form1;
    frmSNOW snow;
};

}  // namespace wiblet
