// The stream overlay's forms on X11. See qt_overlay.h.
#include "qt_overlay.h"

#include <algorithm>
#include <array>
#include <bit>
#include <cstdint>
#include <cstdlib>
#include <limits>
#include <span>
#include <utility>

#include <QCoreApplication>

#include <unistd.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>

#include "platform/x11/overlay_geometry.h"
#include "qt_compositor.h"

namespace wiblet::qt {

namespace {

// A seam for the tests: with WIBLET_TEST_NO_TRANSLUCENT_OVERLAY in the environment the translucent
// window cannot be made, as on a screen without a 32-bit visual. Read once.
bool translucentRefusedForTests()
{
    static const bool refused = std::getenv("WIBLET_TEST_NO_TRANSLUCENT_OVERLAY") != nullptr;
    return refused;
}

// How long after the translucent form could not be taken (the compositing manager has not yet
// redirected the screen's windows) the overlay tries again.
constexpr std::chrono::seconds kTranslucentRetry{1};

struct ArgbVisual {
    xcb_visualid_t id = 0;
    std::uint32_t redMask = 0;
    std::uint32_t greenMask = 0;
    std::uint32_t blueMask = 0;
};

// A 32-bit TrueColor visual of the root's screen: its pixels carry alpha in the bits the colour
// masks leave free.
std::optional<ArgbVisual> argbVisual(xcb_connection_t* c, XWindow root)
{
    for (auto screens = xcb_setup_roots_iterator(xcb_get_setup(c)); screens.rem != 0; xcb_screen_next(&screens)) {
        if (screens.data->root != root) {
            continue;
        }
        for (auto depths = xcb_screen_allowed_depths_iterator(screens.data); depths.rem != 0; xcb_depth_next(&depths)) {
            if (depths.data->depth != 32) {
                continue;
            }
            for (auto visuals = xcb_depth_visuals_iterator(depths.data); visuals.rem != 0;
                 xcb_visualtype_next(&visuals)) {
                const xcb_visualtype_t& v = *visuals.data;
                if (v._class == XCB_VISUAL_CLASS_TRUE_COLOR) {
                    return ArgbVisual{v.visual_id, v.red_mask, v.green_mask, v.blue_mask};
                }
            }
        }
    }
    return std::nullopt;
}

// The 8-bit value spread over the bits of the mask.
std::uint32_t scaled(std::uint8_t value, std::uint32_t mask)
{
    if (mask == 0) {
        return 0;
    }
    const int shift = std::countr_zero(mask);
    const std::uint32_t most = mask >> static_cast<unsigned>(shift);
    return ((static_cast<std::uint32_t>(value) * most + 127U) / 255U << static_cast<unsigned>(shift)) & mask;
}

xcb_rectangle_t xRect(const forms::Rect& r)
{
    // The protocol's rectangles are 16-bit; a square outside that is outside any window.
    constexpr std::int32_t lowest = std::numeric_limits<std::int16_t>::min();
    constexpr std::int32_t highest = std::numeric_limits<std::int16_t>::max();
    const std::int32_t left = std::clamp(r.left, lowest, highest);
    const std::int32_t top = std::clamp(r.top, lowest, highest);
    const std::int32_t right = std::clamp(r.right, left, left + 0xFFFF);
    const std::int32_t bottom = std::clamp(r.bottom, top, top + 0xFFFF);
    return xcb_rectangle_t{static_cast<std::int16_t>(left), static_cast<std::int16_t>(top),
                           static_cast<std::uint16_t>(right - left), static_cast<std::uint16_t>(bottom - top)};
}

// Restacks the window right above its sibling (a top-level window too).
void stackAbove(xcb_connection_t* c, XWindow window, XWindow sibling)
{
    const std::array<std::uint32_t, 2> values{sibling, XCB_STACK_MODE_ABOVE};
    xcb_configure_window(c, window, XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE, values.data());
}

void copyProperty(xcb_connection_t* c, XWindow from, XWindow to, xcb_atom_t name)
{
    if (name == XCB_ATOM_NONE) {
        return;
    }
    const XcbReply<xcb_get_property_reply_t> reply(
        xcb_get_property_reply(c, xcb_get_property(c, 0, from, name, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr));
    if (!reply || reply->type == XCB_ATOM_NONE || (reply->format != 8 && reply->format != 16 && reply->format != 32)) {
        return;
    }
    const auto bytes = static_cast<std::uint32_t>(std::max(0, xcb_get_property_value_length(reply.get())));
    xcb_change_property(c, XCB_PROP_MODE_REPLACE, to, name, reply->type, reply->format, bytes / (reply->format / 8U),
                        xcb_get_property_value(reply.get()));
}

// Input shapes came with SHAPE 1.1: without them a window cannot let clicks through.
bool hasInputShapes(xcb_connection_t* c)
{
    static const bool has = [c] {
        const xcb_query_extension_reply_t* ext = xcb_get_extension_data(c, &xcb_shape_id);
        if (ext == nullptr || ext->present == 0) {
            return false;
        }
        const XcbReply<xcb_shape_query_version_reply_t> version(
            xcb_shape_query_version_reply(c, xcb_shape_query_version(c), nullptr));
        return version && (version->major_version > 1 || (version->major_version == 1 && version->minor_version >= 1));
    }();
    return has;
}

}  // namespace

// --- TranslucentWindow --------------------------------------------------------------------------

// An override-redirect window of a 32-bit ARGB visual, transparent but where it is painted, that
// takes no input at all (an empty input shape). Its bit gravity is static: what is painted stays
// where it is on the screen when the window is moved or grown.
class TranslucentWindow {
public:
    enum class Paint : std::uint8_t { Opaque, Clear };

