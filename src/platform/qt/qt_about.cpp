// The about box, built from Qt widgets at fixed pixel places: title, version, a divider of three
// lines, a one-line notice and the icon, with one OK button that is the default (Enter closes the
// box, Esc does not). A new box is made for every showing and destroyed when it closes.
//
// Limits: the fonts fall back to what is installed: a Japanese Mincho for the title, a
// Times-compatible serif for the version. The box is centred on the primary screen by its outer
// frame; the frame's size is known only once the window manager has framed it, so the first
// showing (and one after a change of the frame) is centred again right after it appears. Which
// buttons the title bar carries is the window manager's choice; the box asks for close only.
#include <QDialog>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPixmap>
#include <QPushButton>
#include <QScreen>
#include <QTimer>

#include "qt_desktop.h"
#include "qt_x11.h"

namespace platform_qt {

namespace {

constexpr QSize kClientSize{263, 75};

// Frame margins seen on the last box shown; used to centre the next one before it appears.
QMargins lastFrameMargins;

class AboutBox final : public QDialog {
public:
    explicit AboutBox(const QImage& icon)
        : QDialog(nullptr, Qt::Dialog | Qt::CustomizeWindowHint | Qt::WindowTitleHint | Qt::WindowCloseButtonHint |
                               Qt::MSWindowsFixedSizeDialogHint)
    {
        setWindowTitle(QString::fromUtf8("バージョン情報"));
        setFixedSize(kClientSize);
        setAttribute(Qt::WA_QuitOnClose, false);
        if (!icon.isNull()) {
            setWindowIcon(QIcon(QPixmap::fromImage(icon)));
        }

        auto* ok = new QPushButton(QStringLiteral("OK"), this);
        ok->setGeometry(205, 8, 53, 23);
        ok->setDefault(true);
        connect(ok, &QPushButton::clicked, this, &QDialog::accept);

        auto* title = label(QStringLiteral("Tamborin"), QRect(58, 12, 148, 19));
        QFont titleFont;
        // NOTE: the Windows Mincho is rarely installed here; IPA's proportional Mincho has the
        // same role and widths close to it, any serif CJK font does after that.
        titleFont.setFamilies({QString::fromUtf8("ＭＳ Ｐ明朝"), QStringLiteral("IPAPMincho"),
                               QString::fromUtf8("IPA P明朝"), QStringLiteral("IPAMincho"),
                               QStringLiteral("Noto Serif CJK JP"), QStringLiteral("serif")});
        titleFont.setPointSizeF(11.25);
        titleFont.setBold(true);
        title->setFont(titleFont);

        auto* version = label(QStringLiteral("Version 1.0.0"), QRect(101, 35, 101, 19));
        QFont versionFont;
        versionFont.setFamilies(
            {QStringLiteral("Times New Roman"), QStringLiteral("Liberation Serif"), QStringLiteral("serif")});
        versionFont.setPointSizeF(9.75);
        versionFont.setBold(true);
        version->setFont(versionFont);

        label(QStringLiteral("A statue that never runs dry."), QRect(52, 62, 185, 15));

        auto* image = new QLabel(this);
        image->setGeometry(12, 14, 32, 32);
        image->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        image->setPixmap(QPixmap::fromImage(icon));

        ok->setFocus();
    }

    // Moves the box so that its outer frame is centred on the primary screen.
    void centre(QMargins frame)
    {
        const QScreen* screen = QGuiApplication::primaryScreen();
        if (screen == nullptr) {
            return;
        }
        const QRect whole = screen->geometry();
        const int outerWidth = kClientSize.width() + frame.left() + frame.right();
        const int outerHeight = kClientSize.height() + frame.top() + frame.bottom();
        // NOTE: placed by its client area (static gravity), which X window managers honour
        // exactly; placing the frame's corner relies on Qt's guess of a frame not yet made.
        const QPoint client(whole.x() + (whole.width() - outerWidth) / 2 + frame.left(),
                            whole.y() + (whole.height() - outerHeight) / 2 + frame.top());
        setGeometry(QRect(client, kClientSize));
    }

    // Centres the box again when its frame turns out other than the one it was centred for.
    void recentreForFrame(QMargins frame)
    {
        if (frame != lastFrameMargins) {
            lastFrameMargins = frame;
            centre(frame);
        }
    }

protected:
    void keyPressEvent(QKeyEvent* event) override
    {
        // The box has no cancel button: Esc does nothing.
        if (event->key() == Qt::Key_Escape) {
            event->accept();
            return;
        }
        QDialog::keyPressEvent(event);
    }

    void paintEvent(QPaintEvent* event) override
    {
        QDialog::paintEvent(event);
        // The divider: three lines reaching past both sides, drawn in the order declared, each
        // over the one before: a white row 58 next to the 2-pixel line from row 59 (rows 59 and
        // 60), as the Windows program draws it.
        QPainter painter(this);
        const int width = this->width();
        painter.fillRect(QRect(0, 58, width, 1), Qt::white);
        painter.fillRect(QRect(0, 59, width, 2), palette().color(QPalette::WindowText));
        painter.fillRect(QRect(0, 58, width, 1), Qt::white);
    }

private:
    QLabel* label(const QString& text, QRect place)
    {
        auto* l = new QLabel(text, this);
        l->setGeometry(place);
        l->setAlignment(Qt::AlignLeft | Qt::AlignTop);
        l->setTextFormat(Qt::PlainText);
        return l;
    }
};

}  // namespace

void runAboutBox(const QImage& icon, const std::function<void()>& onShown)
{
    AboutBox box(icon);
    box.centre(lastFrameMargins);
    box.winId();
    markSkipTaskbar(box);
    // NOTE: the frame's size is known only once the window manager has framed the window, which
    // it announces in _NET_FRAME_EXTENTS.
    const FrameExtentsWatch watch(box, [&box](QMargins frame) { box.recentreForFrame(frame); });
    // Runs inside exec(), once the box has been shown; dies with the box.
    QTimer::singleShot(0, &box, [&box, &onShown] {
        if (const std::optional<QMargins> frame = frameExtents(box)) {
            box.recentreForFrame(*frame);
        }
        if (onShown) {
            onShown();
        }
    });
    box.exec();
}

}  // namespace platform_qt
