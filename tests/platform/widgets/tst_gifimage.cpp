#include "platform/widgets/GifImage.h"
#include "platform/widgets/GifPicture.h"
#include "platform/widgets/ResourceLookup.h"
#include "resources/ProgramPictures.h"
#include "resources/tools/GifWriter.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

using namespace qb;
using namespace Qt::StringLiterals;

namespace {

QImage render(QWidget &widget, qreal dpr)
{
    QImage image(widget.size() * dpr, QImage::Format_ARGB32_Premultiplied);
    image.setDevicePixelRatio(dpr);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren); // no window background
    return image;
}

// Writes a small animation of `frames` frames, each a bar at another place.
QString writeAnimation(
    const QTemporaryDir &dir, const QString &name, int frames, int delayMs, int loopCount)
{
    gif::Animation animation;
    animation.loopCount = loopCount;
    for (int i = 0; i < frames; ++i) {
        QImage image(20, 10, QImage::Format_ARGB32);
        image.fill(Qt::white);
        QPainter p(&image);
        p.fillRect(i * 4, 0, 4, 10, Qt::blue);
        p.end();
        animation.frames.append({image, delayMs});
    }
    const QString path = dir.filePath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly))
        return {};
    f.write(gif::encode(animation));
    return path;
}

} // namespace

class TestGifImage : public QObject
{
    Q_OBJECT

private slots:
    void loadsEveryPicture_data();
    void loadsEveryPicture();
    void scanTiming();
    void unknownAndDamagedPictures();
    void centredNotStretched();
    void sharpAtDoubleSize();
    void sharpOnScreen();
    void playsOnceWithoutLoop();
    void loopsAsTheFileSays();
    void stopKeepsTheFrame();
    void clicks();
    void handCursor();
    void glyphs();
    void picturesFoundInAnyFolder();
    void stillPicturesReadAsQtReadsThem_data();
    void stillPicturesReadAsQtReadsThem();
    void damagedStillPicturesAreLeftToQt();
    void picturesDecodedAheadAreThePictures_data();
    void picturesDecodedAheadAreThePictures();
    void iconsDecodedAheadAreTheFilesIcons_data();
    void iconsDecodedAheadAreTheFilesIcons();
};

void TestGifImage::loadsEveryPicture_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("stored");
    QTest::addColumn<QSize>("size");
    QTest::addColumn<int>("frames");

    QTest::newRow("splash") << u"splash"_s << u"splash"_s << QSize(350, 340) << 1;
    QTest::newRow("logo") << u"logo"_s << u"logo"_s << QSize(87, 101) << 14;
    QTest::newRow("download as stored") << u"DOWNLOAD"_s << u"DOWNLOAD"_s << QSize(50, 50) << 10;
    QTest::newRow("download in small letters")
        << u"download"_s << u"DOWNLOAD"_s << QSize(50, 50) << 10;
    QTest::newRow("Scan") << u"Scan"_s << u"SCAN"_s << QSize(34, 35) << 5;
    QTest::newRow("SPLASH") << u"SPLASH"_s << u"splash"_s << QSize(350, 340) << 1;
}

void TestGifImage::loadsEveryPicture()
{
    QFETCH(QString, name);
    QFETCH(QString, stored);
    QFETCH(QSize, size);
    QFETCH(int, frames);

    QVERIFY(programGifNames().contains(stored));
    TGIFImage picture;
    QVERIFY(picture.loadFromResource(name));
    QCOMPARE(picture.pictureName(), stored);
    QCOMPARE(picture.pictureSize(), size);
    QCOMPARE(picture.frameCount(), frames);
    QVERIFY(picture.hasDoubleSize());
    QCOMPARE(picture.accessibleName(), stored);
    for (int i = 0; i < frames; ++i) {
        QCOMPARE(picture.frameImage(i, 1.0).size(), size);
        QCOMPARE(picture.frameImage(i, 2.0).size(), size * 2);
        QCOMPARE(picture.frameImage(i, 2.0).deviceIndependentSize().toSize(), size);
    }
    // The frames of an animation differ from one another.
    if (frames > 1)
        QVERIFY(picture.frameImage(0, 1.0) != picture.frameImage(1, 1.0));
}