    // A window beside `like` (the overlay's own), with its caption, class and type; nothing when
    // the screen has no 32-bit visual, the server no input shapes, or there is no connection.
    static std::unique_ptr<TranslucentWindow> create(XWindow like, const std::string& caption, forms::Rect place,
                                                     forms::Rgb colour)
    {
        xcb_connection_t* c = qtConnection();
        const XWindow root = programRoot();
        const std::optional<ArgbVisual> visual = c != nullptr && hasInputShapes(c) ? argbVisual(c, root) : std::nullopt;
        if (!visual || translucentRefusedForTests()) {
            return nullptr;
        }
        return std::unique_ptr<TranslucentWindow>(
            new TranslucentWindow(c, root, *visual, like, caption, place, colour));
    }

    ~TranslucentWindow()
    {
        xcb_free_gc(c_, opaque_);
        xcb_free_gc(c_, clear_);
        xcb_destroy_window(c_, window_);
        xcb_free_colormap(c_, colormap_);
        xcb_flush(c_);
    }
    TranslucentWindow(const TranslucentWindow&) = delete;
    TranslucentWindow& operator=(const TranslucentWindow&) = delete;
    TranslucentWindow(TranslucentWindow&&) = delete;
    TranslucentWindow& operator=(TranslucentWindow&&) = delete;

    [[nodiscard]] XWindow id() const { return window_; }

    void place(forms::Rect r)
    {
        const std::array<std::uint32_t, 4> values{static_cast<std::uint32_t>(r.left), static_cast<std::uint32_t>(r.top),
                                                  static_cast<std::uint32_t>(std::max(1, r.right - r.left)),
                                                  static_cast<std::uint32_t>(std::max(1, r.bottom - r.top))};
        xcb_configure_window(
            c_, window_, XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
            values.data());
    }

    void setColour(forms::Rgb colour)
    {
        const std::uint32_t pixel = opaquePixel(colour);
        xcb_change_gc(c_, opaque_, XCB_GC_FOREGROUND, &pixel);
    }

    // Mapped right above `sibling` (the overlay's own window, so that it takes its place among the
    // windows), with nothing of it shown: whether a compositor draws it can be asked only once it is
    // mapped.
    void mapInvisibly(XWindow sibling)
    {
        xcb_shape_rectangles(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, XCB_CLIP_ORDERING_UNSORTED, window_, 0, 0, 0,
                             nullptr);
        stackAbove(c_, window_, sibling);
        xcb_map_window(c_, window_);
    }

