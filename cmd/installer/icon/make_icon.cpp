// Draws the program's icon: the page's "T" logo (a green rounded square with a dark T, 48 units
// wide) at the sizes Windows shows, written as one .ico file of 32-bit images with alpha.
// It runs on the build machine, so it needs nothing but the standard library and zlib.

#include <zlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <string_view>
#include <vector>

namespace {

// The logo in the page's own units: <rect width="48" height="48" rx="10"> and the path
// "M12 13h24v6h-9v17h-6V19h-9z", which is two rectangles.
constexpr double kLogoSize = 48;
constexpr double kCornerRadius = 10;
struct Box {
    double left, top, right, bottom;
};
constexpr Box kTBar{12, 13, 36, 19};
constexpr Box kTStem{21, 19, 27, 36};

struct Colour {
    std::uint8_t red, green, blue;
};
constexpr Colour kSquareColour{0x50, 0xab, 0x31};
constexpr Colour kLetterColour{0x0f, 0x11, 0x17};

constexpr int kSizes[] = {16, 32, 48, 256};
// From this size on, an image is stored as PNG (Windows Vista and later read it): a bitmap of
// 256 x 256 would add a quarter of a megabyte to the program.
constexpr int kPngFromSize = 256;
// Samples per pixel along each axis; their share inside a shape gives smooth edges.
constexpr int kSamples = 8;

bool inBox(const Box& box, double x, double y) {
    return x >= box.left && x < box.right && y >= box.top && y < box.bottom;
}

bool inSquare(double x, double y) {
    if (x < 0 || y < 0 || x >= kLogoSize || y >= kLogoSize)
        return false;
    double nearestX = x < kCornerRadius               ? kCornerRadius
                      : x > kLogoSize - kCornerRadius ? kLogoSize - kCornerRadius
                                                      : x;
    double nearestY = y < kCornerRadius               ? kCornerRadius
                      : y > kLogoSize - kCornerRadius ? kLogoSize - kCornerRadius
                                                      : y;
    double dx = x - nearestX, dy = y - nearestY;
    return dx * dx + dy * dy <= kCornerRadius * kCornerRadius;
}

bool inLetter(double x, double y) {
    return inBox(kTBar, x, y) || inBox(kTStem, x, y);
}

// One pixel as blue, green, red, alpha (the order of a Windows bitmap), not premultiplied.
std::uint32_t pixel(int size, int column, int row) {
    int square = 0, letter = 0;
    double scale = kLogoSize / size;
    for (int i = 0; i < kSamples; ++i)
        for (int j = 0; j < kSamples; ++j) {
            double x = (column + (i + 0.5) / kSamples) * scale;
            double y = (row + (j + 0.5) / kSamples) * scale;
            if (!inSquare(x, y))
                continue;
            ++square;
            letter += inLetter(x, y);
        }
    if (square == 0)
        return 0;
    auto mix = [&](std::uint8_t back, std::uint8_t front) {
        return static_cast<std::uint32_t>((back * (square - letter) + front * letter) / square);
    };
    std::uint32_t alpha = (255 * square + kSamples * kSamples / 2) / (kSamples * kSamples);
    return mix(kSquareColour.blue, kLetterColour.blue) |
           mix(kSquareColour.green, kLetterColour.green) << 8 |
           mix(kSquareColour.red, kLetterColour.red) << 16 | alpha << 24;
}

class Bytes {
  public:
    void U8(std::uint32_t value) { data_.push_back(static_cast<char>(value & 0xff)); }
    void U16(std::uint32_t value) {
        U8(value);
        U8(value >> 8);
    }
    void U32(std::uint32_t value) {
        U16(value);
        U16(value >> 16);
    }
    void U32BigEndian(std::uint32_t value) {
        for (int shift = 24; shift >= 0; shift -= 8)
            U8(value >> shift);
    }
    void Append(const Bytes& other) {
        data_.insert(data_.end(), other.data_.begin(), other.data_.end());
    }
    std::size_t Size() const { return data_.size(); }
    const std::vector<char>& Data() const { return data_; }