void TestGifImage::scanTiming()
{
    TGIFImage picture;
    QVERIFY(picture.loadFromResource(u"SCAN"_s));
    QCOMPARE(picture.frameCount(), 5);
    for (int i = 0; i < 5; ++i)
        QCOMPARE(picture.frameDelay(i), 500);
    QCOMPARE(picture.fileLoopCount(), 1000);

    TGIFImage download;
    QVERIFY(download.loadFromResource(u"download"_s));
    QCOMPARE(download.fileLoopCount(), -1); // forever
    TGIFImage splash;
    QVERIFY(splash.loadFromResource(u"splash"_s));
    QCOMPARE(splash.fileLoopCount(), 0); // no loop given
}

void TestGifImage::unknownAndDamagedPictures()
{
    TGIFImage picture;
    QVERIFY(picture.loadFromResource(u"SCAN"_s));
    QVERIFY(!picture.loadFromResource(u"SCAN@2x"_s));
    QVERIFY(picture.isEmpty());
    QVERIFY(!picture.loadFromResource(u"nothing"_s));
    QVERIFY(!picture.loadFromResource(QString()));
    QCOMPARE(picture.frameCount(), 0);
    QCOMPARE(picture.frameImage(0, 1.0), QImage());

    QTemporaryDir dir;
    const QString good = writeAnimation(dir, u"good.gif"_s, 3, 50, 0);
    QFile f(good);
    QVERIFY(f.open(QIODevice::ReadOnly));
    const QByteArray bytes = f.readAll();
    f.close();
    const QString junk = dir.filePath(u"junk.gif"_s);
    QFile j(junk);
    QVERIFY(j.open(QIODevice::WriteOnly));
    j.write("GIF89a\xff\xff\xff\xff garbage");
    j.close();
    QVERIFY(!picture.loadFromFile(junk));
    QVERIFY(picture.isEmpty());
    // A file cut short keeps the frames it holds whole, or none.
    const QString cut = dir.filePath(u"cut.gif"_s);
    QFile c(cut);
    QVERIFY(c.open(QIODevice::WriteOnly));
    c.write(bytes.left(bytes.size() / 2));
    c.close();
    picture.loadFromFile(cut);
    QVERIFY(picture.frameCount() < 3);
    picture.setAnimate(true);
    picture.setAnimate(false);
}

void TestGifImage::centredNotStretched()
{
    TGIFImage picture;
    picture.resize(100, 90);
    QVERIFY(picture.loadFromResource(u"SCAN"_s));
    const QImage image = render(picture, 1.0);
    QRect drawn;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0)
                drawn |= QRect(x, y, 1, 1);
    // Inside the picture's own rectangle, centred, at its own size.
    const QRect place((100 - 34) / 2, (90 - 35) / 2, 34, 35);
    QVERIFY2(place.contains(drawn),
        qPrintable(
            u"%1,%2 %3x%4"_s.arg(drawn.x()).arg(drawn.y()).arg(drawn.width()).arg(drawn.height())));
    QVERIFY(drawn.width() > 25 && drawn.height() > 20);
    QCOMPARE(image.copy(place), picture.frameImage(0, 1.0).convertToFormat(image.format()));

    picture.setAutoSize(true);
    QCOMPARE(picture.size(), QSize(34, 35));
    QCOMPARE(picture.sizeHint(), QSize(34, 35));
}

void TestGifImage::sharpAtDoubleSize()
{
    TGIFImage picture;
    picture.resize(50, 50);
    QVERIFY(picture.loadFromResource(u"download"_s));
    const QImage twice = render(picture, 2.0);
    QCOMPARE(twice.size(), QSize(100, 100));
    // At 2x the control draws the @2x picture pixel for pixel, not the 1x one enlarged.
    QImage expected = picture.frameImage(0, 2.0).convertToFormat(twice.format());
    expected.setDevicePixelRatio(2.0);
    QCOMPARE(twice, expected);
    QImage enlarged = picture.frameImage(0, 1.0).scaled(100, 100).convertToFormat(twice.format());
    enlarged.setDevicePixelRatio(2.0);
    QVERIFY(twice != enlarged);
    QImage once = picture.frameImage(0, 1.0).convertToFormat(twice.format());
    QCOMPARE(render(picture, 1.0), once);
}

