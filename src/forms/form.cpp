/*
 * Drives a platform window through the engine's desktop, making it only when something first needs
 * it, and ties the timers to its life. The property setters go through ensureWindow(), which loads
 * the form, creates the window and then starts its timers; unload() undoes this in the opposite
 * order and puts the design-time look back. Positions are kept as whole pixels and turned into
 * twips at the edge, so moves work on a pixel rectangle and end in place(). Timers share the
 * form's window_ and timers_, and their starts, stops and pauses come down to whether they hold a
 * platform id.
 */
#include "forms/form.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>

#include "forms/numbers.h"

namespace wiblet::forms {

// background_ has to read design_, because the parameter has been moved from by then; this relies
// on design_ being declared before background_.
Form::Form(Engine& engine, WindowSpec design)
    : engine_(engine), design_(std::move(design)), background_(design_.background)
{
}

Form::~Form()
{
    // Timers that are members of a derived form are destroyed before this runs and have taken
    // themselves out of timers_, so only the window is left to end.
    if (window_ != 0) {
        engine_.windowDestroyed(window_);
        engine_.desktop().destroyWindow(window_);
    }
}

void Form::load()
{
    if (loaded_) {
        return;
    }
    // Set before onLoad(), so that a handler touching the form's own properties does not start the
    // load again.
    loaded_ = true;
    onLoad();
}

WindowId Form::ensureWindow()
{
    // Loading comes before the check because onLoad() may itself make the window; the other way
    // round, a second one would be created.
    load();
    if (window_ != 0) {
        return window_;
    }
    WindowSpec request = design_;
    request.background = background_;
    window_ = engine_.desktop().createWindow(request);
    engine_.windowCreated(window_, *this);
    if (picture_ != PictureId::None) {
        engine_.desktop().setPicture(window_, picture_);
    }
    for (Timer* timer : timers_) {
        timer->created();
    }
    return window_;
}

void Form::unload()
{
    if (!loaded_) {
        return;
    }
    for (Timer* timer : timers_) {
        timer->destroyed();
    }
    if (window_ != 0) {
        const WindowId window = window_;
        // Cleared before the engine and the desktop are told, so code they set off sees a form
        // without a window.
        window_ = 0;
        engine_.windowDestroyed(window);
        engine_.desktop().destroyWindow(window);
    }
    loaded_ = false;
    // A window made anew has its design-time look again.
    picture_ = PictureId::None;
    background_ = design_.background;
    // A remembered outline would make setOutline() skip the same region on the next window, which
    // has never been given it.
    outline_.reset();
}

Rect Form::pixels()
{
    ensureWindow();
    // NOTE: the place can change only through the system's own calls or while events are handled,
    // and both move the engine's event count on: the platform is asked again only then.
    if (rectGeneration_ != engine_.eventGeneration()) {
        rect_ = engine_.desktop().windowRect(window_);
        rectGeneration_ = engine_.eventGeneration();
    }
    return rect_;
}

void Form::place(Rect rect)
{
    engine_.desktop().moveWindow(window_, rect);
    engine_.windowMoved();  // the window manager has the last word on where it lands
}

float Form::left()
{
    return static_cast<float>(pixels().left) * engine_.twipsPerPixelX();
}
float Form::top()
{
    return static_cast<float>(pixels().top) * engine_.twipsPerPixelY();
}
float Form::width()
{
    const Rect r = pixels();
    return static_cast<float>(r.right - r.left) * engine_.twipsPerPixelX();
}
float Form::height()
{
    const Rect r = pixels();
    return static_cast<float>(r.bottom - r.top) * engine_.twipsPerPixelY();
}

void Form::setLeft(float twips)
{
    Rect r = pixels();
    const std::int32_t width = r.right - r.left;
    r.left = twipsToPixels(twips, engine_.twipsPerPixelX());
    // The right edge moves along, as changing the left alone would resize the window. The place is
    // rounded to pixels: 100 twips at 15 per pixel is 6.67, so 7, and left() then reads 105 if the
    // window lands there.
    r.right = r.left + width;
    place(r);
}

void Form::setTop(float twips)
{
    Rect r = pixels();
    const std::int32_t height = r.bottom - r.top;
    r.top = twipsToPixels(twips, engine_.twipsPerPixelY());
    r.bottom = r.top + height;
    place(r);
}

void Form::setWidth(float twips)
{
    Rect r = pixels();
    r.right = r.left + std::max(0, twipsToPixels(twips, engine_.twipsPerPixelX()));
    place(r);
}

void Form::setHeight(float twips)
{
    Rect r = pixels();
    r.bottom = r.top + std::max(0, twipsToPixels(twips, engine_.twipsPerPixelY()));
    place(r);
}

void Form::moveTo(float left, float top)
{
    Rect r = pixels();
    const std::int32_t width = r.right - r.left;
    const std::int32_t height = r.bottom - r.top;
    r.left = twipsToPixels(left, engine_.twipsPerPixelX());
    r.top = twipsToPixels(top, engine_.twipsPerPixelY());
    r.right = r.left + width;
    r.bottom = r.top + height;
    place(r);
}

void Form::setBounds(float left, float top, float width, float height)
{
    ensureWindow();
    Rect r;
    r.left = twipsToPixels(left, engine_.twipsPerPixelX());
    r.top = twipsToPixels(top, engine_.twipsPerPixelY());
    // Width is rounded by itself, not as a right edge, so size does not depend on place. At 15
    // twips per pixel, left 8 and width 8 give 1 and 1, so right is 2; rounding the sum 16 would
    // give 1 and no width. A negative width becomes 0.
    r.right = r.left + std::max(0, twipsToPixels(width, engine_.twipsPerPixelX()));
    r.bottom = r.top + std::max(0, twipsToPixels(height, engine_.twipsPerPixelY()));
    place(r);
}

void Form::setPicture(PictureId picture)
{
    ensureWindow();
    picture_ = picture;
    engine_.desktop().setPicture(window_, picture);
}

void Form::setBackColor(Rgb colour)
{
    // Comes before the comparison, since loading may run an onLoad() that changes background_.
    ensureWindow();
    if (colour == background_) {
        return;
    }
    background_ = colour;
    engine_.desktop().setBackground(window_, colour);
}

void Form::show()
{
    ensureWindow();
    engine_.desktop().showWindow(window_);
}

void Form::hide()
{
    ensureWindow();
    engine_.desktop().hideWindow(window_);
}

bool Form::isVisible()
{
    return window_ != 0 && engine_.desktop().isVisible(window_);
}

bool Form::setOutline(const Region& outline)
{
    ensureWindow();
    if (outline_ && *outline_ == outline) {
        return true;
    }
    if (!engine_.desktop().setOutline(window_, outline)) {
        return false;
    }
    // Remembered only once accepted, so a refused outline is sent again at the next call.
    outline_ = outline;
    return true;
}

bool Form::raiseTopMost()
{
    return engine_.desktop().raiseTopMost(ensureWindow());
}

void Form::drag(const MouseEvent& press)
{
    if (press.buttons != kLeftButton) {
        return;
    }
    engine_.desktop().dragWindow(ensureWindow());
    engine_.modalLoopEnded();
}

namespace {

// The entries of the items under `parent`, each chosen item numbered in `chosen` (command i is
// chosen[i - 1]).
std::vector<MenuEntry> entriesOf(const MenuItem& parent, std::vector<const MenuItem*>& chosen)
{
    std::vector<MenuEntry> entries;
    entries.reserve(parent.children().size());
    for (const MenuItem* item : parent.children()) {
        MenuEntry entry;
        entry.caption = item->caption();
        entry.separator = item->isSeparator();
        entry.checked = item->isChecked();
        // Numbers run depth first across all levels, and a submenu's parent takes none: for A, a
        // separator, S holding B and C, then D, the commands are A 1, B 2, C 3, D 4.
        if (!item->children().empty()) {
            entry.submenu = entriesOf(*item, chosen);
        } else if (!entry.separator) {
            chosen.push_back(item);
            entry.command = static_cast<int>(chosen.size());
        }
        entries.push_back(std::move(entry));
    }
    return entries;
}

}  // namespace

void Form::popupMenu(const MenuItem& parent)
{
    std::vector<const MenuItem*> chosen;
    const std::vector<MenuEntry> entries = entriesOf(parent, chosen);
    const int command = engine_.desktop().popupMenu(entries);
    engine_.modalLoopEnded();
    // A result outside 1 to the number of chosen items runs no handler.
    if (command >= 1 && static_cast<std::size_t>(command) <= chosen.size()) {
        chosen[static_cast<std::size_t>(command) - 1]->click();
    }
}

// --- Timer ---------------------------------------------------------------------------------------

Timer::Timer(Form& owner, int intervalMs, Initially initially, std::function<void()> onTick)
    : owner_(owner), designInterval_(intervalMs), designEnabled_(initially == Initially::Running),
      interval_(intervalMs), onTick_(std::move(onTick))
{
    owner_.timers_.push_back(this);
}

Timer::~Timer()
{
    if (id_ != 0) {
        owner_.engine_.timerStopped(id_);
        owner_.engine_.desktop().stopTimer(id_);
    }
    std::erase(owner_.timers_, this);
}

void Timer::created()
{
    // Each new window starts from the design values, so an interval or state set on an earlier
    // window is lost.
    interval_ = designInterval_;
    enabled_ = designEnabled_;
    restart();
}

void Timer::destroyed()
{
    enabled_ = false;
    restart();
}

void Timer::stopPlatformTimer()
{
    if (id_ != 0) {
        Engine& engine = owner_.engine_;
        engine.timerStopped(id_);
        engine.desktop().stopTimer(id_);
        id_ = 0;
    }
}

void Timer::restart()
{
    // Starting over also sets a new phase: originMs_ becomes now. With an interval of 0 or less no
    // platform timer runs, though enabled_ stays true.
    stopPlatformTimer();
    paused_ = false;
    if (enabled_ && interval_ > 0 && owner_.window_ != 0) {
        Engine& engine = owner_.engine_;
        originMs_ = engine.desktop().monotonicMs();
        id_ = engine.desktop().startTimer(interval_);
        if (id_ != 0) {
            engine.timerStarted(id_, *this);
        }
    }
}

void Timer::pause()
{
    if (paused_ || id_ == 0 || !owner_.engine_.isIdleTimersPause()) {
        return;
    }
    // originMs_ is left alone, as resume() works out the old phase from it.
    stopPlatformTimer();
    paused_ = true;
}

void Timer::resume()
{
    if (!paused_) {
        return;
    }
    paused_ = false;
    if (!enabled_ || owner_.window_ == 0) {
        return;
    }
    Engine& engine = owner_.engine_;
    // The first tick strictly after now on the old phase: a tick due this very moment has had its
    // turn already.
    const std::int64_t now = engine.desktop().monotonicMs();
    const std::int64_t interval = interval_;
    // With origin 1000, interval 200 and now 1450, behind is 50 and the delay 150, so the tick
    // falls at 1600; at 1400 behind is 0 and the delay a full 200. The interval cannot be 0 here,
    // because only a running timer pauses and every interval change ends the pause.
    const std::int64_t behind = now > originMs_ ? (now - originMs_) % interval : 0;
    const auto delay = static_cast<int>(now > originMs_ ? interval - behind : originMs_ - now + interval);
    id_ = engine.desktop().startTimerAfter(interval_, std::clamp(delay, 1, interval_));
    if (id_ != 0) {
        engine.timerStarted(id_, *this);
    }
}

void Timer::tick()
{
    if (ticking_) {
        return;
    }
    ticking_ = true;
    try {
        onTick_();
    } catch (...) {
        // Without this, a handler that throws would leave the timer dropping every later tick.
        ticking_ = false;
        throw;
    }
    ticking_ = false;
}

void Timer::setInterval(int ms)
{
    // Must precede the assignment: making the window calls created(), which would overwrite the
    // new interval with the design one. Setting the same interval again still restarts the phase.
    owner_.ensureWindow();
    interval_ = ms;
    restart();
}

void Timer::setEnabled(bool enabled)
{
    owner_.ensureWindow();
    // Compared after the window exists, when created() has given enabled_ its design state; an
    // unchanged state keeps the running phase, or a pause, as it is.
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    restart();
}

}  // namespace wiblet::forms
