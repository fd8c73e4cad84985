#pragma once

#include "splash/PngPicture.h"

#include <QImage>
#include <QPoint>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <memory>

class QWidget;

namespace splash {

// Fills bitmap from picture: same size, 32 bits a pixel, bytes blue, green, red,
// alpha, colours premultiplied by alpha (premultipliedSample). Pictures without
// an alpha plane count as opaque.
void pngToPremultipliedBitmap(QImage& bitmap, const PngPicture& picture);

// A colour sample premultiplied by its alpha: the factor alpha / 255 is kept as
// the nearest double, and the exact product with the sample is truncated. The
// result is one less than c * a / 255 rounded down where c * a is a multiple of
// 255 and that double lies below a / 255.
std::uint8_t premultipliedSample(std::uint8_t color, std::uint8_t alpha);

// Where a window of the given size goes to stand centred on the desktop (the
// bounding rectangle of all screens), never left of or above the desktop.
QPoint splashPosition(const QRect& desktop, const QSize& window);

// A borderless window showing one picture with per-pixel transparency. Its
// whole content reaches the window system before the window is shown, so it
// stays drawn while the program's thread is blocked.
class TSplash {
public:
    TSplash();
    // Copies image; the caller keeps its own picture.
    explicit TSplash(const PngPicture& image);
    ~TSplash();
    TSplash(const TSplash&) = delete;
    TSplash& operator=(const TSplash&) = delete;

    // The splash's own picture.
    const PngPicture& Image() const { return *FImage; }
    // Copies value in full; null empties the picture. The window keeps what it shows.
    void SetImage(const PngPicture* value);

    // Sizes the window to the picture, centres it on the desktop, hands it the
    // picture and shows it. Does nothing for an empty picture.
    void Show(bool stayOnTop);
    // Hides the window; window and picture stay with the object.
    void Close();

private:
    void UpdateLayer();

    std::unique_ptr<QWidget> SplashForm;
    std::unique_ptr<PngPicture> FImage;
};

}  // namespace splash
