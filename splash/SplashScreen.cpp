#include "splash/SplashScreen.h"

#include "splash/X11Layer.h"

#include <QGuiApplication>
#include <QPainter>
#include <QScreen>
#include <QWidget>

#include <algorithm>
#include <bit>
#include <limits>

namespace splash {

static_assert(std::endian::native == std::endian::little,
              "the 32-bit bitmap is laid out as blue, green, red, alpha bytes");
static_assert(sizeof(long double) > sizeof(double) && std::numeric_limits<long double>::digits >= 64,
              "the premultiplied product needs a 64-bit mantissa to be exact");

namespace {

// The splash window. Wherever the window system keeps the content by itself
// (X11) this only repaints the same pixels when asked; elsewhere it is how the
// picture gets on screen.
class TSplashForm : public QWidget {
public:
    TSplashForm()
    {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_QuitOnClose, false);
        setObjectName("SplashForm");
    }

    void SetContent(const QImage& premultiplied)
    {
        FContent = premultiplied;
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setCompositionMode(QPainter::CompositionMode_Source);
        painter.drawImage(0, 0, FContent);
    }

private:
    QImage FContent;
};

QRect desktopRect()
{
    QRect desktop;
    for (const QScreen* screen : QGuiApplication::screens())
        desktop |= screen->geometry();
    return desktop;
}

}  // namespace

std::uint8_t premultipliedSample(std::uint8_t color, std::uint8_t alpha)
{
    // The single-precision constant divides at extended precision; the quotient
    // is kept as the nearest double, which can lie just below a / 255.
    const double factor = static_cast<long double>(alpha) / 255.0f;
    const long double product = static_cast<long double>(color) * static_cast<long double>(factor);
    return static_cast<std::uint8_t>(product);
}

void pngToPremultipliedBitmap(QImage& bitmap, const PngPicture& picture)
{
    bitmap = QImage(picture.width(), picture.height(), QImage::Format_ARGB32_Premultiplied);
    for (int y = 0; y < picture.height(); ++y) {
        const std::uint8_t* alpha = picture.alphaRow(y);
        const std::uint8_t* color = picture.colorRow(y);
        std::uint8_t* out = bitmap.scanLine(y);
        for (int x = 0; x < picture.width(); ++x) {
            const std::uint8_t a = alpha ? alpha[x] : 255;
            out[4 * x + 0] = premultipliedSample(color[3 * x + 0], a);
            out[4 * x + 1] = premultipliedSample(color[3 * x + 1], a);
            out[4 * x + 2] = premultipliedSample(color[3 * x + 2], a);
            out[4 * x + 3] = a;
        }
    }
}

QPoint splashPosition(const QRect& desktop, const QSize& window)
{
    const int left = desktop.left() + desktop.width() / 2 - window.width() / 2;
    const int top = desktop.top() + desktop.height() / 2 - window.height() / 2;
    return {std::max(left, desktop.left()), std::max(top, desktop.top())};
}

TSplash::TSplash()
{
    SplashForm = std::make_unique<TSplashForm>();
    FImage = std::make_unique<PngPicture>();
}

TSplash::TSplash(const PngPicture& image) : TSplash()
{
    *FImage = image;
}

TSplash::~TSplash()
{
    SplashForm.reset();
    FImage.reset();
}

void TSplash::SetImage(const PngPicture* value)
{
    if (value)
        *FImage = *value;
    else
        FImage->clear();
}

void TSplash::Show(bool stayOnTop)
{
    if (FImage->isEmpty())
        return;
    Qt::WindowFlags flags = Qt::Window | Qt::FramelessWindowHint;
    if (stayOnTop)
        flags |= Qt::WindowStaysOnTopHint;
    SplashForm->setWindowFlags(flags);
    SplashForm->setFixedSize(FImage->width(), FImage->height());
    SplashForm->move(splashPosition(desktopRect(), SplashForm->size()));
    UpdateLayer();
    SplashForm->show();
    SplashForm->raise();
    flushX11Window(SplashForm->winId());
}

void TSplash::Close()
{
    // Hiding keeps the native window and its content; closing would destroy them.
    SplashForm->hide();
}

void TSplash::UpdateLayer()
{
    QImage bitmap;
    pngToPremultipliedBitmap(bitmap, *FImage);
    const WId window = SplashForm->winId();  // creates the native window on first use
    static_cast<TSplashForm*>(SplashForm.get())->SetContent(bitmap);
    setX11WindowContent(window, bitmap);  // a refusal leaves the window empty, unreported
}

}  // namespace splash
