/* The floor of the stream benchmark: the least any program can do to show 150 falling 2 x 2 px droplets in a
 * shaped full-screen window. Bare Xlib + XShape, one override-redirect window with a light-grey background
 * pixel (the X server paints it; the program never draws), and every 50 ms one XShapeCombineRectangles of 150
 * squares, already sorted in y-x banded order. Nothing else: no toolkit, no event handling beyond draining
 * the queue, no window manager round trips.
 *
 * Limits: drops fall straight down in columns of their own (no arc), so the squares never overlap and sort
 * into valid bands; positions are on even pixels so two squares either share a band exactly or none of it.
 * Runs until killed.
 *
 * Usage: floor [count] (default 150, at most 4096)
 *        floor --tick: no window at all, only a wake-up every 50 ms that drains the X queue; the least a program
 *        with a 50 ms timer still ticking can spend once there is nothing to show.
 */
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/shape.h>

#include <errno.h>
#include <poll.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { MaxDrops = 4096, Side = 2, FrameMs = 50 };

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
    if (p->y != q->y) return p->y < q->y ? -1 : 1;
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
            if (nowMs() - next > 10 * FrameMs) next = nowMs() + FrameMs;
            continue;
        }
        struct pollfd p = {fd, POLLIN, 0};
        const int r = poll(&p, 1, (int)left);
        if (r < 0 && errno != EINTR) return 1;
        if (r > 0) {
            if (p.revents & (POLLHUP | POLLERR)) return 1;
            while (XPending(dpy)) {
                XEvent ev;
                XNextEvent(dpy, &ev);
            }
        }
    }
}

int main(int argc, char** argv)
{
    int count = 150;
    const int tickOnly = argc == 2 && strcmp(argv[1], "--tick") == 0;
    if (argc > 1 && !tickOnly) {
        char* end = NULL;
        long v = strtol(argv[1], &end, 10);
        if (end == argv[1] || *end != '\0' || v < 1 || v > MaxDrops) {
            fprintf(stderr, "usage: %s [count 1..%d | --tick]\n", argv[0], MaxDrops);
            return 2;
        }
        count = (int)v;
    }

    Display* dpy = XOpenDisplay(NULL);
    if (!dpy) {
        fprintf(stderr, "floor: cannot open display\n");
        return 1;
    }
    if (tickOnly) return tickForever(dpy);
    int shapeEvent = 0;
    int shapeError = 0;
    if (!XShapeQueryExtension(dpy, &shapeEvent, &shapeError)) {
        fprintf(stderr, "floor: no SHAPE extension\n");
        return 1;
    }
    const int screen = DefaultScreen(dpy);
    const int width = DisplayWidth(dpy, screen);
    const int height = DisplayHeight(dpy, screen);
    if (count > width / Side) count = width / Side;

    XColor grey = {0};
    grey.red = grey.green = grey.blue = 230 * 257;
    grey.flags = DoRed | DoGreen | DoBlue;
    XAllocColor(dpy, DefaultColormap(dpy, screen), &grey);

    XSetWindowAttributes attrs = {0};
    attrs.override_redirect = True;
    attrs.background_pixel = grey.pixel;
    attrs.event_mask = 0;
    Window win = XCreateWindow(dpy, RootWindow(dpy, screen), 0, 0, (unsigned)width, (unsigned)height, 0,
                               CopyFromParent, InputOutput, CopyFromParent,
                               CWOverrideRedirect | CWBackPixel | CWEventMask, &attrs);
    XStoreName(dpy, win, "floor");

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
            if (d->y > height - Side) respawn(d, height);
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
            if (left <= 0) break;
            struct pollfd p = {fd, POLLIN, 0};
            if (poll(&p, 1, (int)left) < 0 && errno != EINTR) return 1;
        }
        /* After a long stall (a stopped process), start afresh instead of catching up frame after frame. */
        if (nowMs() - next > 10 * FrameMs) next = nowMs();
    }
}
