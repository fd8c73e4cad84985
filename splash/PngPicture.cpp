/*
 * Decodes a PNG held in memory with libpng into separate 8-bit colour and alpha planes, and also
 * keeps the file's raw chunks. loadFromBytes checks the signature, then runs decode, which feeds
 * libpng from the byte array through readBytes and turns libpng errors into exceptions through
 * onError and setjmp. It then splits the decoded rows into planes and stores them with the chunk
 * list. The file and resource loaders only read the bytes and pass them on.
 */
#include "splash/PngPicture.h"

#include <QFile>

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstring>
#include <stdexcept>

namespace splash {

namespace {

const char* const kUnreadable = "Image PNG illisible : ";
const char* const kNoSignature = "signature absente";
const char* const kUnexpectedEnd = "unexpected end of data";
const char* const kCannotRead = "Impossible de lire l'image ";

constexpr char kSignature[] = "\x89PNG\r\n\x1a\n";
constexpr int kSignatureSize = 8;

// Everything the libpng callbacks and the error path touch lives here, outside
// the frame that calls setjmp.
struct ReadState {
    // Not owned; it must outlive the decode call.
    const QByteArray* bytes = nullptr;
    qsizetype position = 0;
    std::string error;
    png_uint_32 width = 0;
    png_uint_32 height = 0;
    int bitDepth = 0;
    int colorType = 0;
    int interlace = 0;
    int channels = 0;
    // One buffer holds the whole decoded image; rows holds one pointer into it per row, as
    // png_read_image needs.
    std::vector<std::uint8_t> pixels;
    std::vector<png_bytep> rows;
};

void readBytes(png_structp png, png_bytep out, size_t count)
{
    auto* state = static_cast<ReadState*>(png_get_io_ptr(png));
    // A read past the end calls png_error, which does not return: onError longjmps back into
    // decode.
    if (count > static_cast<size_t>(state->bytes->size() - state->position))
        png_error(png, kUnexpectedEnd);
    std::memcpy(out, state->bytes->constData() + state->position, count);
    state->position += static_cast<qsizetype>(count);
}

void onError(png_structp png, png_const_charp message)
{
    // The message is kept before jumping, because the setjmp branch builds the exception text from
    // it.
    static_cast<ReadState*>(png_get_error_ptr(png))->error = message;
    png_longjmp(png, 1);
}

// Warnings are dropped, and decoding goes on.
void onWarning(png_structp, png_const_charp) {}

// Decodes to rows of blue, green, red and, where the decoder yields it, alpha,
// 8 bits a sample.
void decode(ReadState& state)
{
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, &state, onError, onWarning);
    // A failed allocation of either structure is reported as bad_alloc, not as an unreadable
    // picture.
    if (!png)
        throw std::bad_alloc();
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        throw std::bad_alloc();
    }
    // Every libpng error from the calls below lands here after png_longjmp; the structures are
    // freed before the throw.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        throw std::runtime_error(kUnreadable + state.error);
    }

    png_set_read_fn(png, &state, readBytes);
    png_read_info(png, info);
    png_get_IHDR(png, info, &state.width, &state.height, &state.bitDepth, &state.colorType, &state.interlace, nullptr,
                 nullptr);

    // These transforms leave every sample as one byte, in the order blue, green, red, followed by
    // any alpha byte the decoder keeps.
    png_set_strip_16(png);
    png_set_packing(png);
    if (state.colorType == PNG_COLOR_TYPE_PALETTE)
        png_set_palette_to_rgb(png);
    if (state.colorType == PNG_COLOR_TYPE_GRAY || state.colorType == PNG_COLOR_TYPE_GRAY_ALPHA) {
        png_set_expand_gray_1_2_4_to_8(png);
        png_set_gray_to_rgb(png);
    }
    png_set_bgr(png);
    // Makes png_read_image run every pass of an interlaced file, so the rows come out complete.
    png_set_interlace_handling(png);
    png_read_update_info(png, info);

    state.channels = png_get_channels(png, info);
    // For example, a 100-pixel-wide RGBA row has 4 channels and takes 400 bytes after the
    // transforms.
    const size_t rowBytes = png_get_rowbytes(png, info);
    state.pixels.resize(rowBytes * state.height);
    state.rows.resize(state.height);
    for (png_uint_32 y = 0; y < state.height; ++y)
        state.rows[y] = state.pixels.data() + y * rowBytes;
    png_read_image(png, state.rows.data());
    png_read_end(png, nullptr);
    png_destroy_read_struct(&png, &info, nullptr);
}

