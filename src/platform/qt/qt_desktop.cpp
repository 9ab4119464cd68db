// The Qt backend's life: construction, attach, and the pictures built into the executable.
// Windows are in qt_windows.cpp, events in qt_events.cpp, dialogs in qt_dialogs.cpp, the popup
// menu in qt_menus.cpp, the process in qt_process.cpp.
#include "qt_desktop.h"

#include <cstdint>

#include <QCoreApplication>
#include <QTimer>

#include "built_in_pictures.h"
#include "qt_compositor.h"
#include "qt_screens.h"
#include "qt_windows.h"

namespace wiblet::qt {

QtDesktop::QtDesktop(std::string commandLine) : scale_(screensDeviceScale()), commandLine_(std::move(commandLine)) {}

QtDesktop::~QtDesktop() = default;

void QtDesktop::reportMonitorsChanged()
{
    if (monitorsChangeReported_) {
        return;
    }
    monitorsChangeReported_ = true;
    QTimer::singleShot(0, &timers_, [this] {
        monitorsChangeReported_ = false;
        metrics_.reset();
        relay_.monitorsChanged();
    });
}

void QtDesktop::attach(forms::Input& input)
{
    relay_.attach(input);
    // NOTE: Qt asks the application to quit when the session manager tells it the session is
    // over (XSMP "Die"); nothing else in the program does, so that is the end of the session.
    // The timer host lives as long as the desktop, and the connection with it.
    if (QCoreApplication* app = QCoreApplication::instance()) {
        QObject::connect(app, &QCoreApplication::aboutToQuit, &timers_, [this] { relay_.sessionEnding(); });
    }
}

const QImage& QtDesktop::picture(forms::PictureId id)
{
    const auto index = static_cast<std::size_t>(id);
    static const QImage none;
    if (index >= pictures_.size() || id == forms::PictureId::None) {
        return none;
    }
    if (pictures_.at(index).isNull()) {
        pictures_.at(index) = loadPicture(id);
    }
    return pictures_.at(index);
}

QImage loadPicture(forms::PictureId picture)
{
    const BuiltInPicture* built = nullptr;
    switch (picture) {
    case forms::PictureId::None:
        return {};
    case forms::PictureId::Figure:
        built = &kFigurePicture;
        break;
    case forms::PictureId::Icon:
        built = &kIconPicture;
        break;
    }
    if (built == nullptr || built->width < 1 || built->height < 1 ||
        built->pixels.size() != static_cast<std::size_t>(built->width) * static_cast<std::size_t>(built->height)) {
        return {};
    }
    // The image shares the program's read-only pixels; anything that would change them copies first.
    return QImage(reinterpret_cast<const uchar*>(built->pixels.data()), built->width, built->height,
                  built->width * static_cast<int>(sizeof(std::uint32_t)),
                  built->premultipliedAlpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32);
}

}  // namespace wiblet::qt
