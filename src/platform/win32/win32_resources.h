/* Resource ids shared by assets/wiblet.rc and the Win32 backend.
 *
 * Read by the resource compiler too, so it holds nothing but #define lines and C comments. The
 * icon has id 1, the lowest, because the shell shows an executable's first icon group. */
#ifndef WIBLET_WIN32_RESOURCES_H
#define WIBLET_WIN32_RESOURCES_H

#define IDI_WIBLET 1
#define IDB_FIGURE 101
#define IDD_ABOUT 201

/* Controls of the about box. */
#define IDC_ABOUT_TITLE 1001
#define IDC_ABOUT_VERSION 1002
#define IDC_ABOUT_NOTICE 1003
#define IDC_ABOUT_IMAGE 1004

#endif