void TestGifImage::sharpOnScreen()
{
    // Run once as it is and once with QT_SCALE_FACTOR=2: the picture drawn on the
    // screen is the one for the screen's pixel ratio.
    TGIFImage picture;
    picture.resize(34, 35);
    QVERIFY(picture.loadFromResource(u"scan"_s));
    picture.show();
    QVERIFY(QTest::qWaitForWindowExposed(&picture));
    const qreal dpr = picture.devicePixelRatioF();
    if (qEnvironmentVariable("QT_SCALE_FACTOR") == u"2")
        QCOMPARE(dpr, 2.0);
    QImage shown = picture.grab().toImage().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    QImage expected = picture.frameImage(0, dpr);
    QCOMPARE(shown.size(), expected.size());
    // The window's background shows through the picture's clear pixels: compare the
    // pixels the picture covers.
    for (int y = 0; y < expected.height(); ++y) {
        for (int x = 0; x < expected.width(); ++x) {
            const QRgb want = expected.pixel(x, y);
            if (qAlpha(want) == 255 && shown.pixel(x, y) != want)
                QFAIL(qPrintable(u"pixel %1,%2 differs"_s.arg(x).arg(y)));
        }
    }
}

void TestGifImage::playsOnceWithoutLoop()
{
    TGIFImage picture;
    QVERIFY(picture.loadFromResource(u"DOWNLOAD"_s));
    picture.setLoop(false);
    QSignalSpy frames(&picture, &TGIFImage::frameChanged);
    QSignalSpy finished(&picture, &TGIFImage::finished);
    picture.setAnimate(true);
    QVERIFY(picture.Animate());
    QVERIFY(finished.wait(5000));
    QCOMPARE(frames.size(), 9);
    for (int i = 0; i < 9; ++i)
        QCOMPARE(frames[i].first().toInt(), i + 1);
    QCOMPARE(picture.currentFrame(), 9);
    QVERIFY(!picture.Animate());
    QTest::qWait(300);
    QCOMPARE(frames.size(), 9);

    // Started again after it ran its course, it begins at the first frame.
    picture.setAnimate(true);
    QCOMPARE(picture.currentFrame(), 0);
    QVERIFY(finished.wait(5000));
    QCOMPARE(finished.size(), 2);
}

void TestGifImage::loopsAsTheFileSays()
{
    QTemporaryDir dir;
    const QString twice = writeAnimation(dir, u"twice.gif"_s, 4, 20, 2);
    TGIFImage picture;
    QVERIFY(picture.loadFromFile(twice));
    QCOMPARE(picture.fileLoopCount(), 2);
    QVERIFY(picture.Loop());
    QSignalSpy frames(&picture, &TGIFImage::frameChanged);
    QSignalSpy finished(&picture, &TGIFImage::finished);
    picture.setAnimate(true);
    QVERIFY(finished.wait(3000));
    // Two plays of four frames: three steps in the first, four in the second.
    QCOMPARE(frames.size(), 7);
    QCOMPARE(picture.currentFrame(), 3);

    const QString once = writeAnimation(dir, u"once.gif"_s, 3, 20, -1);
    QVERIFY(picture.loadFromFile(once));
    frames.clear();
    finished.clear();
    picture.setAnimate(true);
    QVERIFY(finished.wait(3000));
    QCOMPARE(frames.size(), 2);
}

void TestGifImage::stopKeepsTheFrame()
{
    QTemporaryDir dir;
    const QString endless = writeAnimation(dir, u"forever.gif"_s, 3, 20, 0);
    TGIFImage picture;
    QVERIFY(picture.loadFromFile(endless));
    QSignalSpy frames(&picture, &TGIFImage::frameChanged);
    QSignalSpy finished(&picture, &TGIFImage::finished);
    picture.setAnimate(true);
    QTRY_VERIFY_WITH_TIMEOUT(frames.size() >= 8, 3000); // round and round
    QVERIFY(finished.isEmpty());
    picture.setAnimate(false);
    const int stoppedAt = picture.currentFrame();
    const qsizetype seen = frames.size();
    QTest::qWait(150);
    QCOMPARE(frames.size(), seen);
    QCOMPARE(picture.currentFrame(), stoppedAt);
    // A still picture never moves.
    TGIFImage splash;
    QVERIFY(splash.loadFromResource(u"splash"_s));
    QSignalSpy still(&splash, &TGIFImage::frameChanged);
    splash.setAnimate(true);
    QTest::qWait(150);
    QVERIFY(still.isEmpty());
}

