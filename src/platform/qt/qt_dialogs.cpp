// Dialogs of the Qt backend: the message box, and any DialogSpec as a QDialog made from it at
// fixed pixel places: default buttons, labels and pictures in the order declared, and the lines
// drawn across the whole client width in the order declared, each over the ones before. A new
// dialog is made for every showing and destroyed when it closes. The default button (Enter) and
// the title bar's close button close it; Esc does nothing.
//
// Limits:
// - Fonts: the families of a DialogFont are tried in order for each character, then whatever is
//   installed that has it. Its Shift-JIS character set has no meaning here: the text is Unicode.
//   Controls without a font of their own take an 8-point sans serif (see defaultDialogFont).
// - The dialog is centred on the primary screen by its outer frame; the frame's size is known
//   only once the window manager has framed it, so the first showing (and one after a change of
//   the frame) is centred again right after it appears. Which buttons the title bar carries is
//   the window manager's choice; the dialog asks for close only.
// - Only the first default button has the focus and is pressed by Enter; any of them closes the
//   dialog.
#include <QColor>
#include <QDialog>
#include <QFont>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QStringList>
#include <QTimer>

#include "qt_desktop.h"
#include "qt_screens.h"
#include "qt_x11.h"

namespace wiblet::qt {

namespace {

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

QRect toQRect(forms::Rect r)
{
    return QRect(r.left, r.top, std::max(0, r.right - r.left), std::max(0, r.bottom - r.top));
}

QFont toQFont(const forms::DialogFont& font)
{
    QFont qfont;
    QStringList families;
    for (const std::string& family : font.families) {
        families << fromUtf8(family);
    }
    if (!families.isEmpty()) {
        qfont.setFamilies(families);
    }
    if (font.points > 0.0) {
        qfont.setPointSizeF(font.points);
    }
    qfont.setBold(font.bold);
    return qfont;
}

// The platform's default dialog font, for controls that name none.
// NOTE: dialog layouts are in pixels, made for the 8-point sans serif of Windows dialogs; the
// desktop's own default font (often 10 or 11 points) would not fit their places. Arial's metrics
// (Liberation Sans, Arimo) are close to it; any sans serif does after that.
QFont defaultDialogFont()
{
    QFont font;
    font.setFamilies({QStringLiteral("Liberation Sans"), QStringLiteral("Arimo"), QStringLiteral("Arial"),
                      QStringLiteral("sans-serif")});
    font.setPointSizeF(8.0);
    return font;
}

class BuiltDialog final : public QDialog {
public:
    // Places in grid pixels, which are Qt's own; pictures enlarged to the device scale.
    BuiltDialog(const forms::DialogSpec& content, const std::function<const QImage&(forms::PictureId)>& picture,
                forms::DeviceScale scale)
        : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                               Qt::MSWindowsFixedSizeDialogHint),
          client_(std::max(1, content.client.width), std::max(1, content.client.height)), lines_(content.lines)
    {
        setWindowTitle(fromUtf8(content.caption));
        setFixedSize(client_);
        setFont(defaultDialogFont());
        setAttribute(Qt::WA_QuitOnClose, false);
        if (const QImage& icon = picture(content.icon); !icon.isNull()) {
            setWindowIcon(QIcon(QPixmap::fromImage(icon)));
        }
        QPushButton* focus = nullptr;
        for (const forms::DialogControl& control : content.controls) {
            switch (control.kind) {
            case forms::DialogControl::Kind::DefaultButton: {
                auto* button = new QPushButton(fromUtf8(control.text), this);
                button->setGeometry(toQRect(control.place));
                if (control.font) {
                    button->setFont(toQFont(*control.font));
                }
                connect(button, &QPushButton::clicked, this, &QDialog::accept);
                if (focus == nullptr) {
                    focus = button;
                    button->setDefault(true);
                } else {
                    button->setAutoDefault(false);
                }
                break;
            }
            case forms::DialogControl::Kind::Label: {
                auto* label = new QLabel(fromUtf8(control.text), this);
                label->setGeometry(toQRect(control.place));
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                label->setTextFormat(Qt::PlainText);
                label->setWordWrap(false);
                if (control.font) {
                    label->setFont(toQFont(*control.font));
                }
                break;
            }
            case forms::DialogControl::Kind::Picture: {
                const QImage& image = picture(control.picture);
                auto* label = new QLabel(this);
                // At its natural size, from the place's corner.
                label->setGeometry(QRect(QPoint(control.place.left, control.place.top), image.size()));
                label->setAlignment(Qt::AlignLeft | Qt::AlignTop);
                // Enlarged by the program, pixel for pixel, rather than smoothed by Qt.
                QPixmap pixmap = QPixmap::fromImage(enlarged(image, scale));
                pixmap.setDevicePixelRatio(scale.factor());
                label->setPixmap(pixmap);
                break;
            }
            }
        }
        if (focus != nullptr) {
            focus->setFocus();
        }
    }