    [[nodiscard]] bool isRedirected() const { return qt::isRedirected(window_); }

    // The whole window shown: its bounding shape removed.
    void showWhole() { xcb_shape_mask(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_BOUNDING, window_, 0, 0, XCB_PIXMAP_NONE); }

    void raise()
    {
        const std::uint32_t above = XCB_STACK_MODE_ABOVE;
        xcb_configure_window(c_, window_, XCB_CONFIG_WINDOW_STACK_MODE, &above);
    }

    // Fills the rectangles (window pixels) opaque in the colour, or fully transparent, each in a
    // request of its own. NOTE: the X server reports what one fill damages as the bounding box of
    // all its rectangles, and a compositing manager redraws what is damaged: filled together, the
    // squares of a frame would have it redraw most of the stream's box at every frame.
    void fill(std::span<const forms::Rect> rects, Paint paint)
    {
        const xcb_gcontext_t gc = paint == Paint::Opaque ? opaque_ : clear_;
        for (const forms::Rect& r : rects) {
            const xcb_rectangle_t rect = xRect(r);
            xcb_poly_fill_rectangle(c_, window_, gc, 1, &rect);
        }
    }

private:
    TranslucentWindow(xcb_connection_t* c, XWindow root, const ArgbVisual& visual, XWindow like,
                      const std::string& caption, forms::Rect place, forms::Rgb colour)
        : c_(c), visual_(visual), window_(xcb_generate_id(c)), colormap_(xcb_generate_id(c)),
          opaque_(xcb_generate_id(c)), clear_(xcb_generate_id(c))
    {
        xcb_create_colormap(c_, XCB_COLORMAP_ALLOC_NONE, colormap_, root, visual_.id);
        // Values in the order of their mask bits. A background of pixel 0 is fully transparent: the
        // server clears the window to it wherever it is first shown or grown.
        const std::array<std::uint32_t, 6> values{0, 0, XCB_GRAVITY_STATIC, 1, 0, colormap_};
        xcb_create_window(c_, 32, window_, root, static_cast<std::int16_t>(place.left),
                          static_cast<std::int16_t>(place.top),
                          static_cast<std::uint16_t>(std::max(1, place.right - place.left)),
                          static_cast<std::uint16_t>(std::max(1, place.bottom - place.top)), 0,
                          XCB_WINDOW_CLASS_INPUT_OUTPUT, visual_.id,
                          XCB_CW_BACK_PIXEL | XCB_CW_BORDER_PIXEL | XCB_CW_BIT_GRAVITY | XCB_CW_OVERRIDE_REDIRECT |
                              XCB_CW_EVENT_MASK | XCB_CW_COLORMAP,
                          values.data());
        // No input anywhere: every press and move goes to the window beneath.
        xcb_shape_rectangles(c_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, window_, 0, 0, 0,
                             nullptr);

        // It is the overlay to whoever looks: the same caption, class and type.
        const auto setText = [this](xcb_atom_t name, xcb_atom_t type, const std::string& text) {
            if (name != XCB_ATOM_NONE && type != XCB_ATOM_NONE) {
                xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, name, type, 8,
                                    static_cast<std::uint32_t>(text.size()), text.data());
            }
        };
        setText(internAtom("_NET_WM_NAME"), internAtom("UTF8_STRING"), caption);
        if (std::all_of(caption.begin(), caption.end(),
                        [](char ch) { return static_cast<unsigned char>(ch) < 0x80; })) {
            setText(XCB_ATOM_WM_NAME, XCB_ATOM_STRING, caption);
        }
        copyProperty(c_, like, window_, XCB_ATOM_WM_CLASS);
        copyProperty(c_, like, window_, internAtom("_NET_WM_WINDOW_TYPE"));
        const xcb_atom_t deleteWindow = internAtom("WM_DELETE_WINDOW");
        const xcb_atom_t protocols = internAtom("WM_PROTOCOLS");
        if (deleteWindow != XCB_ATOM_NONE && protocols != XCB_ATOM_NONE) {
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, protocols, XCB_ATOM_ATOM, 32, 1, &deleteWindow);
        }
        // WM_HINTS: the input field set and false: never give it the keyboard focus.
        const std::array<std::uint32_t, 9> hints{1, 0, 0, 0, 0, 0, 0, 0, 0};
        xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, XCB_ATOM_WM_HINTS, XCB_ATOM_WM_HINTS, 32,
                            static_cast<std::uint32_t>(hints.size()), hints.data());
        const auto pid = static_cast<std::uint32_t>(::getpid());
        const xcb_atom_t netWmPid = internAtom("_NET_WM_PID");
        if (netWmPid != XCB_ATOM_NONE) {
            xcb_change_property(c_, XCB_PROP_MODE_REPLACE, window_, netWmPid, XCB_ATOM_CARDINAL, 32, 1, &pid);
        }