void TestGifImage::clicks()
{
    TGIFImage picture;
    picture.resize(87, 101);
    QVERIFY(picture.loadFromResource(u"logo"_s));
    QSignalSpy clicked(&picture, &TGIFImage::clicked);
    QTest::mouseClick(&picture, Qt::LeftButton);
    QCOMPARE(clicked.size(), 0); // not clickable: a plain picture
    QCOMPARE(picture.focusPolicy(), Qt::NoFocus);

    picture.setClickable(true);
    QCOMPARE(picture.focusPolicy(), Qt::StrongFocus);
    QTest::mouseClick(&picture, Qt::LeftButton);
    QCOMPARE(clicked.size(), 1);
    QTest::keyClick(&picture, Qt::Key_Space);
    QTest::keyClick(&picture, Qt::Key_Return);
    QCOMPARE(clicked.size(), 3);
    // A press that ends outside the picture is no click.
    QTest::mousePress(&picture, Qt::LeftButton, {}, QPoint(10, 10));
    QTest::mouseRelease(&picture, Qt::LeftButton, {}, QPoint(200, 200));
    QCOMPARE(clicked.size(), 3);
}

void TestGifImage::handCursor()
{
    const auto hand = loadResourceCursor(u"hand"_s, 1.0);
    QVERIFY(hand.has_value());
    QCOMPARE(hand->shape(), Qt::BitmapCursor);
    QCOMPARE(hand->pixmap().size(), QSize(32, 32));
    QCOMPARE(hand->hotSpot(), QPoint(9, 1));
    // The tip of the finger: the hot spot lies on the drawn hand.
    QVERIFY(qAlpha(hand->pixmap().toImage().pixel(9, 2)) > 0);
    const auto large = loadResourceCursor(u"HAND"_s, 2.0);
    QVERIFY(large.has_value());
    QCOMPARE(large->pixmap().size(), QSize(64, 64));
    QCOMPARE(large->pixmap().devicePixelRatio(), 2.0);
    QVERIFY(!loadResourceCursor(u"arrow"_s, 1.0).has_value());
}

void TestGifImage::glyphs()
{
    for (const QString &name : programGlyphNames()) {
        const QIcon icon = loadResourceIcon(name.toLower());
        QVERIFY2(!icon.isNull(), qPrintable(name));
        QCOMPARE(icon.availableSizes(), (QList<QSize> {QSize(16, 16), QSize(32, 32)}));
        const QImage small = icon.pixmap(QSize(16, 16), 1.0).toImage();
        QCOMPARE(small.size(), QSize(16, 16));
        const QImage large = icon.pixmap(QSize(16, 16), 2.0).toImage();
        QCOMPARE(large.size(), QSize(32, 32));
        // Something is drawn, and not everywhere.
        int drawn = 0;
        for (int y = 0; y < 16; ++y)
            for (int x = 0; x < 16; ++x)
                drawn += qAlpha(small.pixel(x, y)) > 0;
        QVERIFY2(drawn > 30 && drawn < 256, qPrintable(name));
    }
    QVERIFY(loadResourceIcon(u"Exit"_s).isNull());
}

