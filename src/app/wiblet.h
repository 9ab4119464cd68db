// The program as a whole: what a backend's entry point runs.
#pragma once

namespace forms {
class Desktop;
}

namespace wiblet {

// Creates the figure window (its Load event runs the start-up sequence) and serves events until
// the process ends. The backend's main() builds its Desktop and calls this; it does not return
// on a real desktop.
int wibletMain(forms::Desktop& desktop);

}  // namespace wiblet
