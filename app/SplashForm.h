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

    qb::TGIFImage *GIFImage1 = nullptr;
};

// The splash screen while it exists (the start-up sequence frees it).
extern TSplashform *Splashform;
