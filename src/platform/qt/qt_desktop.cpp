// The Qt backend's life: construction, attach, and the pictures built into the executable.
// Windows are in qt_windows.cpp, events in qt_events.cpp, dialogs in qt_dialogs.cpp, the popup
// menu in qt_menus.cpp, the process in qt_process.cpp.
#include "qt_desktop.h"

#include <algorithm>

#include <QCoreApplication>
#include <QImageReader>

#include "qt_windows.h"

namespace wiblet::qt {

QtDesktop::QtDesktop(std::string commandLine) : commandLine_(std::move(commandLine)) {}

QtDesktop::~QtDesktop() = default;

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

}  // namespace wiblet::qt