        const std::uint32_t opaque = opaquePixel(colour);
        xcb_create_gc(c_, opaque_, window_, XCB_GC_FOREGROUND, &opaque);
        const std::uint32_t transparent = 0;
        xcb_create_gc(c_, clear_, window_, XCB_GC_FOREGROUND, &transparent);
    }

    [[nodiscard]] std::uint32_t opaquePixel(forms::Rgb colour) const
    {
        const std::uint32_t colourBits = visual_.redMask | visual_.greenMask | visual_.blueMask;
        return ~colourBits | scaled(colour.red, visual_.redMask) | scaled(colour.green, visual_.greenMask) |
               scaled(colour.blue, visual_.blueMask);
    }

    xcb_connection_t* c_;
    ArgbVisual visual_;
    xcb_window_t window_;
    xcb_colormap_t colormap_;
    xcb_gcontext_t opaque_;
    xcb_gcontext_t clear_;
};

// --- OverlayForms -----------------------------------------------------------------------------

OverlayForms::OverlayForms(ShapedWindow window, const CompositorWatch& compositor, std::function<void()> onCloseRequest,
                           int boxSlack)
    : window_(std::move(window)), compositor_(compositor), onCloseRequest_(std::move(onCloseRequest)),
      boxSlack_(boxSlack)
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->installNativeEventFilter(this);
    }
}

OverlayForms::~OverlayForms()
{
    if (QCoreApplication* app = QCoreApplication::instance()) {
        app->removeNativeEventFilter(this);
    }
}

OverlayForm OverlayForms::wantedForm() const
{
    if (!compositor_.isComposited()) {
        return OverlayForm::WholeShaped;
    }
    // NOTE: on Xwayland the Wayland compositor, not the X server, decides which window a click
    // goes to, and not every one reads an X window's input shape; the bounding shape is what they
    // all go by.
    if (compositor_.isXwayland() || translucentImpossible_) {
        return OverlayForm::SizedShaped;
    }
    return OverlayForm::SizedTranslucent;
}

forms::Rect OverlayForms::windowPlace() const
{
    if (!box_) {
        return forms::Rect{asked_.left, asked_.top, asked_.left + 1, asked_.top + 1};
    }
    return forms::Rect{asked_.left + box_->left, asked_.top + box_->top, asked_.left + box_->right,
                       asked_.top + box_->bottom};
}

bool OverlayForms::growBox()
{
    const forms::Rect within{0, 0, asked_.right - asked_.left, asked_.bottom - asked_.top};
    const std::optional<forms::Rect> grown = x11::grownBox(box_, outline_, within, boxSlack_);
    if (grown == box_) {
        return false;
    }
    box_ = grown;
    return true;
}

void OverlayForms::place(forms::Rect asked)
{
    asked_ = asked;
    // A box that no longer fits the overlay is cut to it.
    bool boxCut = false;
    if (box_) {
        const forms::Rect cut =
            forms::intersected(*box_, forms::Rect{0, 0, asked.right - asked.left, asked.bottom - asked.top});
        boxCut = cut != *box_;
        box_ = cut.empty() ? std::nullopt : std::optional<forms::Rect>(cut);
    }
    const forms::Rect whole = asked_;
    switch (form_) {
    case OverlayForm::WholeShaped:
        window_.place(whole);
        break;
    case OverlayForm::SizedShaped:
        window_.place(windowPlace());
        break;
    case OverlayForm::SizedTranslucent:
        window_.place(whole);
        if (translucent_) {
            translucent_->place(windowPlace());
        }
        break;
    }
    if (boxCut && !outline_.empty()) {
        render();
    }
}

