/* The floor of the stream benchmark: the least any program can do to show a stream of droplets in a shaped
 * full-screen window. Bare Xlib + XShape, one override-redirect window with a light-grey background pixel (the X
 * server paints it; the program never draws), one XShapeCombineRectangles per frame and nothing else: no toolkit,
 * no event handling beyond draining the queue, no window manager round trips.
 *
 * Replay (the like-for-like floor): the outlines of a recording made by wiblet_stream_recorder, the very
 * rectangles the program's overlay is cut to in each frame, already in y-x banded order. The frames fall every
 * tick (50 ms) from the start, on one phase; a frame that sets an outline sends it as one request (ShapeSet,
 * YXBanded) and flushes, a frame without one sends nothing. The window is mapped and raised with its first
 * outline, as the program shows its overlay. Once the recording is spent the window stays with its last outline
 * and the floor wakes only as the recording says the program does (its timers' last ticks, then at the idle
 * interval, or never). Beneath the stream stands the figure, as the program shows it before its stream starts: a
 * window of the recorded place and outline, of the dock type that the window manager keeps above ordinary
 * windows, with a background pixmap of its size (a server-painted picture, as the program's is). Windows under the
 * overlay are what the server works through whenever the overlay's outline changes, so a floor without the figure
 * (--no-figure) does less than the program must.
 *
 * Synthetic: `count` squares of 2 x 2 px falling straight down in columns of their own (no arc), all of them
 * shown in every frame; the squares never overlap and sort into valid bands, positions are on even pixels so two
 * squares either share a band exactly or none of it. Runs until killed.
 *
 * The replay shows the stream in one of four forms of overlay, as a program may under a compositing manager:
 * - shaped (the default): the full-screen window above, cut to the outline in every frame;
 * - --sized: the same shaped window, but only as large as the stream needs: the bounding box of the first squares,
 *   grown (moved and resized) when a square leaves it to Slack pixels beyond it on that side, clipped to the
 *   screen; the outline is sent in the window's own coordinates;
 * - --argb: a full-screen window of a 32-bit visual with alpha, whose bounding shape stays whole and whose input
 *   shape is empty (every click passes), painted by the floor: in each frame the pixels that the new outline
 *   covers and the old did not (opaque light grey), then those it no longer covers (transparent), one fill request
 *   for each rectangle: the X server reports the damage of a fill request as the bounding box of all its
 *   rectangles, which a compositing manager would redraw whole;
 * - --argb --sized: that window only as large as the stream needs, grown as the sized one is; its bit gravity is
 *   static, so the squares painted stay where they are on the screen when it grows.
 * Without a compositing manager an ARGB window shows its transparent pixels as black: those forms are for
 * composited screens only.
 *
 * Blink: a 4 x 4 override-redirect window that changes its colour every 50 ms: the least any change at 20 Hz
 * costs a compositor (the yardstick of the composited runs).
 *
 * Usage: floor [count]       synthetic (default 150, at most 4096)
 *        floor --replay FILE [--input-too] [--no-figure] [--argb] [--sized]
 *                            replay; --input-too also sets the input shape to the same rectangles in each frame
 *                            (a second request per frame; shaped forms only); --no-figure leaves the figure out
 *        floor --tick:       no window at all, only a wake-up every 50 ms that drains the X queue; the least a
 *                            program with a 50 ms timer still ticking can spend once there is nothing to show.
 *        floor --blink:      the 4 x 4 window changing colour at 20 Hz, until killed.
 */
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { MaxDrops = 4096, Side = 2, FrameMs = 50, Slack = 64 };

typedef struct {
    int x;     /* even pixel column, distinct per drop */
    double y;  /* top edge in pixels */
    double vy; /* pixels per frame, grows as it falls */
} Drop;

static Drop drops[MaxDrops];
static XRectangle rects[MaxDrops];