// A picture is found by its name in any case, in the program's resources (looked up
// again and again, as the windows do) and in a folder on disk, which is read afresh on
// every look-up.
void TestGifImage::picturesFoundInAnyFolder()
{
    for (int i = 0; i < 3; ++i) {
        QCOMPARE(findPictureResource(u":/gif"_s, u"download"_s), u":/gif/DOWNLOAD.gif"_s);
        QCOMPARE(findPictureResource(u":/glyph"_s, u"SORT"_s), u":/glyph/Sort.png"_s);
        QCOMPARE(findPictureResource(u":/glyph"_s, u"Sort@2x"_s), QString());
        QCOMPARE(findPictureResource(u":/glyph"_s, u"Exit"_s), QString());
        QCOMPARE(findPictureResource(u":/nothing"_s, u"Sort"_s), QString());
    }
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QCOMPARE(findPictureResource(dir.path(), u"logo"_s), QString());
    QFile b(dir.filePath(u"b.gif"_s));
    QVERIFY(b.open(QIODevice::WriteOnly));
    b.close();
    QCOMPARE(findPictureResource(dir.path(), u"B"_s), dir.filePath(u"b.gif"_s));
    // Of several names that differ in case only, the first in name order.
    QFile big(dir.filePath(u"B.png"_s));
    QVERIFY(big.open(QIODevice::WriteOnly));
    big.close();
    QCOMPARE(findPictureResource(dir.path(), u"b"_s), dir.filePath(u"B.png"_s));
    QVERIFY(QFile::remove(dir.filePath(u"B.png"_s)));
    QCOMPARE(findPictureResource(dir.path(), u"b"_s), dir.filePath(u"b.gif"_s));
}

namespace {

// What Qt's GIF reader makes of a file: its frames as ARGB32 premultiplied and the
// delay after the first.
struct QtRead
{
    QList<QImage> frames;
    int delayMs = 0;
};
QtRead readByQt(const QByteArray &bytes)
{
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer, "gif");
    QtRead r;
    QImage frame;
    while (r.frames.size() < 100 && reader.read(&frame)) {
        r.frames << frame.convertToFormat(QImage::Format_ARGB32_Premultiplied);
        if (r.frames.size() == 1)
            r.delayMs = reader.nextImageDelay();
    }
    return r;
}

QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// A picture with many colours and no long runs, so that the code table fills up.
QImage noisyPicture(int width, int height, int colors)
{
    QImage image(width, height, QImage::Format_RGB32);
    quint32 x = 12345;
    for (int y = 0; y < height; ++y)
        for (int i = 0; i < width; ++i) {
            x = x * 1103515245u + 12345u;
            const int c = int((x >> 16) % quint32(colors));
            image.setPixel(i, y, qRgb(c, 255 - c, (c * 7) & 0xff));
        }
    return image;
}

QByteArray stillGif(const QImage &image, int delayMs, int loopCount = -1)
{
    gif::Animation a;
    a.frames << gif::Frame {image, delayMs};
    a.loopCount = loopCount;
    return gif::encode(a);
}

} // namespace

// The program's own reading of still pictures gives what Qt's reader gives, pixel for
// pixel with the same delay; animations, transparency and loop counts are left to Qt.
void TestGifImage::stillPicturesReadAsQtReadsThem_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("still");
    QTest::newRow("splash") << fileBytes(u":/gif/splash.gif"_s) << true;
    QTest::newRow("splash@2x") << fileBytes(u":/gif/splash@2x.gif"_s) << true;
    for (const char *name : {"logo", "SCAN", "DOWNLOAD"})
        QTest::newRow(name) << fileBytes(u":/gif/%1.gif"_s.arg(QLatin1String(name))) << false;
    QImage flat(40, 30, QImage::Format_RGB32);
    flat.fill(qRgb(10, 200, 30));
    QTest::newRow("one colour") << stillGif(flat, 100) << true;
    QTest::newRow("one pixel") << stillGif(flat.copy(0, 0, 1, 1), 100) << true;
    for (const int delay : {0, 10, 20, 50, 1000})
        QTest::newRow(qPrintable(u"delay %1 ms"_s.arg(delay)))
            << stillGif(noisyPicture(23, 17, 5), delay) << true;
    QTest::newRow("full code table") << stillGif(noisyPicture(350, 340, 256), 0) << true;
    QTest::newRow("two colours") << stillGif(noisyPicture(64, 64, 2), 0) << true;
    QTest::newRow("loop count") << stillGif(flat, 100, 0) << false;
    QImage clear(20, 20, QImage::Format_ARGB32);
    clear.fill(Qt::transparent);
    clear.setPixel(3, 3, qRgb(255, 0, 0));
    QTest::newRow("transparent") << stillGif(clear, 100) << false;
    gif::Animation two;
    two.frames << gif::Frame {flat, 100} << gif::Frame {noisyPicture(40, 30, 3), 100};
    QTest::newRow("two frames") << gif::encode(two) << false;

    // Hand-made: a global colour table, no graphic control, a comment, GIF87a.
    const QByteArray splash = fileBytes(u":/gif/splash.gif"_s);
    const qsizetype control = splash.indexOf("\x21\xf9\x04");
    QVERIFY(control > 0);
    QByteArray noControl = splash;
    noControl.remove(control, 8);
    QTest::newRow("no graphic control") << noControl << true;
    QByteArray comment = splash;
    comment.insert(control, QByteArray("\x21\xfe\x05hello\x00", 9));
    QTest::newRow("comment") << comment << true;
    QByteArray old = noControl;
    old.replace(0, 6, "GIF87a");
    QTest::newRow("GIF87a") << old << true;
    QByteArray interlaced = splash;
    interlaced[control + 8 + 9] = char(interlaced[control + 8 + 9] | 0x40);
    QTest::newRow("interlaced") << interlaced << false;
    QByteArray offset = splash;
    offset[control + 8 + 1] = 1; // the image starts a pixel to the right
    QTest::newRow("image not at the corner") << offset << false;
    QByteArray small = splash;
    small[control + 8 + 5] = char(small[control + 8 + 5] - 1); // one pixel narrower
    QTest::newRow("image narrower than the picture") << small << false;
}

