// The Qt backend's screen metrics, message box, pictures and process methods. Windows are in
// qt_window.cpp, timers in qt_timer.cpp, the about box in qt_about.cpp.
#include "qt_desktop.h"

#include <cmath>
#include <cstdio>

#include <QApplication>
#include <QImageReader>
#include <QMessageBox>
#include <QPushButton>
#include <QScreen>

#include <unistd.h>

#include "qt_timer.h"
#include "qt_window.h"

namespace platform_qt {

namespace {

// The height of one caption bar at 96 dpi; X has no system metric for it.
constexpr double kCaptionHeightAt96Dpi = 23.0;

QString fromUtf8(std::string_view text)
{
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
}

}  // namespace

QtDesktop::QtDesktop(std::string commandLine)
    : timers_(std::make_unique<TimerHost>()), commandLine_(std::move(commandLine))
{
}

QtDesktop::~QtDesktop() = default;

forms::ScreenMetrics QtDesktop::metrics()
{
    forms::ScreenMetrics m;
    const QScreen* screen = QGuiApplication::primaryScreen();
    if (screen == nullptr) {
        return m;
    }
    const QRect whole = screen->geometry();
    const QRect work = screen->availableGeometry();
    m.screen = forms::Size{whole.width(), whole.height()};
    const double dpiX = screen->logicalDotsPerInchX();
    const double dpiY = screen->logicalDotsPerInchY();
    if (dpiX > 0.0 && dpiY > 0.0) {
        m.twipsPerPixelX = static_cast<float>(1440.0 / dpiX);
        m.twipsPerPixelY = static_cast<float>(1440.0 / dpiY);
    }
    const double captionDpi = dpiY > 0.0 ? dpiY : 96.0;
    m.captionHeight = static_cast<int>(std::lround(kCaptionHeightAt96Dpi * captionDpi / 96.0));
    // The client of a maximised window: the work area's height less one caption, as Windows has
    // it, so that the two add up to the work area's height (its bottom edge without a top panel).
    m.fullScreenClientHeight = std::max(0, work.height() - m.captionHeight);
    return m;
}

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
    box.exec();
}

void QtDesktop::runDialog(forms::DialogId dialog, const std::function<void()>& onShown)
{
    switch (dialog) {
    case forms::DialogId::About:
        runAboutBox(picture(forms::PictureId::Icon), onShown);
        return;
    }
}

const QImage& QtDesktop::picture(forms::PictureId id)
{
    const auto index = static_cast<std::size_t>(id);
    static const QImage none;
    if (index >= pictures_.size() || id == forms::PictureId::None) {
        return none;
    }
    if (pictures_[index].isNull()) {
        pictures_[index] = loadPicture(id);
    }
    return pictures_[index];
}

QImage loadPicture(forms::PictureId picture)
{
    switch (picture) {
    case forms::PictureId::None:
        return {};
    case forms::PictureId::Figure:
        return QImage(QStringLiteral(":/wiblet/figure.bmp")).convertToFormat(QImage::Format_RGB32);
    case forms::PictureId::Icon: {
        // The icon file may hold several sizes; the box and the picture want the 32 x 32 one.
        QImageReader reader(QStringLiteral(":/wiblet/wiblet.ico"));
        QImage best;
        for (int i = 0; i < std::max(1, reader.imageCount()); ++i) {
            if (i > 0 && !reader.jumpToImage(i)) {
                break;
            }
            QImage image = reader.read();
            if (!image.isNull() && (best.isNull() || image.size() == QSize(32, 32))) {
                best = image;
            }
        }
        return best.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    }
    }
    return {};
}

bool QtDesktop::anotherInstanceRunning()
{
    // The claim is taken once; asking again gives the same answer and keeps it.
    if (!instanceAsked_) {
        instanceAsked_ = true;
        otherInstance_ = claimForThisUserAndDisplay(instanceLock_) == ClaimResult::HeldByOther;
    }
    return otherInstance_;
}

std::string QtDesktop::executableFolder()
{
    return QCoreApplication::applicationDirPath().toStdString();
}

std::string QtDesktop::commandLine()
{
    return commandLine_;
}

void QtDesktop::endProcess(int exitCode)
{
    std::fflush(nullptr);
    // NOTE: _exit, not exit: no destructor or atexit handler of the system may run any more.
    ::_exit(exitCode);
}

}  // namespace platform_qt
