#pragma once

#include <QFont>
#include <QtGlobal>
#include <qnamespace.h>

class QWidget;

namespace qb {

// The window hints of a dialog with a fixed border: a caption with the system menu and
// the close button, no minimize, maximize or help button, a frame that does not
// resize. The dialog gives itself a fixed size as well.
Qt::WindowFlags fixedDialogFlags();

// Moves a window so that its frame (caption and border included, as far as the
// window system has told them) is centred on the available area of the screen it is
// on, or of the primary screen when it is on none. Does nothing without a screen.
void centerOnScreen(QWidget *window);

// The fonts the layouts name ("MS Sans Serif", "Arial", "Times New Roman", "Courier
// New") are not on a Linux desktop; fontconfig would pick whatever face it likes best,
// often a much wider one, and the texts would no longer fit their places. This puts
// the metric twins of the Liberation family (and, for "MS Sans Serif", the face that
// measures like it) in their place. Called at start-up, before any window and before
// any font is looked up on another thread; calls after the first do nothing.
void installFontStandIns();

// The layouts' dialog font, "MS Sans Serif" at 8 points (11 pixels high), which the
// windows were laid out for. Where the face is not installed, it is asked for at 10
// pixels, and "Liberation Sans" stands in (installFontStandIns, done here on first
// use): at 10 pixels it sets the layouts' texts as wide as the original face did; at
// 11 its letters are a tenth wider, and "Status..." or "Cancel" no longer fit.
QFont msSansSerif();

} // namespace qb