void TestGifImage::stillPicturesReadAsQtReadsThem()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, still);
    QVERIFY(!bytes.isEmpty());
    StillGif mine;
    QCOMPARE(readStillGif(bytes, &mine), still);
    const QtRead qt = readByQt(bytes);
    if (!still)
        return;
    QCOMPARE(qt.frames.size(), 1);
    QCOMPARE(mine.image.format(), QImage::Format_ARGB32_Premultiplied);
    QCOMPARE(mine.image.size(), qt.frames.first().size());
    QVERIFY(mine.image == qt.frames.first());
    QCOMPARE(mine.delayMs, qt.delayMs);

    // The control shows the same, read from a file.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QFile f(dir.filePath(u"still.gif"_s));
    QVERIFY(f.open(QIODevice::WriteOnly));
    f.write(bytes);
    f.close();
    TGIFImage picture;
    QVERIFY(picture.loadFromFile(f.fileName()));
    QCOMPARE(picture.frameCount(), 1);
    QVERIFY(picture.frameImage(0, 1.0) == qt.frames.first());
    QCOMPARE(picture.frameDelay(0), qt.delayMs);
    QCOMPARE(picture.fileLoopCount(), 0);
}

// Damaged still pictures: cut short anywhere, a colour table too small for the
// indices, codes that are not sound. The program's reading gives up (and Qt's reader
// has its say) or gives exactly what Qt's reader gives; it never reads out of bounds
// (the sanitizer build checks).
void TestGifImage::damagedStillPicturesAreLeftToQt()
{
    const QByteArray good = stillGif(noisyPicture(61, 47, 200), 0);
    StillGif whole;
    QVERIFY(readStillGif(good, &whole));
    int givenUp = 0;
    auto check = [&](const QByteArray &bytes, const char *what, int at) {
        StillGif mine;
        if (!readStillGif(bytes, &mine)) {
            ++givenUp;
            return;
        }
        const QtRead qt = readByQt(bytes);
        QVERIFY2(qt.frames.size() == 1 && mine.image == qt.frames.first(),
            qPrintable(u"%1 at %2"_s.arg(QLatin1String(what)).arg(at)));
    };
    for (qsizetype cut = 0; cut < good.size(); cut += 7)
        check(good.left(cut), "cut", int(cut));
    // Every byte of the header and tables, then a sample of the data, changed.
    for (qsizetype at = 0; at < good.size(); at += at < 1000 ? 1 : 13) {
        for (const int flip : {0x01, 0x10, 0x80, 0xff}) {
            QByteArray bad = good;
            bad[at] = char(bad[at] ^ flip);
            check(bad, "changed byte", int(at));
        }
    }
    QVERIFY(givenUp > 0);
    // A colour table of two colours for indices up to 199.
    QByteArray fewColours = good;
    const qsizetype descriptor = good.indexOf(char(0x2c), 13);
    QVERIFY(descriptor > 0);
    fewColours[descriptor + 9] = char(0x80);
    StillGif mine;
    QVERIFY(!readStillGif(fewColours, &mine));
}

