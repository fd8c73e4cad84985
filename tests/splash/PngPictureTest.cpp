#include "splash/PngPicture.h"

#include "PictureHelpers.h"

#include <gtest/gtest.h>

#include <QFile>

#include <set>
#include <stdexcept>

namespace {

std::vector<int> Bytes(const std::uint8_t* data, int count)
{
    return std::vector<int>(data, data + count);
}

TEST(PngPicture, GivesBlueGreenRedRowsAndASeparateAlphaRow)
{
    QImage image(2, 2, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(1, 2, 3, 4));
    image.setPixel(1, 0, qRgba(250, 251, 252, 253));
    image.setPixel(0, 1, qRgba(10, 20, 30, 0));
    image.setPixel(1, 1, qRgba(40, 50, 60, 255));
    const TPngPicture picture = splash_test::PictureFrom(image);

    EXPECT_EQ(picture.Width(), 2);
    EXPECT_EQ(picture.Height(), 2);
    EXPECT_EQ(picture.BitDepth(), 8);
    EXPECT_EQ(picture.ColorType(), 6);
    EXPECT_FALSE(picture.Interlaced());
    ASSERT_TRUE(picture.HasAlpha());
    EXPECT_EQ(Bytes(picture.ColorRow(0), 6), (std::vector<int>{3, 2, 1, 252, 251, 250}));
    EXPECT_EQ(Bytes(picture.AlphaRow(0), 2), (std::vector<int>{4, 253}));
    EXPECT_EQ(Bytes(picture.ColorRow(1), 6), (std::vector<int>{30, 20, 10, 60, 50, 40}));
    EXPECT_EQ(Bytes(picture.AlphaRow(1), 2), (std::vector<int>{0, 255}));
}

TEST(PngPicture, SixteenBitSamplesKeepTheirHighByte)
{
    QImage image(1, 1, QImage::Format_RGBA64);
    image.setPixelColor(0, 0, QColor::fromRgba64(0x12ff, 0x3401, 0x56ff, 0x7880));
    const TPngPicture picture = splash_test::PictureFrom(image);
    ASSERT_EQ(picture.BitDepth(), 16);
    EXPECT_EQ(Bytes(picture.ColorRow(0), 3), (std::vector<int>{0x56, 0x34, 0x12}));
    EXPECT_EQ(Bytes(picture.AlphaRow(0), 1), (std::vector<int>{0x78}));
}

TEST(PngPicture, OnlyPicturesWithAnAlphaChannelHaveAnAlphaPlane)
{
    struct Case {
        QImage::Format Format;
        int ColorType;
        bool Alpha;
    };
    for (const Case& c : {Case{QImage::Format_RGB32, 2, false}, Case{QImage::Format_Grayscale8, 0, false},
                          Case{QImage::Format_Indexed8, 3, false}, Case{QImage::Format_ARGB32, 6, true}}) {
        SCOPED_TRACE(c.ColorType);
        QImage image(2, 1, c.Format);
        if (c.Format == QImage::Format_Indexed8) {
            image.setColorTable({qRgb(9, 8, 7), qRgb(100, 110, 120)});
            image.setPixel(0, 0, 0);
            image.setPixel(1, 0, 1);
        } else {
            image.setPixelColor(0, 0, QColor(9, 9, 9));
            image.setPixelColor(1, 0, QColor(120, 120, 120));
        }
        const TPngPicture picture = splash_test::PictureFrom(image);
        EXPECT_EQ(picture.ColorType(), c.ColorType);
        EXPECT_EQ(picture.HasAlpha(), c.Alpha);
        EXPECT_EQ(picture.AlphaRow(0) != nullptr, c.Alpha);
        EXPECT_EQ(picture.ColorRow(0)[0], 9 - (c.ColorType == 3 ? 2 : 0));
    }
}

TEST(PngPicture, CopyIsAFullCopy)
{
    TPngPicture original = splash_test::SamplePicture();
    ASSERT_TRUE(original.HasChunk("IHDR"));
    ASSERT_TRUE(original.HasChunk("IDAT"));

    TPngPicture copy;
    copy = original;
    EXPECT_EQ(copy, original);
    original.Clear();
    EXPECT_TRUE(original.Empty());
    EXPECT_EQ(copy, splash_test::SamplePicture());
}

TEST(PngPicture, RejectsWhatIsNoPngFile)
{
    TPngPicture picture;
    EXPECT_THROW(picture.LoadFromBytes("not a picture"), std::runtime_error);

    QByteArray truncated;
    {
        QBuffer buffer(&truncated);
        buffer.open(QIODevice::WriteOnly);
        QImage(50, 50, QImage::Format_ARGB32).save(&buffer, "PNG");
    }
    truncated.chop(truncated.size() / 2);
    EXPECT_THROW(picture.LoadFromBytes(truncated), std::runtime_error);
    EXPECT_THROW(picture.LoadFromResource("NO_SUCH_PICTURE"), std::runtime_error);
}

// The embedded splash picture, as the program loads it.
TEST(PngPicture, EmbeddedBackupPictureHasTheFixedFormat)
{
    InitProgramResources();
    TPngPicture picture;
    picture.LoadFromResource("BACKUP");

    EXPECT_EQ(picture.Width(), 676);
    EXPECT_EQ(picture.Height(), 599);
    EXPECT_EQ(picture.BitDepth(), 8);
    EXPECT_EQ(picture.ColorType(), 6);
    EXPECT_FALSE(picture.Interlaced());
    EXPECT_TRUE(picture.HasChunk("pHYs"));
    EXPECT_TRUE(picture.HasChunk("cHRM"));
    EXPECT_FALSE(picture.HasChunk("gAMA"));

    std::set<int> kinds;  // 0 transparent, 1 partly, 2 opaque
    for (int y = 0; y < picture.Height(); ++y)
        for (int x = 0; x < picture.Width(); ++x) {
            const int a = picture.AlphaRow(y)[x];
            kinds.insert(a == 0 ? 0 : a == 255 ? 2 : 1);
        }
    EXPECT_EQ(kinds, (std::set<int>{0, 1, 2}));
}

}  // namespace
