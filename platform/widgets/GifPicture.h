#pragma once

#include <QByteArray>
#include <QImage>

namespace qb {

// One still GIF picture read straight from its bytes: one image that covers the whole
// picture, opaque (no transparent colour), not interlaced, with no application
// extension (so no loop count), from a colour table that holds every index it uses.
// The splash screen's picture is such a one; reading it this way takes a fraction of
// what Qt's GIF reader takes (the reader also has to be loaded first).
//
// Gives exactly what Qt's reader gives for such a file: the picture as an opaque
// ARGB32 premultiplied image and the delay QImageReader::nextImageDelay() reports
// after reading it (the graphic control's delay in milliseconds; 100 when it gives
// less than 20 or there is none). Returns false for anything else (an animation,
// transparency, interlacing, damaged or unusual data), which is left to Qt's reader.
struct StillGif
{
    QImage image;
    int delayMs = 100;
};
bool readStillGif(const QByteArray &file, StillGif *out);

} // namespace qb
