#include "resources/tools/GifWriter.h"

#include <QHash>

#include <algorithm>
#include <array>
#include <climits>
#include <cmath>
#include <vector>

namespace qb::gif {

namespace {

struct ColorCount
{
    QRgb rgb;
    qint64 count;
};

// A box of colours in the median cut: a range of the colour list.
struct Box
{
    int begin;
    int end;
};

int channel(QRgb c, int ch)
{
    return ch == 0 ? qRed(c) : ch == 1 ? qGreen(c) : qBlue(c);
}

QList<QRgb> medianCut(std::vector<ColorCount> colors, int maxColors)
{
    std::vector<Box> boxes {{0, int(colors.size())}};
    auto widest = [&](const Box &b, int *outChannel) {
        int best = -1;
        int bestCh = 0;
        for (int ch = 0; ch < 3; ++ch) {
            int lo = 255, hi = 0;
            for (int i = b.begin; i < b.end; ++i) {
                lo = std::min(lo, channel(colors[i].rgb, ch));
                hi = std::max(hi, channel(colors[i].rgb, ch));
            }
            if (hi - lo > best) {
                best = hi - lo;
                bestCh = ch;
            }
        }
        *outChannel = bestCh;
        return best;
    };
    while (int(boxes.size()) < maxColors) {
        // Split the box whose widest channel, weighted by its pixel count, is largest.
        int pick = -1;
        int pickCh = 0;
        double pickScore = 0;
        for (size_t i = 0; i < boxes.size(); ++i) {
            if (boxes[i].end - boxes[i].begin < 2)
                continue;
            int ch = 0;
            const int range = widest(boxes[i], &ch);
            qint64 pixels = 0;
            for (int j = boxes[i].begin; j < boxes[i].end; ++j)
                pixels += colors[j].count;
            const double score = double(range) * std::sqrt(double(pixels));
            if (range > 0 && score > pickScore) {
                pickScore = score;
                pick = int(i);
                pickCh = ch;
            }
        }
        if (pick < 0)
            break;
        Box b = boxes[pick];
        std::sort(colors.begin() + b.begin, colors.begin() + b.end,
            [pickCh](const ColorCount &x, const ColorCount &y) {
                const int cx = channel(x.rgb, pickCh), cy = channel(y.rgb, pickCh);
                return cx != cy ? cx < cy : x.rgb < y.rgb;
            });
        qint64 total = 0;
        for (int j = b.begin; j < b.end; ++j)
            total += colors[j].count;
        qint64 acc = 0;
        int split = b.begin + 1;
        for (int j = b.begin; j < b.end - 1; ++j) {
            acc += colors[j].count;
            split = j + 1;
            if (acc * 2 >= total)
                break;
        }
        boxes[pick] = {b.begin, split};
        boxes.push_back({split, b.end});
    }
    QList<QRgb> palette;
    for (const Box &b : boxes) {
        double r = 0, g = 0, bl = 0, n = 0;
        for (int j = b.begin; j < b.end; ++j) {
            const double w = double(colors[j].count);
            r += qRed(colors[j].rgb) * w;
            g += qGreen(colors[j].rgb) * w;
            bl += qBlue(colors[j].rgb) * w;
            n += w;
        }
        palette.append(qRgb(int(r / n + 0.5), int(g / n + 0.5), int(bl / n + 0.5)));
    }
    return palette;
}

int nearest(const QList<QRgb> &palette, QRgb c)
{
    int best = 0;
    int bestDist = INT_MAX;
    for (int i = 0; i < palette.size(); ++i) {
        const int dr = qRed(palette[i]) - qRed(c);
        const int dg = qGreen(palette[i]) - qGreen(c);
        const int db = qBlue(palette[i]) - qBlue(c);
        // Weighted towards green, as the eye is.
        const int d = 3 * dr * dr + 4 * dg * dg + 2 * db * db;
        if (d < bestDist) {
            bestDist = d;
            best = i;
        }
    }
    return best;
}

void put16(QByteArray &out, int v)
{
    out += char(v & 0xff);
    out += char((v >> 8) & 0xff);
}

int bitsFor(int colors)
{
    int bits = 1;
    while ((1 << bits) < colors)
        ++bits;
    return bits;
}

} // namespace

IndexedFrame quantize(const QImage &source, int alphaThreshold, QColor matte)
{
    const QImage image = source.convertToFormat(QImage::Format_ARGB32);
    const int w = image.width();
    const int h = image.height();
    std::vector<QRgb> opaque(size_t(w) * size_t(h));
    std::vector<bool> clear(size_t(w) * size_t(h), false);
    bool anyClear = false;
    QHash<QRgb, qint64> histogram;
    for (int y = 0; y < h; ++y) {
        const QRgb *line = reinterpret_cast<const QRgb *>(image.constScanLine(y));
        for (int x = 0; x < w; ++x) {
            const QRgb p = line[x];
            const size_t at = size_t(y) * size_t(w) + size_t(x);
            const int a = qAlpha(p);
            if (a < alphaThreshold) {
                clear[at] = true;
                anyClear = true;
                continue;
            }
            QRgb c = p;
            if (a < 255) {
                auto mix = [a](int fg, int bg) { return (fg * a + bg * (255 - a) + 127) / 255; };
                c = qRgb(mix(qRed(p), matte.red()), mix(qGreen(p), matte.green()),
                    mix(qBlue(p), matte.blue()));
            } else {
                c = p | 0xff000000u;
            }
            opaque[at] = c;
            ++histogram[c];
        }
    }

    IndexedFrame frame;
    const int maxColors = anyClear ? 255 : 256;
    if (histogram.size() <= maxColors) {
        for (auto it = histogram.cbegin(); it != histogram.cend(); ++it)
            frame.palette.append(it.key());
        std::sort(frame.palette.begin(), frame.palette.end());
    } else {
        std::vector<ColorCount> colors;
        colors.reserve(size_t(histogram.size()));
        for (auto it = histogram.cbegin(); it != histogram.cend(); ++it)
            colors.push_back({it.key(), it.value()});
        std::sort(colors.begin(), colors.end(),
            [](const ColorCount &a, const ColorCount &b) { return a.rgb < b.rgb; });
        frame.palette = medianCut(std::move(colors), maxColors);
    }
    if (frame.palette.isEmpty())
        frame.palette.append(qRgb(0, 0, 0));
    if (anyClear) {
        frame.transparent = int(frame.palette.size());
        frame.palette.append(matte.rgb());
    }

    QHash<QRgb, int> lookup;
    frame.indices.resize(qsizetype(w) * h);
    for (size_t i = 0; i < opaque.size(); ++i) {
        if (clear[i]) {
            frame.indices[qsizetype(i)] = char(frame.transparent);
            continue;
        }
        auto it = lookup.find(opaque[i]);
        if (it == lookup.end()) {
            const int limit = anyClear ? int(frame.palette.size()) - 1 : int(frame.palette.size());
            it = lookup.insert(opaque[i], nearest(frame.palette.mid(0, limit), opaque[i]));
        }
        frame.indices[qsizetype(i)] = char(it.value());
    }
    return frame;
}

QByteArray lzwCompress(const QByteArray &indices, int minCodeSize)
{
    const int clearCode = 1 << minCodeSize;
    const int endCode = clearCode + 1;
    constexpr int MaxCodes = 4096;

    QByteArray out;
    quint32 bitBuffer = 0;
    int bitCount = 0;
    int codeSize = minCodeSize + 1;
    auto putCode = [&](int code) {
        bitBuffer |= quint32(code) << bitCount;
        bitCount += codeSize;
        while (bitCount >= 8) {
            out += char(bitBuffer & 0xff);
            bitBuffer >>= 8;
            bitCount -= 8;
        }
    };

    // next[prefix * 256 + byte]: the code for prefix followed by byte, 0 when none yet.
    std::vector<quint16> next(size_t(MaxCodes) * 256, 0);
    int nextCode = endCode + 1;
    auto reset = [&] {
        std::fill(next.begin(), next.end(), quint16(0));
        nextCode = endCode + 1;
        codeSize = minCodeSize + 1;
    };

    putCode(clearCode);
    if (indices.isEmpty()) {
        putCode(endCode);
    } else {
        int prefix = quint8(indices.at(0));
        for (qsizetype i = 1; i < indices.size(); ++i) {
            const int byte = quint8(indices.at(i));
            const size_t slot = size_t(prefix) * 256 + size_t(byte);
            if (next[slot] != 0) {
                prefix = next[slot];
                continue;
            }
            putCode(prefix);
            if (nextCode < MaxCodes) {
                next[slot] = quint16(nextCode);
                // The decoder widens its codes once the code it will assign next no longer
                // fits, which is one step after we add it here.
                if (nextCode == (1 << codeSize) && codeSize < 12)
                    ++codeSize;
                ++nextCode;
            } else {
                putCode(clearCode);
                reset();
            }
            prefix = byte;
        }
        putCode(prefix);
        putCode(endCode);
    }
    if (bitCount > 0)
        out += char(bitBuffer & 0xff);
    return out;
}

QByteArray encode(const Animation &animation)
{
    QByteArray out;
    if (animation.frames.isEmpty())
        return out;
    const QSize size = animation.frames.first().image.size();

    out += "GIF89a";
    put16(out, size.width());
    put16(out, size.height());
    out += char(0x00); // no global colour table: every frame carries its own
    out += char(0x00); // background colour index
    out += char(0x00); // no aspect ratio

    if (animation.loopCount >= 0) {
        out += "\x21\xff\x0b";
        out += "NETSCAPE2.0";
        out += "\x03\x01";
        put16(out, std::min(animation.loopCount, 0xffff));
        out += char(0x00);
    }

    for (const Frame &f : animation.frames) {
        Q_ASSERT(f.image.size() == size);
        const IndexedFrame frame = quantize(f.image, animation.alphaThreshold, animation.matte);
        const int tableBits = bitsFor(int(frame.palette.size()));
        const bool transparent = frame.transparent >= 0;

        // Graphic control extension: frames are whole pictures, so a frame with clear
        // pixels is removed (restored to background) before the next is drawn, and an
        // opaque one simply stays under it.
        out += "\x21\xf9\x04";
        const int disposal = transparent ? 2 : 1;
        out += char((disposal << 2) | (transparent ? 1 : 0));
        put16(out, std::clamp((f.delayMs + 5) / 10, 0, 0xffff));
        out += char(transparent ? frame.transparent : 0);
        out += char(0x00);

        // Image descriptor with a local colour table.
        out += char(0x2c);
        put16(out, 0);
        put16(out, 0);
        put16(out, size.width());
        put16(out, size.height());
        out += char(0x80 | (tableBits - 1));
        for (int i = 0; i < (1 << tableBits); ++i) {
            const QRgb c = i < frame.palette.size() ? frame.palette[i] : qRgb(0, 0, 0);
            out += char(qRed(c));
            out += char(qGreen(c));
            out += char(qBlue(c));
        }

        const int minCodeSize = std::max(2, tableBits);
        out += char(minCodeSize);
        const QByteArray data = lzwCompress(frame.indices, minCodeSize);
        for (qsizetype at = 0; at < data.size(); at += 255) {
            const qsizetype n = std::min<qsizetype>(255, data.size() - at);
            out += char(n);
            out += data.mid(at, n);
        }
        out += char(0x00);
    }
    out += char(0x3b);
    return out;
}

} // namespace qb::gif
