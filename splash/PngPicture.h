#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>
#include <string>
#include <vector>

// One chunk of a PNG file as stored: its four-letter type and its data.
struct TPngChunk {
    std::string Type;
    QByteArray Data;

    bool operator==(const TPngChunk&) const = default;
};

// A decoded PNG picture. For each row from the top it gives a colour row of
// 8-bit samples in the order blue, green, red and, for pictures with alpha
// (colour types 4 and 6), a separate alpha row. 16-bit samples are cut to their
// high byte; grey and palette pictures are spread to three colour samples.
// It keeps every chunk of the file, so a copy is a copy in full.
class TPngPicture {
public:
    TPngPicture() = default;

    // Decodes a whole PNG file; throws std::runtime_error when it is not one.
    void LoadFromBytes(const QByteArray& bytes);
    void LoadFromFile(const QString& path);
    // Loads the program's embedded picture of that name.
    void LoadFromResource(const QString& name);
    void Clear();

    bool Empty() const { return FWidth == 0 || FHeight == 0; }
    int Width() const { return FWidth; }
    int Height() const { return FHeight; }
    int BitDepth() const { return FBitDepth; }
    int ColorType() const { return FColorType; }
    bool Interlaced() const { return FInterlaced; }
    bool HasAlpha() const { return !FAlpha.empty(); }

    const std::uint8_t* ColorRow(int y) const;
    // Null for pictures without alpha.
    const std::uint8_t* AlphaRow(int y) const;

    // Every chunk of the file, in file order.
    const std::vector<TPngChunk>& Chunks() const { return FChunks; }
    bool HasChunk(const std::string& type) const;

    bool operator==(const TPngPicture&) const = default;

private:
    int FWidth = 0;
    int FHeight = 0;
    int FBitDepth = 0;
    int FColorType = 0;
    bool FInterlaced = false;
    std::vector<std::uint8_t> FColor;  // 3 bytes a pixel: blue, green, red
    std::vector<std::uint8_t> FAlpha;  // 1 byte a pixel, empty without alpha
    std::vector<TPngChunk> FChunks;
};
