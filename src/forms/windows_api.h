// The one place where <windows.h> is included: the Win32 halves of the file layer and the Win32
// backend all take it from here, with the same switches.
//
// The build defines these for the backend too; the guards keep a file that is compiled on its own,
// or by another build system, on the same Unicode, lean, min/max-free API.
#pragma once

#ifndef UNICODE
#define UNICODE
#endif
#ifndef _UNICODE
#define _UNICODE
#endif
#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif

#include <windows.h>
