// The frame path on the simulated desktop: what one frame of the stream costs the program itself,
// without a window system.
#include <benchmark/benchmark.h>

#include <memory>

#include "app/wiblet.h"
#include "platform/sim/sim_desktop.h"

namespace {

struct Program {
    explicit Program(const char* command, int floorPixels)
    {
        wiblet::sim::Config config;
        config.commandLine = command;
        config.executableFolder = "/nonexistent-wiblet-bench";
        config.metrics.monitors.front().workArea.bottom = floorPixels;
        desktop = std::make_unique<wiblet::sim::SimDesktop>(config);
        system = std::make_unique<wiblet::Wiblet>(*desktop);
        system->startUp();
        // Without a settings file the menu's amount (40) is in force; the benchmark wants the
        // command line's count, so the stream is made again with it.
        system->counts.setAmount(wiblet::forms::toInt32(wiblet::forms::numberOf(command)).value_or(0));
        system->overlay.restartStream();
    }
    std::unique_ptr<wiblet::sim::SimDesktop> desktop;
    std::unique_ptr<wiblet::Wiblet> system;
};

int shown(const wiblet::Wiblet& system)
{
    int n = 0;
    for (const auto& d : system.overlay.droplets()) {
        n += d.isEmerged() && !d.isFinished() ? 1 : 0;
    }
    return n;
}

// One frame with all 150 droplets of a stream shown: the floor is put far down so that none has
// finished when the last one emerges (on frame 452).
void BM_FrameWith150Shown(benchmark::State& state)
{
    std::unique_ptr<Program> program;
    int frame = 0;
    for (auto _ : state) {
        if (!program || frame == 600) {
            state.PauseTiming();
            program = std::make_unique<Program>("150", 2'000'000);
            for (frame = 0; frame < 460; ++frame) {
                program->desktop->advance(50);
            }
            if (shown(*program->system) != 150) {
                state.SkipWithError("not all droplets shown");
                break;
            }
            state.ResumeTiming();
        }
        program->desktop->advance(50);
        ++frame;
    }
    state.counters["pumps/frame"] = 300;
}
BENCHMARK(BM_FrameWith150Shown)->Unit(benchmark::kMicrosecond);

// A whole stream of 150 droplets from the restart to the frame that spends it; reported per frame.
void BM_Whole150Stream(benchmark::State& state)
{
    std::int64_t frames = 0;
    for (auto _ : state) {
        state.PauseTiming();
        Program program("150", 1040);
        state.ResumeTiming();
        while (program.system->counts.falling() > 0) {
            program.desktop->advance(50);
            ++frames;
        }
    }
    state.counters["frames"] = benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kAvgIterations);
    state.counters["per_frame"] =
        benchmark::Counter(static_cast<double>(frames), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_Whole150Stream)->Unit(benchmark::kMillisecond);

// The stream at the cap: what the largest stream the program makes costs per frame once all its
// droplets are in flight.
void BM_FrameAtTheCap(benchmark::State& state)
{
    Program program("2147483647", 2'000'000);
    for (int frame = 0; frame < 200; ++frame) {
        program.desktop->advance(50);
    }
    for (auto _ : state) {
        program.desktop->advance(50);
    }
}
BENCHMARK(BM_FrameAtTheCap)->Unit(benchmark::kMicrosecond)->Iterations(200);

}  // namespace

BENCHMARK_MAIN();
