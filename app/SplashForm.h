#pragma once

#include <QWidget>

namespace qb {
class TGIFImage;
}

// The splash screen shown while the program starts: a window without border or
// caption, 350 x 340 at screen position 208, 99, filled by the "splash" picture.
class TSplashform : public QWidget
{
    Q_OBJECT

public:
    explicit TSplashform(QWidget *parent = nullptr);
    void FormCreate();
    // Has the splash picture decoded on a thread of its own for the next splash screen
    // to be made: the start has it decoded while it goes on.
    static void decodePictureAhead();

    // Runs the event loop (no user input) until the picture has been painted into the
    // shown window and handed to the window system, or until the time limit passes.
    // Returns whether it was painted.
    bool waitUntilPainted(int timeLimitMs);

    qb::TGIFImage *GIFImage1 = nullptr;

signals:
    void painted();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;

private:
    bool m_paintPosted = false;
    bool m_painted = false;
};

// Creates the splash screen and shows it; returns once its picture is on the screen
// (a window that is mapped but not painted shows as a black box for as long as the
// catalog takes to open), or after a short time limit, so that a window system that
// never exposes it does not hold up the start.
TSplashform *showSplashScreen();

// The splash screen while it exists (the start-up sequence frees it).
extern TSplashform *Splashform;
