/* Resource ids shared by assets/wiblet.rc and the Win32 backend.
 *
 * Read by the resource compiler too, so it holds nothing but #define lines and C comments. The
 * icon has id 1, the lowest, because the shell shows an executable's first icon group. */
#ifndef WIBLET_WIN32_RESOURCES_H
#define WIBLET_WIN32_RESOURCES_H

#define IDI_WIBLET 1
#define IDB_FIGURE 101
/* The frame of every dialog: its controls are made at run time. */
#define IDD_DIALOG_FRAME 201

#endif
