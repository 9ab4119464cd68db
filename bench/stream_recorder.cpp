// Records the overlay's outlines of one stream on the simulated desktop, frame by frame, so that the
// floor program of the stream CPU benchmark (stream_cpu/floor.c --replay) can send the very same
// shapes to an X server at the same pace as the program would.
//
// The stream is made as the program makes it on a 1920 x 1080 screen with no settings file (the
// figure in the middle of the screen) and the command line's count in force, with a fixed seed.
// Every 50 ms tick from the stream's start until the last droplet has passed the floor is one frame.
// On a screen of device scale s (--scale) the screen is 1920 s x 1080 s device pixels, and the file
// holds what the X server is given there: every place and rectangle in device pixels.
//
// The file is text, one item per line:
//   wiblet-stream-outlines 2
//   count <droplets>           the stream's size
//   seed <n>                   the random source's seed
//   screen <width> <height>    the screen (and the overlay window) in device pixels
//   figure <left> <top> <width> <height> <n> x y width height ...
//                              the figure window on the screen, and its outline: n rectangles in
//                              window pixels
//   floor <pixels>             the floor line: the work area's height
//   tick <ms>                  the frame interval
//   frames <n>                 frames from the stream's start to the frame that spends it
//   outlines <n>               frames among them that set a new outline
//   rects <n>                  rectangles in all those outlines
//   wakes <n> <ms> ...         the program's last wake-ups after the last frame (its timers' last
//                              ticks, which find nothing to do), in ms from the stream's start
//   idle <ms>                  after those, the interval at which the program still wakes (0: it
//                              does not wake at all)
//   then one line per frame, frame 1 (at one tick after the start) first:
//   <n> x y width height ...   the outline set in that frame, n rectangles in y-x banded order in
//                              window pixels; a line "0" is a frame that sets no outline (none was
//                              made, or it equals the one the window has).
//
// Usage: wiblet_stream_recorder COUNT FILE [--seed N] [--floor PIXELS] [--scale S]
//   --floor: the work area's height of the screen the program is measured on, in device pixels
//   (default 1080 s: a screen without a panel, as the benchmark's own X servers have it).
//   --scale: the screen's device scale (default 1).
#include <algorithm>
#include <charconv>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include "app/wiblet.h"
#include "forms/numbers.h"
#include "platform/sim/sim_desktop.h"

namespace {

constexpr int kTickMs = 50;
// How long the recorder watches the program after its stream is spent, for the idle interval.
constexpr int kIdleWatchMs = 10'000;

struct Options {
    std::int32_t count = 0;
    std::string file;
    std::uint64_t seed = 1;
    int floorPixels = 0;  // 0: the screen's height
    int scale = 1;
};

template <typename T> bool parse(std::string_view text, T& value)
{
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    return ec == std::errc() && ptr == end;
}

bool parseOptions(int argc, char** argv, Options& options)
{
    std::vector<std::string_view> positional;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg = argv[i];
        if (arg == "--seed" && i + 1 < argc) {
            if (!parse(argv[++i], options.seed)) {
                return false;
            }
        } else if (arg == "--floor" && i + 1 < argc) {
            if (!parse(argv[++i], options.floorPixels) || options.floorPixels < 1) {
                return false;
            }
        } else if (arg == "--scale" && i + 1 < argc) {
            if (!parse(argv[++i], options.scale) || options.scale < 1 || options.scale > 8) {
                return false;
            }
        } else if (arg.starts_with("--")) {
            return false;
        } else {
            positional.push_back(arg);
        }
    }
    if (positional.size() != 2 || !parse(positional[0], options.count) || options.count < 1) {
        return false;
    }
    options.file = positional[1];
    return true;
}

struct Recording {
    std::vector<std::vector<wiblet::forms::Rect>> frames;  // empty: no outline set in that frame
    std::vector<std::int64_t> lastWakes;                   // ms from the start, after the last frame
    int idleMs = 0;
    wiblet::forms::Size screen;
    wiblet::forms::Rect figure;
    std::vector<wiblet::forms::Rect> figureOutline;
};

