/*
 * Loads a bitmap in two stages: an installed reader fetches the raw bytes of a named resource, and
 * Decode checks them and copies the pixels into a new BBitmap. Without a reader each lookup gives
 * null. The reader pointer is the only shared state, and it is atomic so that it can be replaced
 * while other threads look up bitmaps.
 */
#include "TranslationUtils.h"

#include "Bitmap.h"

#include <atomic>
#include <cstring>
#include <memory>

namespace {

constexpr size_t kHeaderSize = 12;
constexpr uint32 kMaxSide = 4096;

std::atomic<BTranslationUtils::ResourceReader> sReader { nullptr };

uint32 ReadLittleEndian32(const char* bytes)
{
    // Unsigned bytes keep values from 0x80 up from being sign-extended into the higher bits.
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return static_cast<uint32>(b[0]) | static_cast<uint32>(b[1]) << 8 | static_cast<uint32>(b[2]) << 16
        | static_cast<uint32>(b[3]) << 24;
}

BBitmap* Decode(const std::string& data)
{
    if (data.size() < kHeaderSize)
        return nullptr;
    uint32 width = ReadLittleEndian32(data.data());
    uint32 height = ReadLittleEndian32(data.data() + 4);
    uint32 space = ReadLittleEndian32(data.data() + 8);
    uint32 pixelBytes = space == B_CMAP8 ? 1 : space == B_RGBA32 ? 4 : 0;
    // Both sides are limited before they are multiplied, which keeps the size calculation below
    // small.
    if (pixelBytes == 0 || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return nullptr;
    size_t rowBytes = static_cast<size_t>(width) * pixelBytes;
    // The size must match exactly. A B_CMAP8 image of 3 by 2 needs 12 + 3 * 2 = 18 bytes.
    if (data.size() != kHeaderSize + rowBytes * height)
        return nullptr;

    // Bounds are inclusive, hence one less than each side.
    auto bitmap = std::make_unique<BBitmap>(
        BRect(0, 0, static_cast<float>(width - 1), static_cast<float>(height - 1)), static_cast<color_space>(space));
    if (bitmap->InitCheck() != B_OK)
        return nullptr;
    auto* bits = static_cast<char*>(bitmap->Bits());
    for (uint32 row = 0; row < height; row++) {
        // Copied row by row because the bitmap's rows may be padded: 3 bytes in the resource fill
        // the start of a 4-byte B_CMAP8 row.
        memcpy(bits + static_cast<size_t>(row) * static_cast<size_t>(bitmap->BytesPerRow()),
            data.data() + kHeaderSize + row * rowBytes, rowBytes);
    }
    return bitmap.release();
}

} // namespace

void BTranslationUtils::SetResourceReader(ResourceReader reader)
{
    sReader.store(reader);
}

BBitmap* BTranslationUtils::GetBitmap(uint32 type, const char* name)
{
    // The name must be a single path element, so it can't lead out of the bitmaps folder.
    if (type != B_TRANSLATOR_BITMAP || name == nullptr || name[0] == '\0' || strchr(name, '/') != nullptr
        || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return nullptr;
    ResourceReader reader = sReader.load();
    if (reader == nullptr)
        return nullptr;
    std::string data;
    const std::string path = std::string(":/bitmaps/") + name;
    // The limit is the header plus the largest four-byte image: 12 + 4096 * 4096 * 4 = 67108876
    // bytes.
    if (!reader(path.c_str(), kHeaderSize + static_cast<size_t>(kMaxSide) * kMaxSide * 4, &data))
        return nullptr;
    return Decode(data);
}