std::uint32_t bigEndian32(const char* p)
{
    const auto* b = reinterpret_cast<const unsigned char*>(p);
    return (std::uint32_t(b[0]) << 24) | (std::uint32_t(b[1]) << 16) | (std::uint32_t(b[2]) << 8) | b[3];
}

std::vector<PngChunk> splitChunks(const QByteArray& bytes)
{
    std::vector<PngChunk> chunks;
    qsizetype position = kSignatureSize;
    while (bytes.size() - position >= 12) {
        // Each chunk is a 4-byte big-endian length, a 4-byte type, the data and a 4-byte CRC, 12
        // bytes beside its data, so a 13-byte IHDR advances position by 25.
        const std::uint32_t length = bigEndian32(bytes.constData() + position);
        // A length running past the end stops the split and keeps the chunks read so far.
        if (length > static_cast<std::uint64_t>(bytes.size() - position - 12))
            break;
        chunks.push_back({std::string(bytes.constData() + position + 4, 4),
                          bytes.mid(position + 8, static_cast<qsizetype>(length))});
        position += 12 + static_cast<qsizetype>(length);
        // Bytes after IEND are not read as chunks.
        if (chunks.back().type == "IEND")
            break;
    }
    return chunks;
}

bool hasAlphaPlane(int colorType)
{
    return colorType == PNG_COLOR_TYPE_RGB_ALPHA || colorType == PNG_COLOR_TYPE_GRAY_ALPHA;
}

}  // namespace

void PngPicture::loadFromBytes(const QByteArray& bytes)
{
    // Anything shorter than eight bytes or lacking the PNG signature is refused before libpng sees
    // it.
    if (bytes.size() < kSignatureSize || std::memcmp(bytes.constData(), kSignature, kSignatureSize) != 0)
        throw std::runtime_error(kUnreadable + std::string(kNoSignature));

    ReadState state;
    state.bytes = &bytes;
    decode(state);

    // Alpha is copied only for colour types 4 and 6; the stride is still state.channels, and the
    // first three bytes of each pixel give blue, green and red.
    const bool alpha = hasAlphaPlane(state.colorType);
    const size_t pixels = size_t(state.width) * state.height;
    std::vector<std::uint8_t> color(pixels * 3);
    std::vector<std::uint8_t> alphaPlane(alpha ? pixels : 0);
    for (size_t i = 0; i < pixels; ++i) {
        const std::uint8_t* source = state.pixels.data() + i * state.channels;
        std::copy(source, source + 3, color.data() + i * 3);
        if (alpha)
            alphaPlane[i] = source[3];
    }

    // Members are set only after decode returns, so a load that throws leaves the picture as it
    // was.
    width_ = static_cast<int>(state.width);
    height_ = static_cast<int>(state.height);
    bitDepth_ = state.bitDepth;
    colorType_ = state.colorType;
    interlaced_ = state.interlace != PNG_INTERLACE_NONE;
    color_ = std::move(color);
    alpha_ = std::move(alphaPlane);
    // Chunks come from the raw bytes, apart from the decode.
    chunks_ = splitChunks(bytes);
}

void PngPicture::loadFromFile(const QString& path)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        throw std::runtime_error(kCannotRead + path.toStdString());
    loadFromBytes(file.readAll());
}

void PngPicture::loadFromResource(const QString& name)
{
    // ":/" is the Qt resource prefix.
    loadFromFile(":/" + name);
}

// Assigns a default picture with zero size, empty planes and no chunks, so isEmpty holds
// afterwards.
void PngPicture::clear()
{
    *this = PngPicture();
}

const std::uint8_t* PngPicture::colorRow(int y) const
{
    // Row y starts y * width * 3 bytes in, and y must lie between 0 and height - 1.
    return color_.data() + size_t(y) * width_ * 3;
}

const std::uint8_t* PngPicture::alphaRow(int y) const
{
    // Alpha rows are width bytes apart.
    return alpha_.empty() ? nullptr : alpha_.data() + size_t(y) * width_;
}

bool PngPicture::hasChunk(const std::string& type) const
{
    return std::any_of(chunks_.begin(), chunks_.end(), [&](const PngChunk& c) { return c.type == type; });
}

}  // namespace splash
