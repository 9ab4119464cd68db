// Writes the Linux program's built-in pictures as a C++ source file (see built_in_pictures.h):
// the figure and the icon decoded by Qt's own image readers into the pixel formats the program
// shows them in, so that they are the very pixels it showed when it decoded the files itself.
//
// Usage: wiblet_picture_data FIGURE.bmp ICON.ico OUTPUT.cpp
// Runs while the program is built; exit status 1 when a picture cannot be read or the output
// cannot be written.
#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <fstream>
#include <iomanip>
#include <sstream>
#include <string>

#include <QCoreApplication>
#include <QImage>
#include <QImageReader>
#include <QString>

namespace {

// The icon file may hold several sizes; the program wants the 32 x 32 one, or the first there is.
QImage readIcon(const QString& file)
{
    QImageReader reader(file);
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

// The picture's pixels as an array of the file's anonymous namespace, and its definition.
struct PictureText {
    std::string pixels;
    std::string definition;
};

PictureText pictureText(const char* name, const QImage& image)
{
    std::ostringstream pixels;
    pixels << "constexpr std::uint32_t k" << name << "Pixels[] = {";
    int column = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* row = reinterpret_cast<const std::uint32_t*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            pixels << (column % 8 == 0 ? "\n    " : " ") << "0x" << std::hex << std::setw(8) << std::setfill('0')
                   << row[x] << std::dec << "U,";
            ++column;
        }
    }
    pixels << "\n};\n";
    std::ostringstream definition;
    const bool premultiplied = image.format() == QImage::Format_ARGB32_Premultiplied;
    definition << "const BuiltInPicture k" << name << "Picture{" << image.width() << ", " << image.height() << ", "
               << (premultiplied ? "true" : "false") << ", k" << name << "Pixels};\n";
    return {pixels.str(), definition.str()};
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 4) {
        std::fputs("usage: wiblet_picture_data FIGURE.bmp ICON.ico OUTPUT.cpp\n", stderr);
        return 1;
    }
    // Image reader plugins (the icon's) are found through the application's library paths.
    const QCoreApplication app(argc, argv);
    const QImage figure = QImage(QString::fromLocal8Bit(argv[1])).convertToFormat(QImage::Format_RGB32);
    const QImage icon = readIcon(QString::fromLocal8Bit(argv[2]));
    if (figure.isNull() || icon.isNull()) {
        std::fprintf(stderr, "wiblet_picture_data: cannot read %s\n", figure.isNull() ? argv[1] : argv[2]);
        return 1;
    }

    std::ostringstream text;
    text << "// Made by wiblet_picture_data from " << QString::fromLocal8Bit(argv[1]).section('/', -1).toStdString()
         << " and " << QString::fromLocal8Bit(argv[2]).section('/', -1).toStdString() << "; not to be edited.\n"
         << "#include <cstdint>\n\n#include \"platform/qt/built_in_pictures.h\"\n\n"
         << "namespace wiblet::qt {\n\nnamespace {\n\n";
    const PictureText figureText = pictureText("Figure", figure);
    const PictureText iconText = pictureText("Icon", icon);
    text << figureText.pixels << "\n"
         << iconText.pixels << "\n}  // namespace\n\n"
         << figureText.definition << iconText.definition << "\n}  // namespace wiblet::qt\n";

    std::ofstream out(argv[3], std::ios::binary | std::ios::trunc);
    out << text.str();
    out.close();
    if (!out) {
        std::fprintf(stderr, "wiblet_picture_data: cannot write %s\n", argv[3]);
        return 1;
    }
    return 0;
}