bool OverlayForms::setOutline(std::span<const forms::Rect> outline)
{
    outline_.assign(outline.begin(), outline.end());
    const OverlayForm wanted = wantedForm();
    if (wanted != form_) {
        const OverlayForm before = form_;
        takeForm(wanted);
        if (form_ != before) {
            return true;  // the new form shows the outline already
        }
    }
    return render();
}

void OverlayForms::setColour(forms::Rgb colour)
{
    if (colour == colour_) {
        return;
    }
    colour_ = colour;
    if (translucent_) {
        translucent_->setColour(colour);
        if (shown_ && form_ == OverlayForm::SizedTranslucent) {
            painted_.clear();
            paintChanges();
            xcb_flush(qtConnection());
        }
    }
}

void OverlayForms::takeForm(OverlayForm wanted)
{
    if (wanted == OverlayForm::SizedTranslucent) {
        // NOTE: whether a compositor draws the window can be known only once it is shown; a
        // hidden overlay takes the form when it is shown.
        if (shown_ && std::chrono::steady_clock::now() >= nextAttempt_) {
            showTranslucent();
        }
        return;
    }
    const bool fromTranslucent = form_ == OverlayForm::SizedTranslucent;
    // NOTE: a shown shaped window that changes its place is moved and cut anew unmapped: shown, it
    // would show its old outline at the new place for a moment.
    const bool remap = shapedMapped_ && form_ != wanted;
    if (remap) {
        hideShaped();
    }
    form_ = wanted;
    if (wanted == OverlayForm::SizedShaped) {
        growBox();
    }
    window_.place(wanted == OverlayForm::WholeShaped ? asked_ : windowPlace());
    render();
    if (fromTranslucent) {
        // The shaped window shows the squares, where the translucent one stands among the windows,
        // before that one goes.
        if (shown_) {
            stackAbove(qtConnection(), window_.id, translucent_->id());
            showShaped();
        }
        translucent_.reset();
        painted_.clear();
    } else if (remap) {
        showShaped();
    }
    xcb_flush(qtConnection());
}

void OverlayForms::showShaped()
{
    window_.show();
    shapedMapped_ = true;
}

void OverlayForms::hideShaped()
{
    window_.hide();
    shapedMapped_ = false;
}

bool OverlayForms::showTranslucent()
{
    growBox();
    if (!box_) {
        return false;  // nothing to show yet: the box is made around the first squares
    }
    if (!translucent_ && !compositor_.screenRedirected()) {
        // NOTE: no translucent window is made until the compositing manager has redirected the
        // screen's windows. One made before that (even if gone again) is now and then drawn by
        // picom over black where it is transparent, as the manager's first frames are drawn. Until
        // then the shaped window shows the stream.
        nextAttempt_ = std::chrono::steady_clock::now() + kTranslucentRetry;
        return false;
    }
    if (!translucent_) {
        translucent_ = TranslucentWindow::create(window_.id, window_.caption, windowPlace(), colour_);
        if (!translucent_) {
            translucentImpossible_ = true;
            takeForm(wantedForm());
            return false;
        }
    } else {
        translucent_->place(windowPlace());
    }
    translucent_->mapInvisibly(window_.id);
    if (!translucent_->isRedirected()) {
        // The compositing manager has not redirected the screen's windows yet: the shaped window
        // goes on showing the stream, and the translucent one waits, mapped and invisible.
        nextAttempt_ = std::chrono::steady_clock::now() + kTranslucentRetry;
        xcb_flush(qtConnection());
        return false;
    }
    translucent_->showWhole();
    form_ = OverlayForm::SizedTranslucent;
    painted_.clear();
    paintChanges();
    // Only now that the translucent window shows the squares does the shaped one go.
    hideShaped();
    window_.place(asked_);
    xcb_flush(qtConnection());
    return true;
}

