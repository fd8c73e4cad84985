#pragma once

#include "splash/PngPicture.h"

#include <QApplication>
#include <QBuffer>
#include <QImage>

#include <stdexcept>

// Registers the program's embedded resources, as the program does at start.
inline void InitProgramResources()
{
    Q_INIT_RESOURCE(resources);
}

namespace splash_test {

inline void EnsureApplication()
{
    InitProgramResources();
    static int argc = 1;
    static char name[] = "splash_tests";
    static char* argv[] = {name, nullptr};
    static QApplication application(argc, argv);
}

// Encodes image as a PNG file with Qt's encoder and decodes it again with ours.
inline splash::PngPicture PictureFrom(const QImage& image)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    if (!image.save(&buffer, "PNG"))
        throw std::runtime_error("PNG encoding failed");
    splash::PngPicture picture;
    picture.loadFromBytes(bytes);
    return picture;
}

// A small RGBA picture with transparent, opaque and partly transparent pixels.
inline splash::PngPicture SamplePicture(int width = 40, int height = 30, int seed = 0)
{
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x)
            image.setPixel(x, y,
                           qRgba((x * 7 + seed) % 256, (y * 11 + seed) % 256, (x * y + seed) % 256,
                                 (x * 255 / (width - 1) + seed) % 256));
    return PictureFrom(image);
}

}  // namespace splash_test
