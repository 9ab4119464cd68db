#include "forms/form.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "forms/numbers.h"

namespace forms {

Form::Form(Engine& engine, WindowSpec design)
    : engine_(engine), design_(std::move(design)), background_(design_.background)
{
}

Form::~Form()
{
    if (window_ != 0) {
        engine_.desktop().destroyWindow(window_);
    }
}

void Form::Load()
{
    if (loaded_) {
        return;
    }
    loaded_ = true;
    Form_Load();
}

void Form::ensureWindow()
{
    Load();
    if (window_ != 0) {
        return;
    }
    WindowSpec request = design_;
    request.background = background_;
    window_ = engine_.desktop().createWindow(request);
    if (picture_ != PictureId::None) {
        engine_.desktop().setPicture(window_, picture_);
    }
    for (Timer* timer : timers_) {
        timer->created();
    }
}

void Form::Unload()
{
    if (!loaded_) {
        return;
    }
    for (Timer* timer : timers_) {
        timer->destroyed();
    }
    if (window_ != 0) {
        const WindowId window = window_;
        window_ = 0;
        engine_.desktop().destroyWindow(window);
    }
    loaded_ = false;
    // A window made anew has its design-time look again.
    picture_ = PictureId::None;
    background_ = design_.background;
}

WindowId Form::hwnd()
{
    ensureWindow();
    return window_;
}

Rect Form::pixels()
{
    ensureWindow();
    return engine_.desktop().windowRect(window_);
}

void Form::place(Rect rect)
{
    engine_.desktop().moveWindow(window_, rect);
}

float Form::Left()
{
    return static_cast<float>(pixels().left) * engine_.TwipsPerPixelX();
}
float Form::Top()
{
    return static_cast<float>(pixels().top) * engine_.TwipsPerPixelY();
}
float Form::Width()
{
    const Rect r = pixels();
    return static_cast<float>(r.right - r.left) * engine_.TwipsPerPixelX();
}
float Form::Height()
{
    const Rect r = pixels();
    return static_cast<float>(r.bottom - r.top) * engine_.TwipsPerPixelY();
}

void Form::Left(float twips)
{
    Rect r = pixels();
    const std::int32_t width = r.right - r.left;
    r.left = twipsToPixels(twips, engine_.TwipsPerPixelX());
    r.right = r.left + width;
    place(r);
}

void Form::Top(float twips)
{
    Rect r = pixels();
    const std::int32_t height = r.bottom - r.top;
    r.top = twipsToPixels(twips, engine_.TwipsPerPixelY());
    r.bottom = r.top + height;
    place(r);
}

void Form::Width(float twips)
{
    Rect r = pixels();
    r.right = r.left + std::max(0, twipsToPixels(twips, engine_.TwipsPerPixelX()));
    place(r);
}

void Form::Height(float twips)
{
    Rect r = pixels();
    r.bottom = r.top + std::max(0, twipsToPixels(twips, engine_.TwipsPerPixelY()));
    place(r);
}

void Form::Move(float left, float top)
{
    Rect r = pixels();
    const std::int32_t width = r.right - r.left;
    const std::int32_t height = r.bottom - r.top;
    r.left = twipsToPixels(left, engine_.TwipsPerPixelX());
    r.top = twipsToPixels(top, engine_.TwipsPerPixelY());
    r.right = r.left + width;
    r.bottom = r.top + height;
    place(r);
}

void Form::Move(float left, float top, float width, float height)
{
    ensureWindow();
    Rect r;
    r.left = twipsToPixels(left, engine_.TwipsPerPixelX());
    r.top = twipsToPixels(top, engine_.TwipsPerPixelY());
    r.right = r.left + std::max(0, twipsToPixels(width, engine_.TwipsPerPixelX()));
    r.bottom = r.top + std::max(0, twipsToPixels(height, engine_.TwipsPerPixelY()));
    place(r);
}

void Form::Picture(PictureId picture)
{
    ensureWindow();
    picture_ = picture;
    engine_.desktop().setPicture(window_, picture);
}

void Form::BackColor(Rgb colour)
{
    ensureWindow();
    background_ = colour;
    engine_.desktop().setBackground(window_, colour);
}

void Form::Show()
{
    ensureWindow();
    engine_.desktop().showWindow(window_);
}

void Form::Hide()
{
    ensureWindow();
    engine_.desktop().hideWindow(window_);
}

bool Form::Visible()
{
    return window_ != 0 && engine_.desktop().isVisible(window_);
}

// --- Timer ---------------------------------------------------------------------------------------

Timer::Timer(Form& owner, int intervalMs, Initially initially, std::function<void()> onTimer)
    : owner_(owner), designInterval_(intervalMs), designEnabled_(initially == Initially::Running),
      interval_(intervalMs), onTimer_(std::move(onTimer))
{
    owner_.timers_.push_back(this);
}

Timer::~Timer()
{
    if (id_ != 0) {
        owner_.engine_.desktop().stopTimer(id_);
    }
    std::erase(owner_.timers_, this);
}

void Timer::created()
{
    interval_ = designInterval_;
    enabled_ = designEnabled_;
    restart();
}

void Timer::destroyed()
{
    enabled_ = false;
    restart();
}

void Timer::restart()
{
    Desktop& desktop = owner_.engine_.desktop();
    if (id_ != 0) {
        desktop.stopTimer(id_);
        id_ = 0;
    }
    if (enabled_ && interval_ > 0 && owner_.window_ != 0) {
        id_ = desktop.startTimer(interval_, [this] { onTimer_(); });
    }
}

void Timer::Interval(int ms)
{
    owner_.ensureWindow();
    interval_ = ms;
    restart();
}

void Timer::Enabled(bool enabled)
{
    owner_.ensureWindow();
    if (enabled == enabled_) {
        return;
    }
    enabled_ = enabled;
    restart();
}

}  // namespace forms
