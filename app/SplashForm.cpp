#include "SplashForm.h"

#include "GifImage.h"

TSplashform *Splashform = nullptr;

TSplashform::TSplashform(QWidget *parent)
    : QWidget(parent, Qt::SplashScreen | Qt::FramelessWindowHint)
{
    setObjectName(QStringLiteral("Splashform"));
    setFixedSize(350, 340);
    move(208, 99);
    GIFImage1 = new qb::TGIFImage(this);
    GIFImage1->setObjectName(QStringLiteral("GIFImage1"));
    GIFImage1->setGeometry(0, 0, 350, 340);
    GIFImage1->setLoop(false);
    GIFImage1->setAccessibleName(QStringLiteral("Quillbase 1.2"));
    FormCreate();
}

void TSplashform::FormCreate()
{
    // The picture covers the whole window, so the window's own background is not painted.
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    GIFImage1->loadFromResource(QStringLiteral("splash"));
}
