/*
 * Checks premultiplication of colour by alpha against an exact integer reference: c times the
 * double nearest to a / 255, taken exactly and cut to its whole part. The reference uses 128-bit
 * integers, so no rounding enters it. premultipliedSample is compared for all 65536 pairs, and
 * pngToPremultipliedBitmap through a real PNG, so its byte layout is covered as well.
 */
#include "splash/SplashScreen.h"

#include "PictureHelpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

using namespace splash;

namespace {

// The double nearest to a / 255 as mantissa * 2^-shift, found with integers
// only: a / 255 lies in [2^-(s+1), 2^-s), where a double has 53 significant
// bits, so the mantissa is a * 2^(s+53) / 255 rounded to nearest. 255 is odd,
// so no quotient lies halfway.
struct DoubleFactor {
    // 128 bits, because the numerator a << shift can need up to 68 bits.
    unsigned __int128 Mantissa;
    int Shift;
};

// Raises s until a << (s + 1) reaches 255: a = 1 stops at s = 7, since 1/255 lies in [2^-8, 2^-7),
// and a = 255 stays at s = -1, giving shift 52 and mantissa exactly 2^52. a = 0 would never stop,
// so Reference handles it first.
DoubleFactor NearestDoubleToAlphaOver255(int a)
{
    int s = -1;
    while ((unsigned(a) << (s + 1)) < 255)
        ++s;
    const int shift = s + 53;
    const unsigned __int128 numerator = static_cast<unsigned __int128>(a) << shift;
    const unsigned __int128 quotient = numerator / 255;
    const unsigned __int128 remainder = numerator % 255;
    // 2 * remainder > 255 means remainder is at least 128, more than half the divisor, so the
    // quotient is rounded up.
    return {quotient + (2 * remainder > 255 ? 1 : 0), shift};
}

// c times the factor, exactly, cut to its whole part.
int Reference(int c, int a)
{
    if (a == 0)
        return 0;
    const DoubleFactor f = NearestDoubleToAlphaOver255(a);
    // Shifting the exact product right by shift gives its whole part: c = 255 and a = 255 give 255
    // * 2^52 >> 52 = 255.
    return int((c * f.Mantissa) >> f.Shift);
}

TEST(PremultiplyReference, FactorIsTheDoubleNearestToAlphaOver255)
{
    for (int a = 1; a <= 255; ++a) {
        SCOPED_TRACE(a);
        const DoubleFactor f = NearestDoubleToAlphaOver255(a);
        ASSERT_GE(f.Mantissa, std::uint64_t(1) << 52);
        // Rounding up can reach 2^53 itself, which is still an exact double.
        ASSERT_LE(f.Mantissa, std::uint64_t(1) << 53);
        // IEEE division is correctly rounded.
        EXPECT_EQ(std::ldexp(double(std::uint64_t(f.Mantissa)), -f.Shift), a / 255.0);
    }
}

// Every (colour, alpha) pair goes through a real PNG file: colour c in column c
// (blue c, green 255 - c, red 3c mod 256), alpha a in row a.
TEST(PngToPremultipliedBitmap, AllPairsMatchTheExactReference)
{
    // Each pixel's bitmap bytes are checked in blue, green, red, alpha order, each colour byte
    // against Reference and alpha unchanged.
    QImage image(256, 256, QImage::Format_ARGB32);
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c)
            image.setPixel(c, a, qRgba((3 * c) % 256, 255 - c, c, a));
    const PngPicture picture = splash_test::PictureFrom(image);
    ASSERT_EQ(picture.colorType(), 6);

    QImage bitmap;
    pngToPremultipliedBitmap(bitmap, picture);
    ASSERT_EQ(bitmap.width(), 256);
    ASSERT_EQ(bitmap.height(), 256);
    ASSERT_EQ(bitmap.depth(), 32);

    int mismatches = 0;
    for (int a = 0; a < 256; ++a) {
        const std::uint8_t* row = bitmap.constScanLine(a);
        for (int c = 0; c < 256; ++c) {
            const std::uint8_t* pixel = row + 4 * c;
            const int expected[4] = {Reference(c, a), Reference(255 - c, a), Reference((3 * c) % 256, a), a};
            // All mismatches are counted, but only the first ten are reported.
            for (int byte = 0; byte < 4; ++byte)
                if (pixel[byte] != expected[byte] && ++mismatches <= 10)
                    ADD_FAILURE() << "colour " << c << " alpha " << a << " byte " << byte << ": " << int(pixel[byte])
                                  << " instead of " << expected[byte];
        }
    }
    EXPECT_EQ(mismatches, 0);
}

