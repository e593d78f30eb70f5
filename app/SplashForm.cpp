#include "app/SplashForm.h"

#include "platform/widgets/GifImage.h"

#include <QEvent>
#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>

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
    GIFImage1->installEventFilter(this);
    FormCreate();
}

void TSplashform::FormCreate()
{
    // The picture covers the whole window, so the window's own background is not painted.
    setAttribute(Qt::WA_NoSystemBackground);
    setAttribute(Qt::WA_OpaquePaintEvent);
    GIFImage1->loadFromResource(QStringLiteral("splash"));
}

void TSplashform::decodePictureAhead()
{
    qb::TGIFImage::decodeAhead(QStringLiteral("splash"));
}

bool TSplashform::eventFilter(QObject *watched, QEvent *event)
{
    // The picture covers the whole window, so its paint is the window's. The signal is
    // queued: it arrives after the paint pass has been flushed to the window system.
    if (watched == GIFImage1 && event->type() == QEvent::Paint && !m_paintPosted) {
        m_paintPosted = true;
        QMetaObject::invokeMethod(
            this,
            [this] {
                m_painted = true;
                emit painted();
            },
            Qt::QueuedConnection);
    }
    return QWidget::eventFilter(watched, event);
}

bool TSplashform::waitUntilPainted(int timeLimitMs)
{
    QEventLoop loop;
    QTimer limit;
    limit.setSingleShot(true);
    connect(&limit, &QTimer::timeout, &loop, &QEventLoop::quit);
    connect(this, &TSplashform::painted, &loop, &QEventLoop::quit);
    if (!m_painted) {
        limit.start(timeLimitMs);
        loop.exec(QEventLoop::ExcludeUserInputEvents);
    }
    // What was painted reaches the screen before the start-up blocks in its own work.
    QGuiApplication::sync();
    return m_painted;
}

TSplashform *showSplashScreen()
{
    auto *splash = new TSplashform;
    splash->show();
    splash->waitUntilPainted(1000);
    return splash;
}
