#include "TranslationUtils.h"

#include "Bitmap.h"

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstring>
#include <memory>

namespace {

constexpr qint64 kHeaderSize = 12;
constexpr uint32 kMaxSide = 4096;

uint32 ReadLittleEndian32(const char* bytes)
{
    const auto* b = reinterpret_cast<const unsigned char*>(bytes);
    return static_cast<uint32>(b[0]) | static_cast<uint32>(b[1]) << 8 | static_cast<uint32>(b[2]) << 16
        | static_cast<uint32>(b[3]) << 24;
}

BBitmap* Decode(const QByteArray& data)
{
    if (data.size() < kHeaderSize)
        return nullptr;
    uint32 width = ReadLittleEndian32(data.constData());
    uint32 height = ReadLittleEndian32(data.constData() + 4);
    uint32 space = ReadLittleEndian32(data.constData() + 8);
    uint32 pixelBytes = space == B_CMAP8 ? 1 : space == B_RGBA32 ? 4 : 0;
    if (pixelBytes == 0 || width == 0 || height == 0 || width > kMaxSide || height > kMaxSide)
        return nullptr;
    qint64 rowBytes = static_cast<qint64>(width) * pixelBytes;
    if (data.size() != kHeaderSize + rowBytes * height)
        return nullptr;

    auto bitmap = std::make_unique<BBitmap>(
        BRect(0, 0, static_cast<float>(width - 1), static_cast<float>(height - 1)), static_cast<color_space>(space));
    if (bitmap->InitCheck() != B_OK)
        return nullptr;
    auto* bits = static_cast<char*>(bitmap->Bits());
    for (uint32 row = 0; row < height; row++) {
        memcpy(bits + static_cast<size_t>(row) * static_cast<size_t>(bitmap->BytesPerRow()),
            data.constData() + kHeaderSize + row * rowBytes, static_cast<size_t>(rowBytes));
    }
    return bitmap.release();
}

} // namespace

BBitmap* BTranslationUtils::GetBitmap(uint32 type, const char* name)
{
    if (type != B_TRANSLATOR_BITMAP || name == nullptr || name[0] == '\0' || strchr(name, '/') != nullptr
        || strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
        return nullptr;
    QFile file(QStringLiteral(":/bitmaps/") + QString::fromUtf8(name));
    if (!file.open(QIODevice::ReadOnly))
        return nullptr;
    qint64 limit = kHeaderSize + static_cast<qint64>(kMaxSide) * kMaxSide * 4;
    if (file.size() > limit)
        return nullptr;
    return Decode(file.readAll());
}
