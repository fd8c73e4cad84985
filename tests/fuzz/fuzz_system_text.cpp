// Fuzzes the conversion of the system's 8-bit text: any bytes (a file name read
// from the disk) turn into a text that turns back into the very same bytes, and
// valid UTF-8 reads as UTF-8.

#include "FuzzSupport.h"

#include "platform/SystemText.h"

#include <QString>

#include <cstddef>
#include <cstdint>

using fuzz::require;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const fuzz::ExactCopy bytes(QByteArrayView(reinterpret_cast<const char*>(data), qsizetype(size)));
    const QString text = platform::decodeSystemText(bytes.view());
    require(platform::encodeSystemText(text) == bytes.view(), "the bytes do not come back unchanged");
    require(platform::decodeSystemText(platform::encodeSystemText(text)) == text, "the text does not come back");
    if (QString::fromUtf8(bytes.view()).toUtf8() == bytes.view())
        require(text == QString::fromUtf8(bytes.view()), "valid UTF-8 is not read as UTF-8");
    return 0;
}