  private:
    std::vector<char> data_;
};

// A PNG chunk: length, type, data and the CRC-32 of type and data.
void appendChunk(Bytes& out, std::string_view type, const Bytes& data) {
    out.U32BigEndian(static_cast<std::uint32_t>(data.Size()));
    Bytes checked;
    for (char c : type)
        checked.U8(static_cast<std::uint8_t>(c));
    checked.Append(data);
    out.Append(checked);
    const auto* bytes = reinterpret_cast<const Bytef*>(checked.Data().data());
    out.U32BigEndian(crc32(0, bytes, static_cast<uInt>(checked.Size())));
}

// The image as PNG: 8-bit RGBA rows top-down, each after the filter byte 0 ("none").
Bytes pngImage(int size) {
    Bytes rows;
    for (int row = 0; row < size; ++row) {
        rows.U8(0);
        for (int column = 0; column < size; ++column) {
            std::uint32_t bgra = pixel(size, column, row);
            rows.U8(bgra >> 16);
            rows.U8(bgra >> 8);
            rows.U8(bgra);
            rows.U8(bgra >> 24);
        }
    }
    uLongf packedSize = compressBound(rows.Size());
    std::vector<char> packed(packedSize);
    if (compress2(reinterpret_cast<Bytef*>(packed.data()), &packedSize,
                  reinterpret_cast<const Bytef*>(rows.Data().data()), rows.Size(),
                  Z_BEST_COMPRESSION) != Z_OK)
        return {};
    Bytes header, data, out;
    header.U32BigEndian(size);
    header.U32BigEndian(size);
    header.U8(8); // bits per channel
    header.U8(6); // RGBA
    header.U8(0); // deflate
    header.U8(0); // adaptive filtering
    header.U8(0); // not interlaced
    for (uLongf i = 0; i < packedSize; ++i)
        data.U8(static_cast<std::uint8_t>(packed[i]));
    for (int byte : {0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a}) // \x89 PNG CR LF ^Z LF
        out.U8(byte);
    appendChunk(out, "IHDR", header);
    appendChunk(out, "IDAT", data);
    appendChunk(out, "IEND", Bytes{});
    return out;
}

// An icon image: a bitmap header, the colour rows bottom-up, then the 1-bit transparency mask
// (rows padded to 4 bytes), which marks the fully transparent pixels for old readers.
Bytes bitmapImage(int size) {
    const std::uint32_t maskRowBytes = (size + 31) / 32 * 4;
    Bytes out;
    out.U32(40); // BITMAPINFOHEADER
    out.U32(size);
    out.U32(2 * size); // colour and mask stacked
    out.U16(1);
    out.U16(32);
    out.U32(0); // BI_RGB
    out.U32(size * size * 4 + maskRowBytes * size);
    for (int unused = 0; unused < 4; ++unused)
        out.U32(0);
    for (int row = size - 1; row >= 0; --row)
        for (int column = 0; column < size; ++column)
            out.U32(pixel(size, column, row));
    for (int row = size - 1; row >= 0; --row) {
        std::vector<std::uint8_t> mask(maskRowBytes, 0);
        for (int column = 0; column < size; ++column)
            if (pixel(size, column, row) >> 24 == 0)
                mask[column / 8] |= 0x80 >> (column % 8);
        for (std::uint8_t byte : mask)
            out.U8(byte);
    }
    return out;
}

Bytes iconFile() {
    constexpr int count = sizeof kSizes / sizeof kSizes[0];
    std::vector<Bytes> images;
    for (int size : kSizes) {
        images.push_back(size >= kPngFromSize ? pngImage(size) : bitmapImage(size));
        if (images.back().Size() == 0)
            return {};
    }
    Bytes out;
    out.U16(0);
    out.U16(1); // an icon, not a cursor
    out.U16(count);
    std::uint32_t offset = 6 + 16 * count;
    for (int i = 0; i < count; ++i) {
        out.U8(kSizes[i] % 256); // 0 stands for 256
        out.U8(kSizes[i] % 256);
        out.U8(0);
        out.U8(0);
        out.U16(1);
        out.U16(32);
        out.U32(images[i].Size());
        out.U32(offset);
        offset += images[i].Size();
    }
    for (const Bytes& one : images)
        out.Append(one);
    return out;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.ico\n", argv[0]);
        return 2;
    }
    Bytes icon = iconFile();
    if (icon.Size() == 0) {
        std::fprintf(stderr, "cannot compress the icon\n");
        return 1;
    }
    std::ofstream file(argv[1], std::ios::binary);
    file.write(icon.Data().data(), static_cast<std::streamsize>(icon.Size()));
    file.close();
    if (!file) {
        std::fprintf(stderr, "cannot write %s\n", argv[1]);
        return 1;
    }
    return 0;
}