TEST(PremultipliedSample, AllPairsMatchTheExactReferenceAndStayWithinAlpha)
{
    for (int a = 0; a < 256; ++a)
        for (int c = 0; c < 256; ++c) {
            const int result = premultipliedSample(std::uint8_t(c), std::uint8_t(a));
            ASSERT_EQ(result, Reference(c, a)) << "colour " << c << " alpha " << a;
            // A premultiplied colour may never exceed its alpha.
            ASSERT_LE(result, a) << "colour " << c << " alpha " << a;
        }
}

// Counts the alphas for which some colour differs from the integer quotient c * a / 255; that
// count is fixed at 143.
TEST(PremultipliedSample, DiffersFromRoundedDownQuotientFor143Alphas)
{
    int alphas = 0;
    for (int a = 0; a < 256; ++a) {
        bool differs = false;
        for (int c = 0; c < 256; ++c)
            differs |= premultipliedSample(std::uint8_t(c), std::uint8_t(a)) != c * a / 255;
        alphas += differs;
    }
    EXPECT_EQ(alphas, 143);
}

struct SampleCase {
    const char* Name;
    int Color;
    int Alpha;
    int Expected;
};

// Names the case in gtest output instead of dumping its bytes.
void PrintTo(const SampleCase& sample, std::ostream* out)
{
    *out << sample.Name;
}

class PremultipliedExamples : public testing::TestWithParam<SampleCase> {};

TEST_P(PremultipliedExamples, GivesTheStatedByte)
{
    const SampleCase& sample = GetParam();
    EXPECT_EQ(premultipliedSample(std::uint8_t(sample.Color), std::uint8_t(sample.Alpha)), sample.Expected);
}

// Worked bytes: colour 255 at alpha 128 gives 127, not 128, because the double nearest to 128/255
// lies just below it and the product is cut down; 100 at alpha 200 gives 78, from about 78.4.
INSTANTIATE_TEST_SUITE_P(
    Examples, PremultipliedExamples,
    testing::Values(SampleCase{"Colour255Alpha1", 255, 1, 0}, SampleCase{"Colour255Alpha128", 255, 128, 127},
                    SampleCase{"Colour5Alpha51", 5, 51, 1}, SampleCase{"Colour100Alpha200", 100, 200, 78},
                    SampleCase{"OpaqueKeepsColour", 173, 255, 173}, SampleCase{"OpaqueKeepsWhite", 255, 255, 255},
                    SampleCase{"TransparentGivesZero", 255, 0, 0}),
    [](const testing::TestParamInfo<SampleCase>& info) { return info.param.Name; });

// A fully transparent pixel becomes all zero whatever its colour, and an opaque one keeps its
// colour, in blue, green, red, alpha byte order.
TEST(PngToPremultipliedBitmap, TransparentPixelIsAllZeroAndOpaquePixelKeepsItsColour)
{
    QImage image(2, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(200, 100, 50, 0));
    image.setPixel(1, 0, qRgba(201, 102, 53, 255));
    QImage bitmap;
    pngToPremultipliedBitmap(bitmap, splash_test::PictureFrom(image));
    const std::uint8_t* row = bitmap.constScanLine(0);
    EXPECT_EQ(std::vector<int>(row, row + 8), (std::vector<int>{0, 0, 0, 0, 53, 102, 201, 255}));
}

TEST(PngToPremultipliedBitmap, PictureWithoutAlphaCountsAsOpaque)
{
    QImage image(3, 2, QImage::Format_RGB32);
    image.fill(qRgb(10, 20, 30));
    const PngPicture picture = splash_test::PictureFrom(image);
    ASSERT_FALSE(picture.hasAlpha());
    QImage bitmap;
    pngToPremultipliedBitmap(bitmap, picture);
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 3; ++x)
            EXPECT_EQ(bitmap.pixel(x, y), qRgba(10, 20, 30, 255));
}

// The output bitmap takes the picture's size and a premultiplied ARGB format, whatever it held
// before.
TEST(PngToPremultipliedBitmap, ReplacesWhateverTheBitmapHeld)
{
    QImage bitmap(500, 7, QImage::Format_RGB888);
    pngToPremultipliedBitmap(bitmap, splash_test::SamplePicture(40, 30));
    EXPECT_EQ(bitmap.size(), QSize(40, 30));
    EXPECT_EQ(bitmap.format(), QImage::Format_ARGB32_Premultiplied);
}

}  // namespace