namespace {

// Every frame of a control's picture as drawn at ratio 1, with its delay.
QList<QPair<QImage, int>> framesOf(const TGIFImage &picture)
{
    QList<QPair<QImage, int>> frames;
    for (int i = 0; i < picture.frameCount(); ++i)
        frames.append({picture.frameImage(i, 1.0), picture.frameDelay(i)});
    return frames;
}

} // namespace

// A picture decoded on a thread ahead of its loading is the one its name loads without
// that, for each name asked for ahead, also when another picture is loaded between or
// the same one twice; a name without a picture loads nothing.
void TestGifImage::picturesDecodedAheadAreThePictures_data()
{
    QTest::addColumn<QString>("ahead");
    QTest::addColumn<QStringList>("loads");
    QTest::newRow("still picture, own reader") << u"splash"_s << QStringList {u"splash"_s};
    QTest::newRow("animation, Qt's reader") << u"SCAN"_s << QStringList {u"scan"_s};
    QTest::newRow("another loaded first")
        << u"splash"_s << QStringList {u"download"_s, u"splash"_s};
    QTest::newRow("loaded twice") << u"DOWNLOAD"_s << QStringList {u"download"_s, u"download"_s};
    QTest::newRow("no such picture") << u"nothing"_s << QStringList {u"nothing"_s, u"splash"_s};
}

void TestGifImage::picturesDecodedAheadAreThePictures()
{
    QFETCH(QString, ahead);
    QFETCH(QStringList, loads);
    TGIFImage::decodeAhead(ahead);
    for (const QString &name : loads) {
        TGIFImage loaded;
        const bool found = loaded.loadFromResource(name);
        TGIFImage plain;
        QCOMPARE(found, plain.loadFromResource(name));
        QCOMPARE(loaded.pictureName(), plain.pictureName());
        QCOMPARE(loaded.fileLoopCount(), plain.fileLoopCount());
        QCOMPARE(loaded.hasDoubleSize(), plain.hasDoubleSize());
        QCOMPARE(framesOf(loaded), framesOf(plain));
        QCOMPARE(found, !framesOf(loaded).isEmpty());
    }
}

// An icon decoded ahead is the icon QIcon makes of the picture files (the 1x one and
// the @2x one as a larger size), in every mode and at both ratios; one not asked for
// ahead, or asked for again, is as well, and a name without a picture gives no icon.
void TestGifImage::iconsDecodedAheadAreTheFilesIcons_data()
{
    QTest::addColumn<QStringList>("ahead");
    QTest::addColumn<QStringList>("loads");
    QTest::newRow("asked for ahead")
        << QStringList {u"Find"_s, u"Print"_s} << QStringList {u"Print"_s, u"Find"_s};
    QTest::newRow("another name, and one twice")
        << QStringList {u"Sort"_s} << QStringList {u"Find"_s, u"Sort"_s, u"Sort"_s};
    QTest::newRow("no such picture")
        << QStringList {u"Exit"_s, u"Filter"_s} << QStringList {u"Exit"_s, u"Filter"_s};
}

void TestGifImage::iconsDecodedAheadAreTheFilesIcons()
{
    QFETCH(QStringList, ahead);
    QFETCH(QStringList, loads);
    loadResourceIconsAhead(ahead);
    for (const QString &name : loads) {
        const QIcon icon = loadResourceIcon(name);
        QIcon files;
        if (const QString path = findPictureResource(u":/glyph"_s, name); !path.isEmpty()) {
            files.addFile(path);
            files.addFile(doubleSizeVariant(path));
        }
        QCOMPARE(icon.isNull(), files.isNull());
        QCOMPARE(icon.availableSizes(), files.availableSizes());
        for (const QIcon::Mode mode : {QIcon::Normal, QIcon::Disabled, QIcon::Active})
            for (const qreal ratio : {1.0, 2.0}) {
                const QImage mine = icon.pixmap(QSize(16, 16), ratio, mode).toImage();
                const QImage theirs = files.pixmap(QSize(16, 16), ratio, mode).toImage();
                QCOMPARE(mine, theirs);
                QCOMPARE(mine.devicePixelRatio(), theirs.devicePixelRatio());
            }
    }
}

QTEST_MAIN(TestGifImage)
#include "tst_gifimage.moc"