bool OverlayForms::render()
{
    switch (form_) {
    case OverlayForm::WholeShaped:
        return setXShape(window_.id, outline_);
    case OverlayForm::SizedShaped:
        if (growBox()) {
            window_.place(windowPlace());
        }
        x11::translateRects(outline_, -(box_ ? box_->left : 0), -(box_ ? box_->top : 0), moved_);
        return setXShape(window_.id, moved_);
    case OverlayForm::SizedTranslucent:
        if (growBox() && translucent_) {
            translucent_->place(windowPlace());
        }
        if (shown_) {
            paintChanges();
        }
        xcb_flush(qtConnection());
        return true;
    }
    return false;
}

void OverlayForms::paintChanges()
{
    if (!translucent_ || !box_) {
        return;
    }
    // Only the pixels that changed: those the squares cover now and did not, then those they left.
    x11::subtractRects(outline_, painted_, scratch_);
    x11::translateRects(scratch_, -box_->left, -box_->top, moved_);
    translucent_->fill(moved_, TranslucentWindow::Paint::Opaque);
    x11::subtractRects(painted_, outline_, scratch_);
    x11::translateRects(scratch_, -box_->left, -box_->top, moved_);
    translucent_->fill(moved_, TranslucentWindow::Paint::Clear);
    painted_ = outline_;
}

void OverlayForms::show()
{
    if (shown_) {
        return;
    }
    shown_ = true;
    const OverlayForm wanted = wantedForm();
    if (wanted == OverlayForm::SizedTranslucent) {
        if (showTranslucent()) {
            return;
        }
        // Until the compositing manager draws the screen's windows, the shaped window shows the
        // stream, only as large as the stream: of the shaped forms the one that costs a compositor
        // least.
        if (form_ == OverlayForm::WholeShaped) {
            takeForm(OverlayForm::SizedShaped);
        }
    } else if (wanted != form_) {
        takeForm(wanted);
    }
    showShaped();
}

void OverlayForms::hide()
{
    if (!shown_) {
        return;
    }
    shown_ = false;
    hideShaped();
    if (translucent_) {
        // The shaped window holds the outline again, for when the overlay is shown next.
        translucent_.reset();
        painted_.clear();
        if (form_ == OverlayForm::SizedTranslucent) {
            form_ = OverlayForm::WholeShaped;
            window_.place(asked_);
            render();
        }
    }
    xcb_flush(qtConnection());
}

void OverlayForms::raise()
{
    if (form_ == OverlayForm::SizedTranslucent && translucent_) {
        translucent_->raise();
        xcb_flush(qtConnection());
    } else {
        window_.raise();
    }
}

void OverlayForms::compositorChanged()
{
    // A new compositing manager: the translucent form is tried again at the next frame.
    nextAttempt_ = {};
    const OverlayForm wanted = wantedForm();
    // NOTE: without a compositor the server draws the translucent window as it is, black where it is
    // transparent: that form goes at once, not at the next frame (a spent stream has none). So does
    // the sized shaped form that stood in for it, for the whole shaped one.
    if (form_ != wanted && wanted == OverlayForm::WholeShaped) {
        takeForm(wanted);
    } else if (form_ == OverlayForm::SizedTranslucent && wanted != OverlayForm::SizedTranslucent) {
        takeForm(wanted);
    }
}

bool OverlayForms::nativeEventFilter(const QByteArray& eventType, void* message, qintptr* /*result*/)
{
    if (!translucent_ || message == nullptr || eventType != "xcb_generic_event_t") {
        return false;
    }
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if ((event->response_type & 0x7F) != XCB_CLIENT_MESSAGE) {
        return false;
    }
    const auto* client = static_cast<const xcb_client_message_event_t*>(message);
    if (client->window != translucent_->id() || client->format != 32 || client->type != internAtom("WM_PROTOCOLS") ||
        client->data.data32[0] != internAtom("WM_DELETE_WINDOW")) {
        return false;
    }
    // NOTE: the window of this form is the backend's own, not Qt's: its close requests come here.
    // Nothing of this object is used after the call, which may end the overlay.
    if (onCloseRequest_) {
        const std::function<void()> onClose = onCloseRequest_;
        onClose();
    }
    return true;
}

}  // namespace wiblet::qt
