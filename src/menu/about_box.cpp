#include "menu/about_box.h"

#include "wiblet_version.h"

#include "forms/engine.h"

namespace wiblet {

namespace {

forms::Rect at(int left, int top, int width, int height)
{
    return forms::Rect{left, top, left + width, top + height};
}

forms::DialogSpec makeContent()
{
    using Kind = forms::DialogControl::Kind;
    forms::DialogSpec box;
    box.caption = "バージョン情報";
    box.client = forms::Size{263, 75};  // 3945 x 1125 twips
    box.icon = forms::PictureId::Icon;

    forms::DialogFont title;
    // NOTE: the Windows Mincho is rarely installed elsewhere; IPA's proportional Mincho has the
    // same role and widths close to it, any serif Japanese font does after that.
    title.families = {"ＭＳ Ｐ明朝", "IPAPMincho", "IPA P明朝", "IPAMincho", "Noto Serif CJK JP", "serif"};
    title.points = 11.25;
    title.bold = true;
    title.japaneseCharset = true;

    forms::DialogFont version;
    version.families = {"Times New Roman", "Liberation Serif", "serif"};
    version.points = 9.75;
    version.bold = true;

    // In declaration order; places in pixels at 15 twips per pixel.
    box.controls = {
        {Kind::DefaultButton, at(205, 8, 53, 23), "OK", std::nullopt, forms::PictureId::None},
        {Kind::Label, at(58, 12, 148, 19), "Tamborin", title, forms::PictureId::None},
        {Kind::Label, at(101, 35, 101, 19), "Version " WIBLET_VERSION, version, forms::PictureId::None},
        {Kind::Label, at(52, 62, 185, 15), "A little statue that never runs dry.", std::nullopt,
         forms::PictureId::None},
        {Kind::Picture, at(12, 14, 32, 32), "", std::nullopt, forms::PictureId::Icon},
    };
    // The divider: three lines that start left of the box and end far right of it, at 870, 885 and
    // 870 twips; together a white row 58 next to the 2-pixel line of rows 59 and 60.
    box.lines = {
        {58, 1, forms::DialogLine::Colour::White},
        {59, 2, forms::DialogLine::Colour::WindowText},
        {58, 1, forms::DialogLine::Colour::White},
    };
    return box;
}

}  // namespace

const forms::DialogSpec& AboutBox::content()
{
    static const forms::DialogSpec box = makeContent();
    return box;
}

void AboutBox::showModal()
{
    if (visible_) {
        return;  // modal: a second show cannot come from the user while the box is up
    }
    try {
        engine_.desktop().runDialog(content(), [this] { visible_ = true; });
    } catch (...) {
        visible_ = false;
        throw;
    }
    visible_ = false;
    engine_.modalLoopEnded();
    if (onClosed_) {
        onClosed_();
    }
}

}  // namespace wiblet
