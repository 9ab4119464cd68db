#include "stream/stream_overlay.h"

#include <algorithm>
#include <cmath>
#if defined(_MSC_VER)
#include <xmmintrin.h>
#endif

#include "forms/numbers.h"
#include "menu/about_box.h"
#include "stream/droplet_counts.h"

namespace wiblet {

namespace {

// How many droplets ahead of the step the frame fetches: a few hundred bytes, about as far as
// memory is behind one step.
constexpr std::size_t kFetchAhead = 24;

void prefetchForWriting(const void* address)
{
#if defined(__GNUC__) || defined(__clang__)
    __builtin_prefetch(address, 1);
#elif defined(_MSC_VER)
    _mm_prefetch(static_cast<const char*>(address), _MM_HINT_T0);
#else
    static_cast<void>(address);
#endif
}

}  // namespace

StreamOverlay::StreamOverlay(forms::Engine& engine, DropletCounts& counts, forms::Form& figure, const AboutBox& about)
    : Form(engine, forms::WindowSpec{"Wiblet", {255, 255, 255}, forms::Activation::Never}), counts_(counts),
      figure_(figure), about_(about), surroundings_(engine, figure, counts),
      frameTimer_(*this, 50, forms::Timer::Initially::Running, [this] { onFrame(); }),
      shiverTimer_(*this, 50, forms::Timer::Initially::Stopped, [this] { onShiverTick(); })
{
}

void StreamOverlay::onLoad()
{
    if (!monitor_) {
        // Made before any stream: the primary monitor's.
        monitor_ = engine().monitors().front();
    }
    const forms::TwipsRect cover = engine().twipsOf(monitor_->bounds);
    setBounds(static_cast<float>(cover.left), static_cast<float>(cover.top),
              static_cast<float>(cover.right - cover.left), static_cast<float>(cover.bottom - cover.top));
}

void StreamOverlay::onCloseRequest()
{
    if (onClose_) {
        onClose_();
    }
}

void StreamOverlay::makeDroplets(std::int32_t count)
{
    forms::Engine& app = engine();
    ++generation_;
    droplets_ = std::make_shared<DropletList>();
    const std::int32_t made = std::min(count, kMaxDroplets);
    if (made > 0 && !isLoaded()) {
        // A stream runs on the monitor under the spout as it starts: the window made for it covers
        // that monitor, and its droplets fall to the bottom of that monitor's work area.
        const double spoutLeft = figure_.left();
        const double spoutTop = figure_.top() + 32 * static_cast<double>(app.twipsPerPixelY());
        monitor_ = app.monitorAt(spoutLeft, spoutTop);
        surroundings_.fallOn(*monitor_);
    }
    if (made > 0) {
        droplets_->reserve(static_cast<std::size_t>(made));
    }
    for (std::int32_t i = 1; i <= made; ++i) {
        // A droplet's creation loads the window when there is none.
        ensureWindow();
        Droplet& droplet = droplets_->emplace_back();
        const double tx = app.twipsPerPixelX();
        const auto size = static_cast<float>(forms::roundHalfEven(std::floor(app.random() * 2 + 1) * tx));
        droplet.setSize(size, size);
        setBackColor(forms::Rgb{230, 230, 230});
        const double top = figure_.top();
        droplet.placeAt(app, top, top);
        droplet.launch(app, -std::floor(app.random() * 5 + 20), -(1.5 * i));
    }
}

void StreamOverlay::makeStream()
{
    makeDroplets(counts_.beginStream());
}

void StreamOverlay::startFirstStream()
{
    makeStream();
}

void StreamOverlay::restartStream()
{
    unload();
    makeStream();
}

void StreamOverlay::onFrame()
{
    if (about_.isVisible() || counts_.falling() <= 0) {
        // Nothing a tick does could be seen until the box closes (resumeFrames) or, once the
        // stream is spent, until a restart makes the timer anew: it stops waking the program.
        frameTimer_.pause();
        return;
    }
    frameTimer_.setEnabled(false);
    if (counts_.falling() < 6 && !shiverTimer_.isEnabled()) {
        shiverStep_ = 0;
        shiverTimer_.setEnabled(true);
    }

    const std::uint64_t generation = generation_;
    const std::shared_ptr<DropletList> droplets = droplets_;
    // The droplets' squares are in screen pixels, the outline in the window's, whose corner is
    // the monitor's.
    const forms::Rect cover = monitor_ ? monitor_->bounds : forms::Rect{};
    const std::int32_t originLeft = cover.left;
    const std::int32_t originTop = cover.top;
    std::vector<forms::Rect>& squares = squares_;
    squares.clear();
    bool anySquare = false;
    DropletList& list = *droplets;
    const std::size_t count = list.size();
    for (std::size_t i = 0; i < count; ++i) {
        // NOTE: a frame comes 50 ms after the last, and by then the droplets have left the
        // caches; fetching them ahead of the step halves what a long stream's frame costs.
        prefetchForWriting(&list[std::min(i + kFetchAhead, count - 1)]);
        const auto square = list[i].step(surroundings_);
        if (generation != generation_) {
            // A restart ran while the droplet pumped messages: the window and the stream this
            // frame worked on are gone, and the new stream's own timer is already running.
            return;
        }
        if (square) {
            anySquare = true;
            // Nothing of the stream below the floor: a droplet that passes it is cut off there, so
            // none is ever drawn over a panel along the work area's bottom.
            const std::int32_t floor = surroundings_.floorPixels();
            if (square->top < floor) {
                squares.push_back(forms::Rect{square->left - originLeft, square->top - originTop,
                                              square->right - originLeft, std::min(square->bottom, floor) - originTop});
            }
        }
    }

    if (anySquare) {
        // A frame whose squares all lie below the floor shows none of them, rather than keeping
        // those of the frame before.
        setOutline(forms::Region::unite(squares));
    }
    if (!squares.empty()) {
        if (!isVisible()) {
            show();
            raiseTopMost();
        }
    }
    frameTimer_.setEnabled(true);
}

void StreamOverlay::onShiverTick()
{
    switch (shiverStep_) {
    case 0:
    case 2:
        figure_.setTop(figure_.top() - 20);
        break;
    case 1:
    case 3:
        figure_.setTop(figure_.top() + 20);
        break;
    default:
        shiverTimer_.setEnabled(false);
        break;
    }
    ++shiverStep_;
}

}  // namespace wiblet