static long long nowMs(void)
{
    struct timespec t;
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (long long)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

static int byBand(const void* a, const void* b)
{
    const XRectangle* p = a;
    const XRectangle* q = b;
    if (p->y != q->y)
        return p->y < q->y ? -1 : 1;
    return p->x < q->x ? -1 : (p->x > q->x);
}

static void respawn(Drop* d, int height)
{
    d->y = (double)(rand() % (height / 2));
    d->vy = 1.0 + (rand() % 100) / 50.0;
}

static int tickForever(Display* dpy)
{
    /* Reads the connection only when the server has sent something, so a quiet tick is one poll and no more. */
    const int fd = ConnectionNumber(dpy);
    XFlush(dpy);
    long long next = nowMs() + FrameMs;
    for (;;) {
        const long long left = next - nowMs();
        if (left <= 0) {
            next += FrameMs;
            if (nowMs() - next > 10 * FrameMs)
                next = nowMs() + FrameMs;
            continue;
        }
        struct pollfd p = {fd, POLLIN, 0};
        const int r = poll(&p, 1, (int)left);
        if (r < 0 && errno != EINTR)
            return 1;
        if (r > 0) {
            if (p.revents & (POLLHUP | POLLERR))
                return 1;
            while (XPending(dpy)) {
                XEvent ev;
                XNextEvent(dpy, &ev);
            }
        }
    }
}

/* The overlay: full screen, override-redirect, light grey painted by the server; unmapped until it has an outline,
 * so that it is never a full-screen rectangle. */
static Window makeOverlay(Display* dpy, int screen, int width, int height)
{
    XColor grey = {0};
    grey.red = grey.green = grey.blue = 230 * 257;
    grey.flags = DoRed | DoGreen | DoBlue;
    XAllocColor(dpy, DefaultColormap(dpy, screen), &grey);

    XSetWindowAttributes attrs = {0};
    attrs.override_redirect = True;
    attrs.background_pixel = grey.pixel;
    attrs.event_mask = 0;
    Window win = XCreateWindow(dpy, RootWindow(dpy, screen), 0, 0, (unsigned)width, (unsigned)height, 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWOverrideRedirect | CWBackPixel | CWEventMask, &attrs);
    XStoreName(dpy, win, "floor");
    return win;
}

/* ------------------------------------------------------------------------------------------------------- replay */

typedef struct {
    int screenWidth;
    int screenHeight;
    int tickMs;
    long frames;
    long* first;       /* per frame: index of its first rectangle in rects; first[frames] ends the last */
    XRectangle* rects; /* every frame's outline, one after the other */
    long wakeCount;
    long long* wakes; /* last wake-ups after the last frame, in ms from the start */
    int idleMs;       /* then a wake-up at this interval; 0: none */
    XRectangle figure;            /* the figure window on the screen; width 0: none recorded */
    long figureRects;             /* its outline, in window pixels */
    XRectangle figureOutline[64];
} Recording;

static int fail(const char* what, const char* file)
{
    fprintf(stderr, "floor: %s: %s\n", file, what);
    return 0;
}

static int headerLong(FILE* f, const char* key, long* value)
{
    char name[32];
    return fscanf(f, "%31s %ld", name, value) == 2 && strcmp(name, key) == 0;
}

/* n rectangles as "x y width height" each, into out. */
static int readRects(FILE* f, long n, XRectangle* out)
{
    int ok = 1;
    for (long i = 0; ok && i < n; ++i) {
        long x = 0;
        long y = 0;
        long w = 0;
        long h = 0;
        ok = fscanf(f, "%ld %ld %ld %ld", &x, &y, &w, &h) == 4 && x >= -32768 && x <= 32767 && y >= -32768 &&
             y <= 32767 && w >= 1 && w <= 65535 && h >= 1 && h <= 65535;
        out[i] = (XRectangle){(short)x, (short)y, (unsigned short)w, (unsigned short)h};
    }
    return ok;
}

static int loadRecording(const char* file, Recording* rec)
{
    FILE* f = fopen(file, "r");
    if (!f)
        return fail(strerror(errno), file);
    char magic[64];
    long version = 0;
    long count = 0;
    unsigned long long seed = 0;
    long width = 0;
    long height = 0;
    long floorLine = 0;
    long tick = 0;
    long outlines = 0;
    long total = 0;
    int ok = fscanf(f, "%63s %ld", magic, &version) == 2 && strcmp(magic, "wiblet-stream-outlines") == 0 &&
             (version == 1 || version == 2);
    ok = ok && headerLong(f, "count", &count);
    ok = ok && fscanf(f, "%63s %llu", magic, &seed) == 2 && strcmp(magic, "seed") == 0;
    ok = ok && fscanf(f, "%63s %ld %ld", magic, &width, &height) == 3 && strcmp(magic, "screen") == 0;
    if (ok && version >= 2) {
        long x = 0;
        long y = 0;
        long w = 0;
        long h = 0;
        ok = fscanf(f, "%63s %ld %ld %ld %ld %ld", magic, &x, &y, &w, &h, &rec->figureRects) == 6 &&
             strcmp(magic, "figure") == 0 && w >= 1 && w <= 4096 && h >= 1 && h <= 4096 && x >= -32768 &&
             x <= 32767 && y >= -32768 && y <= 32767 && rec->figureRects >= 0 && rec->figureRects <= 64;
        ok = ok && readRects(f, rec->figureRects, rec->figureOutline);
        rec->figure = (XRectangle){(short)x, (short)y, (unsigned short)(ok ? w : 0), (unsigned short)(ok ? h : 0)};
    }
    ok = ok && headerLong(f, "floor", &floorLine) && headerLong(f, "tick", &tick) &&
         headerLong(f, "frames", &rec->frames) && headerLong(f, "outlines", &outlines) &&
         headerLong(f, "rects", &total) && headerLong(f, "wakes", &rec->wakeCount);
    if (!ok || tick < 1 || rec->frames < 0 || total < 0 || rec->wakeCount < 0 || width < 1 || height < 1) {
        fclose(f);
        return fail("not a recording of the stream's outlines", file);
    }
    rec->screenWidth = (int)width;
    rec->screenHeight = (int)height;
    rec->tickMs = (int)tick;
    rec->first = malloc(sizeof rec->first[0] * (size_t)(rec->frames + 1));
    rec->rects = malloc(sizeof rec->rects[0] * (size_t)(total > 0 ? total : 1));
    rec->wakes = malloc(sizeof rec->wakes[0] * (size_t)(rec->wakeCount > 0 ? rec->wakeCount : 1));
    if (!rec->first || !rec->rects || !rec->wakes) {
        fclose(f);
        return fail("out of memory", file);
    }
    for (long i = 0; ok && i < rec->wakeCount; ++i)
        ok = fscanf(f, "%lld", &rec->wakes[i]) == 1;
    long idle = 0;
    ok = ok && headerLong(f, "idle", &idle) && idle >= 0;
    rec->idleMs = (int)idle;
    long at = 0;
    for (long frame = 0; ok && frame < rec->frames; ++frame) {
        long n = 0;
        rec->first[frame] = at;
        ok = fscanf(f, "%ld", &n) == 1 && n >= 0 && at + n <= total && readRects(f, n, rec->rects + at);
        at += ok ? n : 0;
    }
    rec->first[rec->frames] = at;
    fclose(f);
    if (!ok || at != total)
        return fail("a frame does not read as a recorded outline", file);
    return 1;
}

/* Waits until the moment `until` (ms, monotonic), reading the connection whenever the server sends something;
 * until < 0: for ever. 0 when the connection broke. */
static int waitUntil(Display* dpy, long long until)
{
    const int fd = ConnectionNumber(dpy);
    for (;;) {
        while (XPending(dpy)) {
            XEvent ev;
            XNextEvent(dpy, &ev);
        }
        int timeout = -1;
        if (until >= 0) {
            const long long left = until - nowMs();
            if (left <= 0)
                return 1;
            timeout = (int)left;
        }
        struct pollfd p = {fd, POLLIN, 0};
        const int r = poll(&p, 1, timeout);
        if (r < 0 && errno != EINTR)
            return 0;
        if (r > 0 && (p.revents & (POLLHUP | POLLERR)))
            return 0;
    }
}

/* The figure as the program shows it: a dock window at its place, cut to its outline, with a background pixmap. */
static void showFigure(Display* dpy, int screen, const Recording* rec)
{
    const XRectangle at = rec->figure;
    XSetWindowAttributes attrs = {0};
    attrs.event_mask = StructureNotifyMask;
    Window win = XCreateWindow(dpy, RootWindow(dpy, screen), at.x, at.y, at.width, at.height, 0, CopyFromParent,
                               InputOutput, CopyFromParent, CWEventMask, &attrs);
    XStoreName(dpy, win, "floor figure");
    const Atom type = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE", False);
    const Atom dock = XInternAtom(dpy, "_NET_WM_WINDOW_TYPE_DOCK", False);
    XChangeProperty(dpy, win, type, XA_ATOM, 32, PropModeReplace, (const unsigned char*)&dock, 1);
    XSizeHints hints = {0};
    hints.flags = USPosition | PPosition;
    hints.x = at.x;
    hints.y = at.y;
    XSetWMNormalHints(dpy, win, &hints);
    const Pixmap picture = XCreatePixmap(dpy, win, at.width, at.height, (unsigned)DefaultDepth(dpy, screen));
    GC gc = XCreateGC(dpy, picture, 0, NULL);
    XSetForeground(dpy, gc, BlackPixel(dpy, screen));
    XFillRectangle(dpy, picture, gc, 0, 0, at.width, at.height);
    XFreeGC(dpy, gc);
    XSetWindowBackgroundPixmap(dpy, win, picture);
    XShapeCombineRectangles(dpy, win, ShapeBounding, 0, 0, (XRectangle*)rec->figureOutline, (int)rec->figureRects,
                            ShapeSet, Unsorted);
    XMapWindow(dpy, win);
    XFlush(dpy);
}


/* -------------------------------------------------------------------------------------------- overlay forms */

typedef struct {
    XRectangle* at;
    long count;
    long room;
} Rects;

static void push(Rects* v, int x, int y, int width, int height)
{
    if (width <= 0 || height <= 0)
        return;
    if (v->count == v->room) {
        v->room = v->room ? v->room * 2 : 256;
        v->at = realloc(v->at, sizeof v->at[0] * (size_t)v->room);
        if (!v->at) {
            fprintf(stderr, "floor: out of memory\n");
            exit(1);
        }
    }
    v->at[v->count++] = (XRectangle){(short)x, (short)y, (unsigned short)width, (unsigned short)height};
}

/* out = the pixels of a that no rectangle of b covers; b is y-x banded (an outline), so the rectangles that can
 * meet one of a lie in one run of it. */
static void subtract(const XRectangle* a, long na, const XRectangle* b, long nb, Rects* out)
{
    static Rects pieces;
    static Rects next;
    out->count = 0;
    for (long i = 0; i < na; ++i) {
        pieces.count = 0;
        push(&pieces, a[i].x, a[i].y, a[i].width, a[i].height);
        const int al = a[i].x, at = a[i].y, ar = a[i].x + a[i].width, ab = a[i].y + a[i].height;
        long low = 0;
        long high = nb;
        while (low < high) {
            const long mid = (low + high) / 2;
            if (b[mid].y + b[mid].height <= at)
                low = mid + 1;
            else
                high = mid;
        }
        for (long j = low; j < nb && pieces.count > 0 && b[j].y < ab; ++j) {
            const int bl = b[j].x, bt = b[j].y, br = b[j].x + b[j].width, bb = b[j].y + b[j].height;
            /* Most pairs of an outline's squares lie apart: only those that meet a[i] cut it. */
            if (br <= al || bl >= ar || bb <= at || bt >= ab)
                continue;
            next.count = 0;
            for (long k = 0; k < pieces.count; ++k) {
                const XRectangle p = pieces.at[k];
                const int pl = p.x, pt = p.y, pr = p.x + p.width, pb = p.y + p.height;
                if (br <= pl || bl >= pr || bb <= pt || bt >= pb) {
                    push(&next, pl, pt, p.width, p.height);
                    continue;
                }
                const int top = bt > pt ? bt : pt;
                const int bottom = bb < pb ? bb : pb;
                push(&next, pl, pt, pr - pl, top - pt);
                push(&next, pl, bottom, pr - pl, pb - bottom);
                push(&next, pl, top, bl - pl, bottom - top);
                push(&next, br, top, pr - br, bottom - top);
            }
            const Rects swap = pieces;
            pieces = next;
            next = swap;
        }
        for (long k = 0; k < pieces.count; ++k)
            push(out, pieces.at[k].x, pieces.at[k].y, pieces.at[k].width, pieces.at[k].height);
    }
}

typedef struct {
    int argb;
    int sized;
    int inputToo;
    int screen;
    int screenWidth;
    int screenHeight;
    Window win; /* 0 until the first outline */
    XRectangle box; /* the window on the screen */
    GC paint;       /* ARGB: opaque light grey */
    GC clear;       /* ARGB: transparent */
    Rects shown;    /* ARGB: the squares painted now, screen coordinates */
    Rects scratch;
} Overlay;

static Window makeArgbWindow(Display* dpy, Overlay* o, XRectangle at)
{
    XVisualInfo info;
    if (!XMatchVisualInfo(dpy, o->screen, 32, TrueColor, &info)) {
        fprintf(stderr, "floor: no 32-bit TrueColor visual\n");
        exit(1);
    }
    XSetWindowAttributes attrs = {0};
    attrs.override_redirect = True;
    attrs.background_pixel = 0;
    attrs.border_pixel = 0;
    attrs.bit_gravity = StaticGravity;
    attrs.colormap = XCreateColormap(dpy, RootWindow(dpy, o->screen), info.visual, AllocNone);
    Window win = XCreateWindow(dpy, RootWindow(dpy, o->screen), at.x, at.y, at.width, at.height, 0, 32, InputOutput,
                               info.visual,
                               CWOverrideRedirect | CWBackPixel | CWBorderPixel | CWBitGravity | CWColormap, &attrs);
    XShapeCombineRectangles(dpy, win, ShapeInput, 0, 0, NULL, 0, ShapeSet, YXBanded);
    XGCValues values = {0};
    values.foreground = 0xFFE6E6E6UL;
    o->paint = XCreateGC(dpy, win, GCForeground, &values);
    values.foreground = 0;
    o->clear = XCreateGC(dpy, win, GCForeground, &values);
    XStoreName(dpy, win, "floor");
    return win;
}

/* The box a window of the sized forms needs for these squares: the box it has, grown to Slack pixels beyond every
 * square that leaves it; the same box when none leaves it; the squares' bounds when there is none yet. On the
 * screen. */
static XRectangle boxFor(const Overlay* o, const XRectangle* rects, long n)
{
    int reachLeft = 1 << 30, reachTop = 1 << 30, reachRight = -(1 << 30), reachBottom = -(1 << 30);
    for (long i = 0; i < n; ++i) {
        const int l = rects[i].x > 0 ? rects[i].x : 0, t = rects[i].y > 0 ? rects[i].y : 0;
        const int r = rects[i].x + rects[i].width < o->screenWidth ? rects[i].x + rects[i].width : o->screenWidth;
        const int b = rects[i].y + rects[i].height < o->screenHeight ? rects[i].y + rects[i].height : o->screenHeight;
        if (r <= l || b <= t)
            continue;
        reachLeft = l < reachLeft ? l : reachLeft;
        reachTop = t < reachTop ? t : reachTop;
        reachRight = r > reachRight ? r : reachRight;
        reachBottom = b > reachBottom ? b : reachBottom;
    }
    if (reachRight <= reachLeft)
        return o->win ? o->box : (XRectangle){0, 0, 1, 1};
    if (!o->win)
        return (XRectangle){(short)reachLeft, (short)reachTop, (unsigned short)(reachRight - reachLeft),
                            (unsigned short)(reachBottom - reachTop)};
    int left = o->box.x, top = o->box.y, right = o->box.x + o->box.width, bottom = o->box.y + o->box.height;
    left = reachLeft < left ? reachLeft - Slack : left;
    top = reachTop < top ? reachTop - Slack : top;
    right = reachRight > right ? reachRight + Slack : right;
    bottom = reachBottom > bottom ? reachBottom + Slack : bottom;
    left = left < 0 ? 0 : left;
    top = top < 0 ? 0 : top;
    right = right > o->screenWidth ? o->screenWidth : right;
    bottom = bottom > o->screenHeight ? o->screenHeight : bottom;
    return (XRectangle){(short)left, (short)top, (unsigned short)(right - left), (unsigned short)(bottom - top)};
}

/* Fills the rectangles (screen coordinates) in the window, whose place is o->box. */
static void fill(Display* dpy, const Overlay* o, GC gc, Rects* v)
{
    if (v->count == 0)
        return;
    for (long i = 0; i < v->count; ++i) {
        v->at[i].x = (short)(v->at[i].x - o->box.x);
        v->at[i].y = (short)(v->at[i].y - o->box.y);
    }
    /* NOTE: XFillRectangle would not do: Xlib joins consecutive ones of one window and GC into one request. */
    for (long i = 0; i < v->count; ++i)
        XFillRectangles(dpy, o->win, gc, &v->at[i], 1);
}

/* Shows one frame's outline (screen coordinates, y-x banded); maps the window with its first. */
static void showOutline(Display* dpy, Overlay* o, const XRectangle* rects, long n)
{
    const XRectangle full = {0, 0, (unsigned short)o->screenWidth, (unsigned short)o->screenHeight};
    const XRectangle box = o->sized ? boxFor(o, rects, n) : full;
    const int first = !o->win;
    if (first) {
        o->box = box;
        o->win = o->argb ? makeArgbWindow(dpy, o, box) : makeOverlay(dpy, o->screen, box.width, box.height);
        if (!o->argb && (box.x != 0 || box.y != 0))
            XMoveWindow(dpy, o->win, box.x, box.y);
    } else if (box.x != o->box.x || box.y != o->box.y || box.width != o->box.width || box.height != o->box.height) {
        o->box = box;
        XMoveResizeWindow(dpy, o->win, box.x, box.y, box.width, box.height);
    }
    if (o->argb) {
        if (first)
            XMapRaised(dpy, o->win);
        /* Only what changed: the squares' new pixels, then the old ones they left. */
        subtract(rects, n, o->shown.at, o->shown.count, &o->scratch);
        fill(dpy, o, o->paint, &o->scratch);
        subtract(o->shown.at, o->shown.count, rects, n, &o->scratch);
        fill(dpy, o, o->clear, &o->scratch);
        o->shown.count = 0;
        for (long i = 0; i < n; ++i)
            push(&o->shown, rects[i].x, rects[i].y, rects[i].width, rects[i].height);
    } else {
        /* A move keeps the y-x banded order. */
        static Rects moved;
        moved.count = 0;
        for (long i = 0; i < n; ++i)
            push(&moved, rects[i].x - o->box.x, rects[i].y - o->box.y, rects[i].width, rects[i].height);
        XShapeCombineRectangles(dpy, o->win, ShapeBounding, 0, 0, moved.at, (int)moved.count, ShapeSet, YXBanded);
        if (o->inputToo)
            XShapeCombineRectangles(dpy, o->win, ShapeInput, 0, 0, moved.at, (int)moved.count, ShapeSet, YXBanded);
        if (first)
            XMapRaised(dpy, o->win);
    }
    XFlush(dpy);
}

/* A 4 x 4 window changing colour every 50 ms, for ever. */
static int blink(Display* dpy)
{
    const int screen = DefaultScreen(dpy);
    XSetWindowAttributes attrs = {0};
    attrs.override_redirect = True;
    attrs.background_pixel = WhitePixel(dpy, screen);
    Window win = XCreateWindow(dpy, RootWindow(dpy, screen), DisplayWidth(dpy, screen) / 2 - 200,
                               DisplayHeight(dpy, screen) / 2 + 100, 4, 4, 0, CopyFromParent, InputOutput,
                               CopyFromParent, CWOverrideRedirect | CWBackPixel, &attrs);
    XStoreName(dpy, win, "floor blink");
    XMapRaised(dpy, win);
    XFlush(dpy);
    long long next = nowMs();
    for (unsigned long frame = 0;; ++frame) {
        next += FrameMs;
        if (!waitUntil(dpy, next))
            return 1;
        if (nowMs() - next > 10 * FrameMs)
            next = nowMs();
        XSetWindowBackground(dpy, win, frame % 2 ? WhitePixel(dpy, screen) : BlackPixel(dpy, screen));
        XClearWindow(dpy, win);
        XFlush(dpy);
    }
}

static int replay(Display* dpy, const Recording* rec, Overlay* overlay, int withFigure)
{
    const int screen = DefaultScreen(dpy);
    if (withFigure && rec->figure.width > 0)
        showFigure(dpy, screen, rec);
    overlay->screen = screen;
    overlay->screenWidth = DisplayWidth(dpy, screen);
    overlay->screenHeight = DisplayHeight(dpy, screen);
    XFlush(dpy);
    if (DisplayWidth(dpy, screen) != rec->screenWidth || DisplayHeight(dpy, screen) != rec->screenHeight) {
        fprintf(stderr, "floor: the recording is of a %d x %d screen, this one is %d x %d\n", rec->screenWidth,
                rec->screenHeight, DisplayWidth(dpy, screen), DisplayHeight(dpy, screen));
    }

    /* Frame k (from 1) falls k ticks after the start, as the program's frame timer ticks after its stream began. */
    long long start = nowMs();
    for (long frame = 0; frame < rec->frames; ++frame) {
        const long long due = start + (long long)(frame + 1) * rec->tickMs;
        if (!waitUntil(dpy, due))
            return 1;
        /* After a long stall (a stopped process), go on from now instead of catching up frame after frame. */
        if (nowMs() - due > 10LL * rec->tickMs)
            start = nowMs() - (long long)(frame + 1) * rec->tickMs;
        const long n = rec->first[frame + 1] - rec->first[frame];
        if (n == 0)
            continue;
        showOutline(dpy, overlay, rec->rects + rec->first[frame], n);
    }
    for (long i = 0; i < rec->wakeCount; ++i) {
        if (!waitUntil(dpy, start + rec->wakes[i]))
            return 1;
    }
    for (long long next = nowMs() + rec->idleMs;; next += rec->idleMs) {
        if (!waitUntil(dpy, rec->idleMs > 0 ? next : -1))
            return 1;
    }
}

int main(int argc, char** argv)
{
    int count = 150;
    const int tickOnly = argc == 2 && strcmp(argv[1], "--tick") == 0;
    const int blinkOnly = argc == 2 && strcmp(argv[1], "--blink") == 0;
    const int replayMode = argc >= 3 && strcmp(argv[1], "--replay") == 0;
    Overlay overlay = {0};
    int withFigure = 1;
    int replayOptionsOk = replayMode;
    for (int i = 3; replayMode && i < argc; ++i) {
        if (strcmp(argv[i], "--input-too") == 0)
            overlay.inputToo = 1;
        else if (strcmp(argv[i], "--no-figure") == 0)
            withFigure = 0;
        else if (strcmp(argv[i], "--argb") == 0)
            overlay.argb = 1;
        else if (strcmp(argv[i], "--sized") == 0)
            overlay.sized = 1;
        else
            replayOptionsOk = 0;
    }
    if (overlay.argb && overlay.inputToo)
        replayOptionsOk = 0;
    if (argc > 1 && !tickOnly && !blinkOnly && !replayOptionsOk) {
        char* end = NULL;
        long v = argc == 2 ? strtol(argv[1], &end, 10) : 0;
        if (argc > 2 || end == argv[1] || *end != '\0' || v < 1 || v > MaxDrops) {
            fprintf(stderr,
                    "usage: %s [count 1..%d | --replay FILE [--input-too | --argb] [--sized] [--no-figure] | --tick | "
                    "--blink]\n",
                    argv[0], MaxDrops);
            return 2;
        }
        count = (int)v;
    }
    Recording rec = {0};
    if (replayMode && !loadRecording(argv[2], &rec))
        return 1;

    Display* dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "floor: cannot open display\n");
        return 1;
    }
    if (tickOnly)
        return tickForever(dpy);
    if (blinkOnly)
        return blink(dpy);
    int shapeEvent = 0;
    int shapeError = 0;
    if (!XShapeQueryExtension(dpy, &shapeEvent, &shapeError)) {
        fprintf(stderr, "floor: no SHAPE extension\n");
        return 1;
    }
    if (replayMode)
        return replay(dpy, &rec, &overlay, withFigure);
    const int screen = DefaultScreen(dpy);
    const int width = DisplayWidth(dpy, screen);
    const int height = DisplayHeight(dpy, screen);
    if (count > width / Side)
        count = width / Side;

    const Window win = makeOverlay(dpy, screen, width, height);

    /* Distinct even columns spread over the screen, so no two squares ever overlap. */
    srand(1);
    const int stride = (width / count) & ~1;
    for (int i = 0; i < count; ++i) {
        drops[i].x = i * (stride > Side ? stride : Side);
        respawn(&drops[i], height);
    }

    int mapped = 0;
    long long next = nowMs();
    const int fd = ConnectionNumber(dpy);
    for (;;) {
        for (int i = 0; i < count; ++i) {
            Drop* d = &drops[i];
            d->y += d->vy;
            d->vy += 0.25;
            if (d->y > height - Side)
                respawn(d, height);
            rects[i].x = (short)d->x;
            rects[i].y = (short)((int)d->y & ~1);
            rects[i].width = Side;
            rects[i].height = Side;
        }
        qsort(rects, (size_t)count, sizeof rects[0], byBand);
        XShapeCombineRectangles(dpy, win, ShapeBounding, 0, 0, rects, count, ShapeSet, YXBanded);
        if (!mapped) {
            /* Mapped only once it has an outline, so it is never a full-screen rectangle. */
            XMapRaised(dpy, win);
            mapped = 1;
        }
        XFlush(dpy);

        next += FrameMs;
        for (;;) {
            while (XPending(dpy)) {
                XEvent ev;
                XNextEvent(dpy, &ev);
            }
            const long long left = next - nowMs();
            if (left <= 0)
                break;
            struct pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, (int)left) < 0 && errno != EINTR)
                return 1;
        }
        /* After a long stall (a stopped process), start afresh instead of catching up frame after frame. */
        if (nowMs() - next > 10 * FrameMs)
            next = nowMs();
    }
}
