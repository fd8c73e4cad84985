/*
 * Converts between system bytes and QString without losing bytes that are not valid UTF-8.
 * Decoding reads one well-formed sequence at a time with readSequence and turns each byte it
 * refuses into a lone code unit from U+DC80 to U+DCFF. Encoding maps those units back to their
 * bytes and UTF-8-encodes everything else. Valid UTF-8 never decodes to a surrogate, so those
 * units can only come from escaped bytes, which is what holdsInvalidBytes tests.
 */
#include "SystemText.h"

#include <algorithm>

namespace platform {
namespace {

constexpr char16_t kEscapeBase = 0xDC00;

bool isContinuation(unsigned char byte)
{
    return (byte & 0xC0) == 0x80;
}

// The code point of the well-formed UTF-8 sequence at `bytes[at]` and its length,
// or a length of 0 when the bytes there are not one (overlong forms, surrogates and
// values beyond U+10FFFF included).
std::pair<char32_t, int> readSequence(QByteArrayView bytes, qsizetype at)
{
    const auto lead = static_cast<unsigned char>(bytes[at]);
    int length = 0;
    char32_t value = 0;
    char32_t smallest = 0;
    if (lead < 0x80)
        return {lead, 1};
    if ((lead & 0xE0) == 0xC0) {
        length = 2, value = lead & 0x1F, smallest = 0x80;
    } else if ((lead & 0xF0) == 0xE0) {
        length = 3, value = lead & 0x0F, smallest = 0x800;
    } else if ((lead & 0xF8) == 0xF0) {
        length = 4, value = lead & 0x07, smallest = 0x10000;
    } else {
        // A continuation byte, or a byte from 0xF8 up, cannot start a sequence.
        return {0, 0};
    }
    if (at + length > bytes.size())
        return {0, 0};
    for (int i = 1; i < length; ++i) {
        const auto byte = static_cast<unsigned char>(bytes[at + i]);
        if (!isContinuation(byte))
            return {0, 0};
        value = (value << 6) | (byte & 0x3F);
    }
    const bool surrogate = value >= 0xD800 && value <= 0xDFFF;
    // For example, C0 80 builds 0, which is below the two-byte minimum 0x80, so it is refused as
    // overlong.
    if (value < smallest || surrogate || value > 0x10FFFF)
        return {0, 0};
    return {value, length};
}

// Most texts (the server's lines above all) are plain ASCII and take the short way.
bool isAscii(QByteArrayView bytes)
{
    return std::all_of(bytes.begin(), bytes.end(), [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

bool isAscii(QStringView text)
{
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80; });
}

bool isEscapedByte(char16_t unit)
{
    // Only bytes 0x80 to 0xFF are ever escaped, because a byte below 0x80 always forms a valid
    // one-byte sequence.
    return unit >= kEscapeBase + 0x80 && unit <= kEscapeBase + 0xFF;
}

}  // namespace

QString decodeSystemText(QByteArrayView bytes)
{
    if (isAscii(bytes))
        return QString::fromLatin1(bytes);
    QString text;
    text.reserve(bytes.size());
    for (qsizetype at = 0; at < bytes.size();) {
        const auto [value, length] = readSequence(bytes, at);
        if (length == 0) {
            // A lone 0xFF becomes U+DCFF, and decoding resumes at the next byte.
            text += QChar(char16_t(kEscapeBase + static_cast<unsigned char>(bytes[at])));
            ++at;
            continue;
        }
        // For values above U+FFFF, fromUcs4 yields a surrogate pair.
        text += QString::fromUcs4(&value, 1);
        at += length;
    }
    return text;
}

bool holdsInvalidBytes(QStringView text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) { return isEscapedByte(c.unicode()); });
}

QByteArray encodeSystemText(QStringView text)
{
    if (isAscii(text))
        return text.toLatin1();
    QByteArray bytes;
    bytes.reserve(text.size());
    for (qsizetype at = 0; at < text.size(); ++at) {
        const char16_t unit = text[at].unicode();
        if (isEscapedByte(unit)) {
            // U+DCFF gives back 0xFF.
            bytes += char(unit - kEscapeBase);
        } else if (QChar::isHighSurrogate(unit) && at + 1 < text.size() && text[at + 1].isLowSurrogate()) {
            // A valid pair is encoded together as one four-byte sequence.
            bytes += text.mid(at, 2).toUtf8();
            ++at;
        } else if (QChar::isSurrogate(unit)) {
            bytes += '?';  // a lone surrogate that no decoding produced
        } else {
            bytes += text.mid(at, 1).toUtf8();
        }
    }
    return bytes;
}

}  // namespace platform
