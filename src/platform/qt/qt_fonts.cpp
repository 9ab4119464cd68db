// The carried Japanese glyphs: see qt_fonts.h.
#include "qt_fonts.h"

#include <QApplication>
#include <QByteArray>
#include <QFont>
#include <QFontDatabase>
#include <QStringList>

namespace wiblet::qt {

namespace {

// The font with the carried family as its last choice.
QFont withCarriedFamily(QFont font, const QString& carried)
{
    QStringList families = font.families();
    if (families.isEmpty()) {
        families.append(font.family());
    }
    if (!families.contains(carried)) {
        families.append(carried);
    }
    font.setFamilies(families);
    return font;
}

}  // namespace

QString carryJapaneseGlyphs()
{
    // An installed Japanese font draws the captions through the system's own fallback, better
    // than the carried few glyphs; those are only for a system without one.
    if (!QFontDatabase::families(QFontDatabase::Japanese).isEmpty()) {
        return {};
    }
    // NOTE: Qt copies nothing from data added this way that it needs later: the bytes are the
    // program's own, alive as long as it runs.
    const int id = QFontDatabase::addApplicationFontFromData(
        QByteArray::fromRawData(reinterpret_cast<const char*>(kCarriedFont), static_cast<qsizetype>(kCarriedFontSize)));
    const QStringList families = id < 0 ? QStringList() : QFontDatabase::applicationFontFamilies(id);
    if (families.isEmpty()) {
        return {};
    }
    const QString& carried = families.front();
    // NOTE: a platform theme may give menus a font of their own, which the application's font
    // does not change; both get the carried family.
    const QFont menuFont = QApplication::font("QMenu");
    QApplication::setFont(withCarriedFamily(QApplication::font(), carried));
    QApplication::setFont(withCarriedFamily(menuFont, carried), "QMenu");
    return carried;
}

}  // namespace wiblet::qt
