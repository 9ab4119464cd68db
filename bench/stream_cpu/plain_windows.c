/* Ordinary windows for the stream benchmark to fall over: managed top-level windows of another client, as a
 * terminal's would be, so that every change of the overlay's shape uncovers pieces of windows that the server,
 * the window manager (their frames) and their client have to paint again.
 *
 * Each window has a white background pixel, a title, and rows of text that the client draws again on every
 * exposure, row by row, as a terminal does. They cascade over the middle of the screen, where the stream of a
 * figure in the middle falls. On a screen of device scale s their places and sizes are s times those of a
 * 1920 x 1080 screen (the text stays in the server's "fixed" font). Runs until killed or until a window is closed.
 *
 * Usage: plain_windows [count [scale]] (count default 3, at most 8; scale default 1, at most 4)
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

enum { MaxWindows = 8, Width = 640, Height = 400, Rows = 40 };

static const char* const text[] = {
    "total 48",
    "drwxr-xr-x  5 user user  4096 Jan  1 12:00 .",
    "drwxr-xr-x 23 user user  4096 Jan  1 12:00 ..",
    "-rw-r--r--  1 user user   220 Jan  1 12:00 .bash_logout",
    "-rw-r--r--  1 user user  3526 Jan  1 12:00 .bashrc",
    "drwxr-xr-x  3 user user  4096 Jan  1 12:00 .config",
    "-rw-r--r--  1 user user   807 Jan  1 12:00 .profile",
    "$ make",
    "cc -O2 -c main.c -o main.o",
    "cc -O2 -c util.c -o util.o",
    "cc -o program main.o util.o",
    "$ ./program --help",
    "usage: program [options] file...",
    "  -v    verbose",
    "  -q    quiet",
    "$ ",
};

int main(int argc, char** argv)
{
    int count = 3;
    int scale = 1;
    if (argc > 1) {
        char* end = NULL;
        const long v = strtol(argv[1], &end, 10);
        char* scaleEnd = NULL;
        const long s = argc > 2 ? strtol(argv[2], &scaleEnd, 10) : 1;
        if (argc > 3 || end == argv[1] || *end != '\0' || v < 1 || v > MaxWindows ||
            (argc > 2 && (scaleEnd == argv[2] || *scaleEnd != '\0' || s < 1 || s > 4))) {
            fprintf(stderr, "usage: %s [count 1..%d [scale 1..4]]\n", argv[0], MaxWindows);
            return 2;
        }
        count = (int)v;
        scale = (int)s;
    }
    Display* dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "plain_windows: cannot open display\n");
        return 1;
    }
    const int screen = DefaultScreen(dpy);
    XFontStruct* font = XLoadQueryFont(dpy, "fixed");
    const int ascent = font ? font->ascent : 11;
    const int rowHeight = font ? font->ascent + font->descent : 13;
    GC gc = XCreateGC(dpy, RootWindow(dpy, screen), 0, NULL);
    XSetForeground(dpy, gc, BlackPixel(dpy, screen));
    XSetBackground(dpy, gc, WhitePixel(dpy, screen));
    if (font)
        XSetFont(dpy, gc, font->fid);
    Atom deleteWindow = XInternAtom(dpy, "WM_DELETE_WINDOW", False);

    Window windows[MaxWindows];
    for (int i = 0; i < count; ++i) {
        XSetWindowAttributes attrs = {0};
        attrs.background_pixel = WhitePixel(dpy, screen);
        attrs.event_mask = ExposureMask | StructureNotifyMask;
        const int x = (400 + i * 160) * scale;
        const int y = (300 + i * 120) * scale;
        windows[i] = XCreateWindow(dpy, RootWindow(dpy, screen), x, y, Width * scale, Height * scale, 0, CopyFromParent,
                                   InputOutput,
                                   CopyFromParent, CWBackPixel | CWEventMask, &attrs);
        char title[32];
        snprintf(title, sizeof title, "plain %d", i + 1);
        XStoreName(dpy, windows[i], title);
        XSizeHints hints = {0};
        hints.flags = USPosition | USSize;
        hints.x = x;
        hints.y = y;
        hints.width = Width * scale;
        hints.height = Height * scale;
        XSetWMNormalHints(dpy, windows[i], &hints);
        XSetWMProtocols(dpy, windows[i], &deleteWindow, 1);
        XMapWindow(dpy, windows[i]);
    }
    XFlush(dpy);

    const int rows = (int)(sizeof text / sizeof text[0]);
    const int fd = ConnectionNumber(dpy);
    for (;;) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
            if (ev.type == ClientMessage && (Atom)ev.xclient.data.l[0] == deleteWindow)
                return 0;
            if (ev.type != Expose)
                continue;
            /* Every row that the exposed rectangle touches, drawn whole. */
            const int from = ev.xexpose.y / rowHeight;
            const int to = (ev.xexpose.y + ev.xexpose.height + rowHeight - 1) / rowHeight;
            for (int r = from; r < to && r < Rows; ++r) {
                const char* line = text[r % rows];
                XDrawImageString(dpy, ev.xexpose.window, gc, 2, r * rowHeight + ascent, line, (int)strlen(line));
            }
        }
        XFlush(dpy);
        struct pollfd p = {fd, POLLIN, 0};
        if (poll(&p, 1, -1) < 0 && errno != EINTR)
            return 1;
        if (p.revents & (POLLHUP | POLLERR))
            return 1;
    }
}