Recording record(const Options& options)
{
    wiblet::sim::Config config;
    config.commandLine = std::to_string(options.count);
    config.executableFolder = "/nonexistent-wiblet-recorder";
    config.deviceScale = options.scale;
    wiblet::forms::Monitor& monitor = config.metrics.monitors.front();
    monitor.bounds = {0, 0, 1920 * options.scale, 1080 * options.scale};
    monitor.workArea = monitor.bounds;
    monitor.workArea.bottom = options.floorPixels > 0 ? options.floorPixels : monitor.bounds.bottom;
    wiblet::sim::SimDesktop desktop(config);
    wiblet::Wiblet system(desktop);
    system.startUp();
    // Without a settings file the menu's amount (40) is in force; the recording wants the command
    // line's count, so the stream is made again with it, from a fixed seed.
    system.counts.setAmount(wiblet::forms::toInt32(wiblet::forms::numberOf(config.commandLine)).value_or(0));
    system.engine.seed(options.seed);
    system.overlay.restartStream();

    const wiblet::forms::WindowId overlay = system.overlay.ensureWindow();
    const wiblet::sim::Window& window = desktop.window(overlay);
    Recording out;
    const wiblet::forms::Rect& screen = config.metrics.monitors.front().bounds;
    out.screen = wiblet::forms::Size{screen.right - screen.left, screen.bottom - screen.top};
    const wiblet::sim::Window& figure = desktop.window(system.figure.ensureWindow());
    out.figure = figure.rect;
    if (!figure.deviceOutlines.empty()) {
        out.figureOutline = figure.deviceOutlines.back().rects();
    }
    const std::int64_t start = desktop.now();
    std::size_t seen = window.deviceOutlines.size();
    while (system.counts.falling() > 0) {
        desktop.advance(kTickMs);
        const std::size_t now = window.deviceOutlines.size();
        if (now > seen + 1) {
            throw std::runtime_error("more than one outline in a frame");
        }
        out.frames.emplace_back();
        if (now > seen) {
            out.frames.back() = window.deviceOutlines.back().rects();
        }
        seen = now;
    }

    // What still wakes the program once nothing is left to show, a millisecond at a time: the last
    // ticks of its timers, which find nothing to do and stop, and then any that keep going.
    std::vector<std::int64_t> wakes;
    std::int64_t ticks = desktop.ticks();
    for (int ms = 0; ms < kIdleWatchMs; ++ms) {
        desktop.advance(1);
        if (desktop.ticks() != ticks) {
            wakes.push_back(desktop.now() - start);
            ticks = desktop.ticks();
        }
    }
    const std::int64_t settled = start + static_cast<std::int64_t>(out.frames.size()) * kTickMs + kIdleWatchMs / 2;
    std::int64_t last = -1;
    for (const std::int64_t at : wakes) {
        if (at + start < settled) {
            out.lastWakes.push_back(at);
        } else {
            if (last >= 0 && (out.idleMs == 0 || at - last < out.idleMs)) {
                out.idleMs = static_cast<int>(at - last);
            }
            last = at;
        }
    }
    if (last >= 0 && out.idleMs == 0) {
        // One wake in the second half: it wakes, but seldom.
        out.idleMs = kIdleWatchMs / 2;
    }
    return out;
}

bool write(const Options& options, const Recording& recording)
{
    std::FILE* f = std::fopen(options.file.c_str(), "w");
    if (f == nullptr) {
        std::perror(options.file.c_str());
        return false;
    }
    std::size_t outlines = 0;
    std::size_t rects = 0;
    for (const auto& frame : recording.frames) {
        outlines += frame.empty() ? 0 : 1;
        rects += frame.size();
    }
    const auto writeRects = [f](const std::vector<wiblet::forms::Rect>& list) {
        std::fprintf(f, "%zu", list.size());
        for (const wiblet::forms::Rect& r : list) {
            std::fprintf(f, " %d %d %d %d", static_cast<int>(r.left), static_cast<int>(r.top),
                         static_cast<int>(r.right - r.left), static_cast<int>(r.bottom - r.top));
        }
        std::fputc('\n', f);
    };
    std::fprintf(f, "wiblet-stream-outlines 2\ncount %d\nseed %llu\nscreen %d %d\n", static_cast<int>(options.count),
                 static_cast<unsigned long long>(options.seed), static_cast<int>(recording.screen.width),
                 static_cast<int>(recording.screen.height));
    const wiblet::forms::Rect& fig = recording.figure;
    std::fprintf(f, "figure %d %d %d %d ", static_cast<int>(fig.left), static_cast<int>(fig.top),
                 static_cast<int>(fig.right - fig.left), static_cast<int>(fig.bottom - fig.top));
    writeRects(recording.figureOutline);
    std::fprintf(f, "floor %d\ntick %d\n", options.floorPixels > 0 ? options.floorPixels : recording.screen.height,
                 kTickMs);
    std::fprintf(f, "frames %zu\noutlines %zu\nrects %zu\n", recording.frames.size(), outlines, rects);
    std::fprintf(f, "wakes %zu", recording.lastWakes.size());
    for (const std::int64_t at : recording.lastWakes) {
        std::fprintf(f, " %lld", static_cast<long long>(at));
    }
    std::fprintf(f, "\nidle %d\n", recording.idleMs);
    for (const auto& frame : recording.frames) {
        writeRects(frame);
    }
    const bool ok = std::ferror(f) == 0;
    return std::fclose(f) == 0 && ok;
}

}  // namespace

int main(int argc, char** argv)
{
    Options options;
    if (!parseOptions(argc, argv, options)) {
        std::fprintf(stderr, "usage: %s COUNT FILE [--seed N] [--floor PIXELS] [--scale S]\n", argv[0]);
        return 2;
    }
    try {
        const Recording recording = record(options);
        if (!write(options, recording)) {
            std::fprintf(stderr, "%s: cannot write %s\n", argv[0], options.file.c_str());
            return 1;
        }
        std::size_t outlines = 0;
        std::size_t most = 0;
        for (const auto& frame : recording.frames) {
            outlines += frame.empty() ? 0 : 1;
            most = std::max(most, frame.size());
        }
        std::printf("%d droplets: %zu frames (%.2f s), %zu outlines, at most %zu rectangles; %zu wake(s) after, "
                    "then %s\n",
                    static_cast<int>(options.count), recording.frames.size(),
                    static_cast<double>(recording.frames.size()) * kTickMs / 1000.0, outlines, most,
                    recording.lastWakes.size(),
                    recording.idleMs == 0 ? "none" : ("every " + std::to_string(recording.idleMs) + " ms").c_str());
    } catch (const wiblet::sim::ProcessEnded& ended) {
        std::fprintf(stderr, "%s: the program ended (status %d)\n", argv[0], ended.exitCode);
        return 1;
    } catch (const std::exception& e) {
        std::fprintf(stderr, "%s: %s\n", argv[0], e.what());
        return 1;
    }
    return 0;
}
