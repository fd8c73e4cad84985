#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

namespace splash {

// One chunk of a PNG file as stored: its four-letter type and its data.
struct PngChunk {
    std::string type;
    QByteArray data;

    bool operator==(const PngChunk&) const = default;
};

// A decoded PNG picture. For each row from the top it gives a colour row of
// 8-bit samples in the order blue, green, red and, for pictures with alpha
// (colour types 4 and 6), a separate alpha row. 16-bit samples are cut to their
// high byte; grey and palette pictures are spread to three colour samples.
// It keeps every chunk of the file, so a copy is a copy in full.
class PngPicture {
public:
    PngPicture() = default;

    // Decodes a whole PNG file; throws std::runtime_error when it is not one.
    void loadFromBytes(const QByteArray& bytes);
    void loadFromFile(const QString& path);
    // Loads the program's embedded picture of that name.
    void loadFromResource(const QString& name);
    void clear();

    bool isEmpty() const { return width_ == 0 || height_ == 0; }
    int width() const { return width_; }
    int height() const { return height_; }
    int bitDepth() const { return bitDepth_; }
    int colorType() const { return colorType_; }
    bool isInterlaced() const { return interlaced_; }
    bool hasAlpha() const { return !alpha_.empty(); }

    const std::uint8_t* colorRow(int y) const;
    // Null for pictures without alpha.
    const std::uint8_t* alphaRow(int y) const;

    // Every chunk of the file, in file order.
    const std::vector<PngChunk>& chunks() const { return chunks_; }
    bool hasChunk(const std::string& type) const;

    bool operator==(const PngPicture&) const = default;

private:
    int width_ = 0;
    int height_ = 0;
    int bitDepth_ = 0;
    int colorType_ = 0;
    bool interlaced_ = false;
    std::vector<std::uint8_t> color_;  // 3 bytes a pixel: blue, green, red
    std::vector<std::uint8_t> alpha_;  // 1 byte a pixel, empty without alpha
    std::vector<PngChunk> chunks_;
};

}  // namespace splash
