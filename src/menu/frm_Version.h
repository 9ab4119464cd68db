// The about box: a modal dialog with the title, the version and a maker's notice.
#pragma once

namespace forms {
class Engine;
}

namespace wiblet {

class frm_Version {
public:
    explicit frm_Version(forms::Engine& engine) : engine_(engine) {}

    // Shows the box modally, centred on the screen; returns once it has been closed.
    void ShowModal();
    // Whether the box is on the screen now. Never shows it.
    [[nodiscard]] bool Visible() const { return visible_; }

private:
    forms::Engine& engine_;
    bool visible_ = false;
};

}  // namespace wiblet
