#pragma once

#include <QByteArray>
#include <QColor>
#include <QImage>
#include <QList>

namespace qb::gif {

// One picture of an animation: a full frame of the animation's size (any format; it is
// converted to ARGB32) and the time it stays on screen.
struct Frame
{
    QImage image;
    int delayMs = 100;
};

struct Animation
{
    QList<Frame> frames;
    // Repeats written in the NETSCAPE2.0 extension: 0 forever, n that many times;
    // -1 writes no extension, so readers play the frames once.
    int loopCount = -1;
    // Pixels at least this opaque are drawn, blended over the matte colour; the others
    // are transparent (GIF has one transparent colour, no partial transparency).
    int alphaThreshold = 96;
    QColor matte = QColor(0xef, 0xef, 0xef);
};

// Encodes a GIF89a file: each frame with its own colour table of at most 256 colours
// (median cut when the frame has more), LZW-compressed image data, a graphic control
// extension for the delay and transparency, and the loop extension when asked for.
// Frames must all have the size of the first. Deterministic: the same frames give the
// same bytes.
QByteArray encode(const Animation &animation);

// The colours a frame is reduced to, and each pixel's index into them; index
// `transparent` (when >= 0) marks transparent pixels. Exposed for tests.
struct IndexedFrame
{
    QList<QRgb> palette;
    QByteArray indices; // width * height bytes, row by row
    int transparent = -1;
};
IndexedFrame quantize(const QImage &image, int alphaThreshold, QColor matte);

// LZW compression of indices as GIF stores it, without the sub-block framing.
QByteArray lzwCompress(const QByteArray &indices, int minCodeSize);

} // namespace qb::gif