    // Moves the dialog so that its outer frame is centred on the primary screen.
    void centre(QMargins frame)
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (screen == nullptr) {
            return;
        }
        const QRect whole = screen->geometry();
        const int outerWidth = client_.width() + frame.left() + frame.right();
        const int outerHeight = client_.height() + frame.top() + frame.bottom();
        // NOTE: placed by its client area (static gravity), which X window managers honour
        // exactly; placing the frame's corner relies on Qt's guess of a frame not yet made.
        const QPoint client(whole.x() + (whole.width() - outerWidth) / 2 + frame.left(),
                            whole.y() + (whole.height() - outerHeight) / 2 + frame.top());
        setGeometry(QRect(client, client_));
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // The dialog has no cancel button: Esc does nothing.
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            return;
        }
        QDialog::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent* event) override
    {
        QDialog::paintEvent(event);
        QPainter painter(this);
        const QColor windowText = palette().color(QPalette::WindowText);
        for (const forms::DialogLine& line : lines_) {
            const QColor colour = line.colour == forms::DialogLine::Colour::White ? QColor(Qt::white) : windowText;
            painter.fillRect(QRect(0, line.top, width(), std::max(0, line.thickness)), colour);
        }
    }

private:
    QSize client_;
    std::vector<forms::DialogLine> lines_;
};

}  // namespace

void QtDesktop::messageBox(std::string_view text, std::string_view caption)
{
    QMessageBox box;
    box.setWindowTitle(fromUtf8(caption));
    box.setTextFormat(Qt::PlainText);
    box.setText(fromUtf8(text));
    box.setIcon(QMessageBox::NoIcon);
    // A plain button: the style's standard OK button may carry a picture.
    QPushButton* ok = box.addButton(QStringLiteral("OK"), QMessageBox::AcceptRole);
    box.setDefaultButton(ok);
    box.setEscapeButton(ok);
    {
        const InputRelay::QuitOnFailure quit(relay_, [&box] { box.done(QDialog::Rejected); });
        box.exec();
    }
    relay_.rethrowPending();
}

void QtDesktop::runDialog(const forms::DialogSpec& dialog, const std::function<void()>& onShown)
{
    if (relay_.failed()) {
        return;
    }
    BuiltDialog box(
        dialog, [this](forms::PictureId id) -> const QImage& { return picture(id); }, scale_);
    box.centre(dialogFrame_);
    const auto xWindow = static_cast<XWindow>(box.winId());
    markSkipTaskbar(xWindow);
    // Centres the dialog again when its frame (device pixels) turns out other than the one it was
    // centred for.
    const auto recentre = [this, &box](QMargins deviceFrame) {
        const QMargins frame = logicalOf(deviceFrame, box.screen());
        if (frame != dialogFrame_) {
            dialogFrame_ = frame;
            box.centre(frame);
        }
    };
    // NOTE: the frame's size is known only once the window manager has framed the window, which
    // it announces in _NET_FRAME_EXTENTS.
    const FrameExtentsWatch watch(xWindow, recentre);
    // Runs inside exec(), once the dialog has been shown; dies with the dialog.
    QTimer::singleShot(0, &box, [this, xWindow, &onShown, recentre] {
        if (const std::optional<QMargins> frame = frameExtents(xWindow)) {
            recentre(*frame);
        }
        relay_.run(onShown);
    });
    {
        const InputRelay::QuitOnFailure quit(relay_, [&box] { box.done(QDialog::Rejected); });
        box.exec();
    }
    relay_.rethrowPending();
}

}  // namespace wiblet::qt
