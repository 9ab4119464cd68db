// Windows of the forms engine: position and size as single-precision twips over a Desktop window
// in pixels, loading on first use, unload and re-creation, and the timers a window owns.
#pragma once

#include <functional>
#include <vector>

#include "forms/desktop.h"
#include "forms/engine.h"
#include "forms/numbers.h"

namespace forms {

class Timer;

// Twips to whole pixels: division, rounded half to even; saturates at the int32 range (NaN: 0).
inline std::int32_t twipsToPixels(double twips, float twipsPerPixel)
{
    return roundToInt32(twips / static_cast<double>(twipsPerPixel));
}

class Form {
public:
    Form(Engine& engine, WindowSpec design);
    Form(const Form&) = delete;
    Form& operator=(const Form&) = delete;
    Form(Form&&) = delete;
    Form& operator=(Form&&) = delete;
    virtual ~Form();

    [[nodiscard]] Engine& engine() { return engine_; }

    // Loads the form when it is not loaded: runs its Load event. Touching any property of an
    // unloaded form loads it too; the platform window is made when a property first needs it.
    void Load();
    // Destroys the window and its timers; the form's own variables stay.
    void Unload();
    [[nodiscard]] bool Loaded() const { return loaded_; }

    [[nodiscard]] WindowId hwnd();

    // Outer edges and size in twips (pixels times twips per pixel).
    [[nodiscard]] float Left();
    [[nodiscard]] float Top();
    [[nodiscard]] float Width();
    [[nodiscard]] float Height();
    void Left(float twips);
    void Top(float twips);
    void Width(float twips);
    void Height(float twips);
    void Move(float left, float top);
    void Move(float left, float top, float width, float height);

    [[nodiscard]] PictureId Picture() const { return picture_; }
    void Picture(PictureId picture);
    [[nodiscard]] Rgb BackColor() const { return background_; }
    void BackColor(Rgb colour);

    void Show();
    void Hide();
    // Never loads the form: an unloaded form is not visible.
    [[nodiscard]] bool Visible();

protected:
    // The Load event.
    virtual void Form_Load() {}

private:
    friend class Timer;
    void ensureWindow();
    Rect pixels();
    void place(Rect rect);

    Engine& engine_;
    WindowSpec design_;
    WindowId window_ = 0;
    bool loaded_ = false;
    PictureId picture_ = PictureId::None;
    Rgb background_;
    std::vector<Timer*> timers_;
};

// A timer control of a form. It exists while its form's window does: the window's creation gives
// it its design-time interval and state, and unloading the form stops it.
class Timer {
public:
    enum class Initially { Running, Stopped };

    Timer(Form& owner, int intervalMs, Initially initially, std::function<void()> onTimer);
    Timer(const Timer&) = delete;
    Timer& operator=(const Timer&) = delete;
    Timer(Timer&&) = delete;
    Timer& operator=(Timer&&) = delete;
    ~Timer();

    [[nodiscard]] int Interval() const { return interval_; }
    void Interval(int ms);
    [[nodiscard]] bool Enabled() const { return enabled_; }
    void Enabled(bool enabled);

private:
    friend class Form;
    void created();    // the owner's window was made
    void destroyed();  // the owner was unloaded
    void restart();

    Form& owner_;
    int designInterval_;
    bool designEnabled_;
    int interval_;
    bool enabled_ = false;
    TimerId id_ = 0;
    std::function<void()> onTimer_;
};

}  // namespace forms
