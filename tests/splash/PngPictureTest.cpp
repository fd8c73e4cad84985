/*
 * Checks PngPicture, the program's own PNG decoder, by encoding pictures with Qt's encoder and
 * comparing what it decodes. Decoded rows hold colour as blue, green, red bytes per pixel with
 * alpha in a separate row, one byte per sample at any bit depth. Further tests cover copying, the
 * rejection of bad input and the fixed format of the embedded splash picture.
 */
#include "splash/PngPicture.h"

#include "PictureHelpers.h"

#include <gtest/gtest.h>

#include <QFile>

#include <set>
#include <stdexcept>

using namespace splash;

namespace {

// Widens the bytes to int so that gtest prints numbers rather than characters on failure.
std::vector<int> Bytes(const std::uint8_t* data, int count)
{
    return std::vector<int>(data, data + count);
}

// qRgba takes red, green, blue, alpha, so the pixel (1, 2, 3, 4) must come out as colour bytes 3,
// 2, 1 and alpha 4; colour type 6 is the PNG type with alpha.
TEST(PngPicture, GivesBlueGreenRedRowsAndASeparateAlphaRow)
{
    QImage image(2, 2, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(1, 2, 3, 4));
    image.setPixel(1, 0, qRgba(250, 251, 252, 253));
    image.setPixel(0, 1, qRgba(10, 20, 30, 0));
    image.setPixel(1, 1, qRgba(40, 50, 60, 255));
    const PngPicture picture = splash_test::PictureFrom(image);

    EXPECT_EQ(picture.width(), 2);
    EXPECT_EQ(picture.height(), 2);
    EXPECT_EQ(picture.bitDepth(), 8);
    EXPECT_EQ(picture.colorType(), 6);
    EXPECT_FALSE(picture.isInterlaced());
    ASSERT_TRUE(picture.hasAlpha());
    EXPECT_EQ(Bytes(picture.colorRow(0), 6), (std::vector<int>{3, 2, 1, 252, 251, 250}));
    EXPECT_EQ(Bytes(picture.alphaRow(0), 2), (std::vector<int>{4, 253}));
    EXPECT_EQ(Bytes(picture.colorRow(1), 6), (std::vector<int>{30, 20, 10, 60, 50, 40}));
    EXPECT_EQ(Bytes(picture.alphaRow(1), 2), (std::vector<int>{0, 255}));
}

// At 16 bits only each sample's high byte is kept, in the same blue, green, red order with alpha
// apart.
TEST(PngPicture, SixteenBitSamplesKeepTheirHighByte)
{
    QImage image(1, 1, QImage::Format_RGBA64);
    image.setPixelColor(0, 0, QColor::fromRgba64(0x12ff, 0x3401, 0x56ff, 0x7880));
    const PngPicture picture = splash_test::PictureFrom(image);
    ASSERT_EQ(picture.bitDepth(), 16);
    EXPECT_EQ(Bytes(picture.colorRow(0), 3), (std::vector<int>{0x56, 0x34, 0x12}));
    EXPECT_EQ(Bytes(picture.alphaRow(0), 1), (std::vector<int>{0x78}));
}

// Expected colour types are those Qt's encoder writes for each format; alphaRow must be null
// whenever there is no alpha plane.
TEST(PngPicture, OnlyPicturesWithAnAlphaChannelHaveAnAlphaPlane)
{
    struct Case {
        QImage::Format Format;
        int colorType;
        bool Alpha;
    };
    for (const Case& c : {Case{QImage::Format_RGB32, 2, false}, Case{QImage::Format_Grayscale8, 0, false},
                          Case{QImage::Format_Indexed8, 3, false}, Case{QImage::Format_ARGB32, 6, true}}) {
        SCOPED_TRACE(c.colorType);
        QImage image(2, 1, c.Format);
        if (c.Format == QImage::Format_Indexed8) {
            image.setColorTable({qRgb(9, 8, 7), qRgb(100, 110, 120)});
            image.setPixel(0, 0, 0);
            image.setPixel(1, 0, 1);
        } else {
            image.setPixelColor(0, 0, QColor(9, 9, 9));
            image.setPixelColor(1, 0, QColor(120, 120, 120));
        }
        const PngPicture picture = splash_test::PictureFrom(image);
        EXPECT_EQ(picture.colorType(), c.colorType);
        EXPECT_EQ(picture.hasAlpha(), c.Alpha);
        EXPECT_EQ(picture.alphaRow(0) != nullptr, c.Alpha);
        // The palette case reads 7 because its entry qRgb(9, 8, 7) comes out blue first; the other
        // formats hold 9 in every channel.
        EXPECT_EQ(picture.colorRow(0)[0], 9 - (c.colorType == 3 ? 2 : 0));
    }
}

// Assignment must copy every chunk, so clearing the original leaves the copy equal to a freshly
// built sample.
TEST(PngPicture, CopyIsAFullCopy)
{
    PngPicture original = splash_test::SamplePicture();
    ASSERT_TRUE(original.hasChunk("IHDR"));
    ASSERT_TRUE(original.hasChunk("IDAT"));

    PngPicture copy;
    copy = original;
    EXPECT_EQ(copy, original);
    original.clear();
    EXPECT_TRUE(original.isEmpty());
    EXPECT_EQ(copy, splash_test::SamplePicture());
}

// Bytes that are no PNG, a PNG cut in half and a resource name that is not embedded must each
// throw runtime_error.
TEST(PngPicture, RejectsWhatIsNoPngFile)
{
    PngPicture picture;
    EXPECT_THROW(picture.loadFromBytes("not a picture"), std::runtime_error);

    QByteArray truncated;
    {
        QBuffer buffer(&truncated);
        buffer.open(QIODevice::WriteOnly);
        QImage(50, 50, QImage::Format_ARGB32).save(&buffer, "PNG");
    }
    truncated.chop(truncated.size() / 2);
    EXPECT_THROW(picture.loadFromBytes(truncated), std::runtime_error);
    EXPECT_THROW(picture.loadFromResource("NO_SUCH_PICTURE"), std::runtime_error);
}

// The embedded splash picture, as the program loads it.
TEST(PngPicture, EmbeddedBackupPictureHasTheFixedFormat)
{
    InitProgramResources();
    PngPicture picture;
    picture.loadFromResource("BACKUP");

    EXPECT_EQ(picture.width(), 676);
    EXPECT_EQ(picture.height(), 599);
    EXPECT_EQ(picture.bitDepth(), 8);
    EXPECT_EQ(picture.colorType(), 6);
    EXPECT_FALSE(picture.isInterlaced());
    EXPECT_TRUE(picture.hasChunk("pHYs"));
    EXPECT_TRUE(picture.hasChunk("cHRM"));
    EXPECT_FALSE(picture.hasChunk("gAMA"));

    // The check passes only if transparent, partly transparent and opaque pixels each occur at
    // least once.
    std::set<int> kinds;  // 0 transparent, 1 partly, 2 opaque
    for (int y = 0; y < picture.height(); ++y)
        for (int x = 0; x < picture.width(); ++x) {
            const int a = picture.alphaRow(y)[x];
            kinds.insert(a == 0 ? 0 : a == 255 ? 2 : 1);
        }
    EXPECT_EQ(kinds, (std::set<int>{0, 1, 2}));
}

}  // namespace
