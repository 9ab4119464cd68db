// Windows of the forms engine: position and size as single-precision twips over a Desktop window
// in pixels, loading on first use, unload and re-creation, the outline, the mouse, popup menus,
// and the timers a window owns.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "forms/desktop.h"
#include "forms/engine.h"
#include "forms/numbers.h"

namespace wiblet::forms {

class Timer;

// Twips to whole pixels: division, rounded half to even; saturates at the int32 range (NaN: 0).
inline std::int32_t twipsToPixels(double twips, float twipsPerPixel)
{
    return roundToInt32(twips / static_cast<double>(twipsPerPixel));
}

// One item of a menu tree: a command with an optional check mark, a separator ("-"), or the
// parent of a submenu. Items are owned by whoever declares them; a parent only points to its
// children.
class MenuItem {
public:
    explicit MenuItem(std::string caption, std::function<void()> onClick = {})
        : caption_(std::move(caption)), onClick_(std::move(onClick))
    {
    }

    [[nodiscard]] const std::string& caption() const { return caption_; }
    [[nodiscard]] bool isSeparator() const { return caption_ == "-"; }
    [[nodiscard]] bool isChecked() const { return checked_; }
    void setChecked(bool checked) { checked_ = checked; }
    void setOnClick(std::function<void()> onClick) { onClick_ = std::move(onClick); }
    void add(MenuItem& child) { children_.push_back(&child); }
    [[nodiscard]] const std::vector<MenuItem*>& children() const { return children_; }
    void click() const
    {
        if (onClick_) {
            onClick_();
        }
    }

private:
    std::string caption_;
    std::function<void()> onClick_;
    bool checked_ = false;
    std::vector<MenuItem*> children_;
};

class Form {
public:
    Form(Engine& engine, WindowSpec design);
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;
    Form(Form&&) = delete;
    Form& operator=(Form&&) = delete;
    virtual ~Form();

    [[nodiscard]] Engine& engine() { return engine_; }

    // Loads the form when it is not loaded: runs onLoad(). Touching any property of an unloaded
    // form loads it too; the platform window is made when a property first needs it.
    void load();
    // Destroys the window and its timers; the form's own variables stay.
    void unload();
    [[nodiscard]] bool isLoaded() const { return loaded_; }

    // The platform window, made (and the form loaded) when there is none yet.
    WindowId ensureWindow();

    // Outer edges and size in twips (pixels times twips per pixel).
    [[nodiscard]] float left();
    [[nodiscard]] float top();
    [[nodiscard]] float width();
    [[nodiscard]] float height();
    void setLeft(float twips);
    void setTop(float twips);
    void setWidth(float twips);
    void setHeight(float twips);
    // Size kept.
    void moveTo(float left, float top);
    void setBounds(float left, float top, float width, float height);

    [[nodiscard]] PictureId picture() const { return picture_; }
    void setPicture(PictureId picture);
    [[nodiscard]] Rgb backColor() const { return background_; }
    void setBackColor(Rgb colour);

    void show();
    void hide();
    // Never loads the form: an unloaded form is not visible.
    [[nodiscard]] bool isVisible();

    // Cuts the window to the region (window pixels). An outline the window already has is not
    // sent again. False when the platform refused.
    bool setOutline(const Region& outline);
    // Top of the always-on-top band and shown, place and size kept. False when refused.
    bool raiseTopMost();
    // The window manager's move loop when the press was of the left button (any other press does
    // nothing); returns once the button is let go.
    void drag(const MouseEvent& press);
    // Shows the items under `parent` as a popup menu at the mouse pointer; the chosen item's
    // handler runs before this returns.
    void popupMenu(const MenuItem& parent);

protected:
    // Events. The defaults do nothing.
    virtual void onLoad() {}
    virtual void onMousePress(const MouseEvent& /*event*/) {}
    virtual void onMouseMove(const MouseEvent& /*event*/) {}
    virtual void onCloseRequest() {}

private:
    friend class Timer;
    friend class Engine;
    Rect pixels();
    void place(Rect rect);

    Engine& engine_;
    WindowSpec design_;
    WindowId window_ = 0;
    bool loaded_ = false;
    PictureId picture_ = PictureId::None;
    Rgb background_;
    std::optional<Region> outline_;  // as the window has it now
    // The window's place as last read, and the engine's event count it was read at.
    Rect rect_;
    std::uint64_t rectGeneration_ = 0;
    std::vector<Timer*> timers_;
};

// A timer control of a form. It exists while its form's window does: the window's creation gives
// it its design-time interval and state, and unloading the form stops it. Its handler never runs
// nested inside itself: a tick that comes while the handler is still running (it pumps messages)
// is dropped.
class Timer {
public:
    enum class Initially : std::uint8_t { Running, Stopped };

    Timer(Form& owner, int intervalMs, Initially initially, std::function<void()> onTick);
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    Timer(Timer&&) = delete;
    Timer& operator=(Timer&&) = delete;
    ~Timer();

    [[nodiscard]] int interval() const { return interval_; }
    void setInterval(int ms);
    [[nodiscard]] bool isEnabled() const { return enabled_; }
    void setEnabled(bool enabled);

    // A running timer whose ticks could change nothing for a while stops waking the program: it
    // stays enabled, and resume() brings its ticks back on the phase they had, as if it had ticked
    // all along. Disabling, re-enabling or unloading ends the pause.
    void pause();
    void resume();
    [[nodiscard]] bool isPaused() const { return paused_; }

private:
    friend class Form;
    friend class Engine;
    void created();    // the owner's window was made
    void destroyed();  // the owner was unloaded
    void restart();
    void stopPlatformTimer();
    void tick();

    Form& owner_;
    int designInterval_;
    bool designEnabled_;
    int interval_;
    bool enabled_ = false;
    bool ticking_ = false;
    bool paused_ = false;
    std::int64_t originMs_ = 0;  // ticks fall at originMs_ + k * interval_
    TimerId id_ = 0;
    std::function<void()> onTick_;
};

}  // namespace wiblet::forms
