#include "platform/widgets/GifPicture.h"

#include <array>
#include <cstring>
#include <vector>

namespace qb {

namespace {

// Larger pictures are left to Qt's reader (and its allocation limit).
constexpr qint64 kMaxPixels = 16 * 1024 * 1024;
constexpr int kMaxCodes = 4096; // LZW codes are at most 12 bits

// Skips a run of data sub-blocks up to and with its terminator; false when the bytes
// end first.
bool skipSubBlocks(const uchar *d, qsizetype n, qsizetype *at)
{
    while (*at < n) {
        const int size = d[(*at)++];
        if (size == 0)
            return true;
        if (n - *at < size)
            return false;
        *at += size;
    }
    return false;
}

// The LZW-coded pixels of an image of `total` pixels, each written as its colour.
// False when the codes are not sound or do not give exactly `total` pixels.
bool decodePixels(const std::vector<uchar> &data, int minCodeSize, const QRgb *palette, int colors,
    QRgb *out, qint64 total)
{
    const int clear = 1 << minCodeSize, end = clear + 1;
    // Every code's string: the code it extends, its last and first index, its length.
    std::array<quint16, kMaxCodes> prefix {};
    std::array<uchar, kMaxCodes> suffix {}, first {};
    std::array<quint16, kMaxCodes> length {};
    for (int i = 0; i < clear; ++i) {
        suffix[size_t(i)] = uchar(i);
        first[size_t(i)] = uchar(i);
        length[size_t(i)] = 1;
    }
    int codeSize = minCodeSize + 1, next = end + 1, previous = -1;
    qint64 pos = 0;
    quint32 bits = 0;
    int bitCount = 0;
    size_t k = 0;
    const size_t size = data.size();
    for (;;) {
        while (bitCount < codeSize) {
            if (k >= size)
                return pos == total; // no end code: the data ends here
            bits |= quint32(data[k++]) << bitCount;
            bitCount += 8;
        }
        const int code = int(bits & ((1u << codeSize) - 1));
        bits >>= codeSize;
        bitCount -= codeSize;
        if (code == clear) {
            codeSize = minCodeSize + 1;
            next = end + 1;
            previous = -1;
            continue;
        }
        if (code == end)
            return pos == total;
        if (code < clear && code >= colors)
            return false; // an index the colour table does not hold
        int len = 0;
        if (previous < 0) {
            if (code >= clear)
                return false; // a string code before any string
            len = 1;
        } else if (code < next) {
            len = length[size_t(code)];
            if (next < kMaxCodes) {
                prefix[size_t(next)] = quint16(previous);
                suffix[size_t(next)] = first[size_t(code)];
                first[size_t(next)] = first[size_t(previous)];
                length[size_t(next)] = quint16(length[size_t(previous)] + 1);
                ++next;
            }
        } else if (code == next && next < kMaxCodes) {
            // The string of the code being defined: the previous one and its first index.
            prefix[size_t(next)] = quint16(previous);
            suffix[size_t(next)] = first[size_t(previous)];
            first[size_t(next)] = first[size_t(previous)];
            length[size_t(next)] = quint16(length[size_t(previous)] + 1);
            len = length[size_t(next)];
            ++next;
        } else {
            return false;
        }
        if (total - pos < len)
            return false; // more pixels than the image has
        int c = code;
        for (int i = len - 1; i >= 0; --i) {
            out[pos + i] = palette[suffix[size_t(c)]];
            c = prefix[size_t(c)];
        }
        pos += len;
        if (next == (1 << codeSize) && codeSize < 12)
            ++codeSize;
        previous = code;
    }
}

} // namespace

bool readStillGif(const QByteArray &file, StillGif *out)
{
    const auto *d = reinterpret_cast<const uchar *>(file.constData());
    const qsizetype n = file.size();
    if (n < 13 || (std::memcmp(d, "GIF87a", 6) != 0 && std::memcmp(d, "GIF89a", 6) != 0))
        return false;
    const int width = d[6] | d[7] << 8, height = d[8] | d[9] << 8;
    if (width == 0 || height == 0 || qint64(width) * height > kMaxPixels)
        return false;
    qsizetype at = 13;
    const uchar *table = nullptr;
    int colors = 0;
    if (d[10] & 0x80) {
        colors = 2 << (d[10] & 7);
        if (n - at < 3 * colors)
            return false;
        table = d + at;
        at += 3 * colors;
    }

    // Extensions before the image: one graphic control without transparency, comments.
    int delayMs = 100;
    bool control = false;
    for (;;) {
        if (at >= n)
            return false;
        const int block = d[at++];
        if (block == 0x2C)
            break;
        if (block != 0x21 || at >= n)
            return false;
        const int label = d[at++];
        if (label == 0xF9) {
            if (control || n - at < 6 || d[at] != 4 || d[at + 5] != 0 || (d[at + 1] & 0x01))
                return false;
            control = true;
            // As Qt's reader: hundredths of a second, and 100 ms for less than 2.
            const int hundredths = d[at + 2] | d[at + 3] << 8;
            delayMs = hundredths >= 2 ? hundredths * 10 : 100;
            at += 6;
        } else if (label == 0xFE) {
            if (!skipSubBlocks(d, n, &at))
                return false;
        } else {
            return false; // an application extension (a loop count), plain text, ...
        }
    }

    // The image: the whole picture, not interlaced.
    if (n - at < 9)
        return false;
    const int left = d[at] | d[at + 1] << 8, top = d[at + 2] | d[at + 3] << 8;
    const int w = d[at + 4] | d[at + 5] << 8, h = d[at + 6] | d[at + 7] << 8;
    const int flags = d[at + 8];
    at += 9;
    if (left != 0 || top != 0 || w != width || h != height || (flags & 0x40))
        return false;
    if (flags & 0x80) {
        colors = 2 << (flags & 7);
        if (n - at < 3 * colors)
            return false;
        table = d + at;
        at += 3 * colors;
    }
    if (!table || at >= n)
        return false;
    const int minCodeSize = d[at++];
    if (minCodeSize < 2 || minCodeSize > 8)
        return false;
    std::vector<uchar> data;
    while (at < n) {
        const int size = d[at++];
        if (size == 0)
            break;
        if (n - at < size)
            return false;
        data.insert(data.end(), d + at, d + at + size);
        at += size;
    }
    // Nothing follows but the trailer: no second frame.
    if (at >= n || d[at] != 0x3B)
        return false;

    std::array<QRgb, 256> palette {};
    for (int i = 0; i < colors; ++i)
        palette[size_t(i)] = qRgb(table[3 * i], table[3 * i + 1], table[3 * i + 2]);
    QImage image(width, height, QImage::Format_ARGB32_Premultiplied);
    if (image.isNull() || image.bytesPerLine() != qsizetype(width) * 4)
        return false;
    if (!decodePixels(data, minCodeSize, palette.data(), colors,
            reinterpret_cast<QRgb *>(image.bits()), qint64(width) * height))
        return false;
    out->image = std::move(image);
    out->delayMs = delayMs;
    return true;
}

} // namespace qb
