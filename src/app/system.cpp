#include "app/system.h"

#include "app/wiblet.h"

namespace wiblet {

System::System(forms::Desktop& desktop)
    : engine(desktop), clock(engine), rgnProc(engine), rgnPicture(engine), version(engine), form1(*this), snow(*this)
{
}

void System::StartUp()
{
    form1.Load();
    // The engine shows the start-up window once its Load event is over; start-up made it visible.
    form1.Show();
}

int wibletMain(forms::Desktop& desktop)
{
    System system(desktop);
    system.StartUp();
    desktop.runMessageLoop();
    return 0;
}

}  // namespace wiblet
