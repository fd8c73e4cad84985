#include "splash/PngPicture.h"

#include <QFile>

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <stdexcept>

namespace {

constexpr char Signature[] = "\x89PNG\r\n\x1a\n";
constexpr int SignatureSize = 8;

// Everything the libpng callbacks and the error path touch lives here, outside
// the frame that calls setjmp.
struct ReadState {
    const QByteArray* Bytes = nullptr;
    qsizetype Position = 0;
    std::string Error;
    png_uint_32 Width = 0;
    png_uint_32 Height = 0;
    int BitDepth = 0;
    int ColorType = 0;
    int Interlace = 0;
    int Channels = 0;
    std::vector<std::uint8_t> Pixels;
    std::vector<png_bytep> Rows;
};

void ReadBytes(png_structp png, png_bytep out, size_t count)
{
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    if (count > static_cast<size_t>(state->Bytes->size() - state->Position))
        png_error(png, "unexpected end of data");
    std::memcpy(out, state->Bytes->constData() + state->Position, count);
    state->Position += static_cast<qsizetype>(count);
}

void OnError(png_structp png, png_const_charp message)
{
    static_cast<ReadState*>(png_get_error_ptr(png))->Error = message;
    png_longjmp(png, 1);
}

void OnWarning(png_structp, png_const_charp) {}

// Decodes to rows of blue, green, red and, where the decoder yields it, alpha,
// 8 bits a sample.
void Decode(ReadState& state)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, OnError, OnWarning);
    if (!png)
        throw std::bad_alloc();
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw std::bad_alloc();
    }
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error("Image PNG illisible : " + state.Error);
    }

    png_set_read_fn(png, &state, ReadBytes);
    png_read_info(png, info);
    png_get_IHDR(png, info, &state.Width, &state.Height, &state.BitDepth, &state.ColorType, &state.Interlace, nullptr,
                 nullptr);

    png_set_strip_16(png);
    png_set_packing(png);
    if (state.ColorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (state.ColorType == PNG_COLOR_TYPE_GRAY || state.ColorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
    }
    png_set_bgr(png);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    state.Channels = png_get_channels(png, info);
    const size_t rowBytes = png_get_rowbytes(png, info);
    state.Pixels.resize(rowBytes * state.Height);
    state.Rows.resize(state.Height);
    for (png_uint_32 y = 0; y < state.Height; ++y)
        state.Rows[y] = state.Pixels.data() + y * rowBytes;
    png_read_image(png, state.Rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
}

std::uint32_t BigEndian32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
}

std::vector<TPngChunk> SplitChunks(const QByteArray& bytes)
{
    std::vector<TPngChunk> chunks;
    qsizetype position = SignatureSize;
    while (bytes.size() - position >= 12) {
        const std::uint32_t length = BigEndian32(bytes.constData() + position);
        if (length > static_cast<std::uint64_t>(bytes.size() - position - 12))
            break;
        chunks.push_back({std::string(bytes.constData() + position + 4, 4),
                          bytes.mid(position + 8, static_cast<qsizetype>(length))});
        position += 12 + static_cast<qsizetype>(length);
        if (chunks.back().Type == "IEND")
            break;
    }
    return chunks;
}

bool HasAlphaPlane(int colorType)
{
    return colorType == PNG_COLOR_TYPE_RGB_ALPHA || colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
}

}  // namespace

void TPngPicture::LoadFromBytes(const QByteArray& bytes)
{
    if (bytes.size() < SignatureSize || std::memcmp(bytes.constData(), Signature, SignatureSize) != 0)
        throw std::runtime_error("Image PNG illisible : signature absente");

    ReadState state;
    state.Bytes = &bytes;
    Decode(state);

    const bool alpha = HasAlphaPlane(state.ColorType);
    const size_t pixels = size_t(state.Width) * state.Height;
    std::vector<std::uint8_t> color(pixels * 3);
    std::vector<std::uint8_t> alphaPlane(alpha ? pixels : 0);
    for (size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* source = state.Pixels.data() + i * state.Channels;
        std::copy(source, source + 3, color.data() + i * 3);
        if (alpha)
            alphaPlane[i] = source[3];
    }

    FWidth = static_cast<int>(state.Width);
    FHeight = static_cast<int>(state.Height);
    FBitDepth = state.BitDepth;
    FColorType = state.ColorType;
    FInterlaced = state.Interlace != PNG_INTERLACE_NONE;
    FColor = std::move(color);
    FAlpha = std::move(alphaPlane);
    FChunks = SplitChunks(bytes);
}

void TPngPicture::LoadFromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error("Impossible de lire l'image " + path.toStdString());
    LoadFromBytes(file.readAll());
}

void TPngPicture::LoadFromResource(const QString& name)
{
    LoadFromFile(":/" + name);
}

void TPngPicture::Clear()
{
    *this = TPngPicture();
}

const std::uint8_t* TPngPicture::ColorRow(int y) const
{
    return FColor.data() + size_t(y) * FWidth * 3;
}

const std::uint8_t* TPngPicture::AlphaRow(int y) const
{
    return FAlpha.empty() ? nullptr : FAlpha.data() + size_t(y) * FWidth;
}

bool TPngPicture::HasChunk(const std::string& type) const
{
    return std::any_of(FChunks.begin(), FChunks.end(), [&](const TPngChunk& c) { return c.Type == type; });
}
