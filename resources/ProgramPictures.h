#pragma once

#include <QStringList>

namespace qb {

// The program's pictures, compiled into the program as Qt resources:
//   :/gif/<name>.gif and :/gif/<name>@2x.gif   "splash", "logo", "DOWNLOAD", "SCAN"
//   :/cursor/HAND.png and :/cursor/HAND@2x.png the hand cursor; its hot spot, in the
//                                              1x picture's pixels, is the PNG text
//                                              "HotSpot" ("x,y")
//   :/glyph/<Command>.png and @2x               the speed bar's 16 x 16 glyphs
//   :/icon/quillbase-<N>.png                    the program's icon, N x N pixels, each
//                                              size painted on its own
// The widgets find them by name without regard to case. The pictures are painted by
// resources/tools/qbpictures; `cmake --build build --target qb_pictures` paints them again.
QStringList programGifNames();
// The names of the speed bar glyphs, one per command of the bar.
QStringList programGlyphNames();
// The sizes of the program's icon, smallest first (the desktop's icon theme sizes).
QList<int> programIconSizes();

} // namespace qb
