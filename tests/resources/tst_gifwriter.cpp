/*
 * Encodes small images as GIFs in memory and reads them back with Qt's own GIF reader, so the
 * checks rest on a second implementation of the format. Each round trip goes from a QImage into a
 * gif::Animation, through gif::encode to bytes, and through decode back to frames that are
 * compared with the source pixels. Up to 256 colours must come back exactly; above that a bounded
 * error is allowed. The tests share no state, so they can run in any order.
 */
#include "resources/tools/GifWriter.h"

#include <QBuffer>
#include <QImageReader>
#include <QPainter>
#include <QRandomGenerator>
#include <QtTest>

using namespace qb;
using namespace Qt::StringLiterals;

namespace {

// An image of the given size whose pixels take `colors` distinct opaque values,
// scattered so that LZW finds few repeats.
QImage noise(QSize size, int colors, quint32 seed)
{
    QRandomGenerator random(seed);
    QImage image(size, QImage::Format_ARGB32);
    for (int y = 0; y < size.height(); ++y) {
        for (int x = 0; x < size.width(); ++x) {
            const int k = int(random.bounded(quint32(colors)));
            // Blue is k itself, so up to 256 colours stay distinct whatever the other two channels
            // do. For k = 5 the pixel is (185, 212, 5), green being 468 - 256.
            image.setPixel(x, y, qRgb((k * 37) & 0xff, (k * 91 + 13) & 0xff, k & 0xff));
        }
    }
    return image;
}

// A stream the reader rejects ends the loop early instead of reporting an error, so callers check
// the number of frames before they look at pixels.
QList<QImage> decode(const QByteArray &bytes, QList<int> *delays = nullptr, int *loops = nullptr)
{
    QBuffer buffer;
    buffer.setData(bytes);
    QImageReader reader(&buffer, "gif");
    QList<QImage> frames;
    if (loops)
        *loops = reader.loopCount();
    QImage frame;
    while (reader.read(&frame)) {
        // QImage's comparison needs equal formats, so every frame is brought to the one the tests
        // build their images in.
        frames.append(frame.convertToFormat(QImage::Format_ARGB32));
        if (delays)
            delays->append(reader.nextImageDelay());
    }
    return frames;
}

} // namespace

class TestGifWriter : public QObject
{
    Q_OBJECT

private slots:
    void roundTripsExactly_data();
    void roundTripsExactly();
    void reducesManyColours();
    void transparencyAndMatte();
    void framesDelaysAndLoops();
    void isDeterministic();
};

void TestGifWriter::roundTripsExactly_data()
{
    QTest::addColumn<QImage>("image");

    QImage one(1, 1, QImage::Format_ARGB32);
    one.fill(qRgb(200, 10, 30));
    QTest::newRow("one pixel") << one;
    QTest::newRow("two colours, smallest code size") << noise({17, 9}, 2, 1);
    QTest::newRow("five colours") << noise({40, 30}, 5, 2);
    // 40960 pixels with hardly a repeat use about one code each, far more than the 4096 codes a
    // GIF's LZW table can hold.
    QTest::newRow("256 colours, table fills and clears") << noise({256, 160}, 256, 3);
    QTest::newRow("200 colours, odd size") << noise({301, 97}, 200, 4);
    // In a flat image each LZW code can cover one pixel more than the last, so about 488 codes
    // (488 x 489 / 2 = 119316) span all 119000 pixels.
    QImage flat(350, 340, QImage::Format_ARGB32);
    flat.fill(qRgb(20, 40, 90));
    QTest::newRow("one colour, long runs") << flat;
    QImage stripes(130, 70, QImage::Format_ARGB32);
    // Blue where x / 3 + y is a multiple of 7: bars 3 pixels wide every 21, moved 3 to the left on
    // each row.
    for (int y = 0; y < stripes.height(); ++y)
        for (int x = 0; x < stripes.width(); ++x)
            stripes.setPixel(x, y, ((x / 3 + y) % 7) ? qRgb(255, 255, 255) : qRgb(0, 0, 255));
    QTest::newRow("repeating pattern") << stripes;
}

void TestGifWriter::roundTripsExactly()
{
    QFETCH(QImage, image);
    gif::Animation animation;
    animation.frames.append({image, 100});
    const QList<QImage> frames = decode(gif::encode(animation));
    QCOMPARE(frames.size(), 1);
    QCOMPARE(frames.first().size(), image.size());
    QCOMPARE(frames.first(), image.convertToFormat(QImage::Format_ARGB32));
}

void TestGifWriter::reducesManyColours()
{
    // A smooth gradient of 64 x 64 = 4096 colours reduced to 256 stays close.
    QImage image(64, 64, QImage::Format_ARGB32);
    for (int y = 0; y < 64; ++y)
        for (int x = 0; x < 64; ++x)
            image.setPixel(x, y, qRgb(x * 4, y * 4, 128));
    // All pixels are opaque, so no palette entry is set aside as the clear one and all 256 go to
    // colours.
    const gif::IndexedFrame indexed = gif::quantize(image, 96, Qt::white);
    QCOMPARE(indexed.palette.size(), 256);
    QCOMPARE(indexed.transparent, -1);

    gif::Animation animation;
    animation.frames.append({image, 100});
    const QList<QImage> frames = decode(gif::encode(animation));
    QCOMPARE(frames.size(), 1);
    // The largest difference in one channel over all pixels. Shared out evenly, each palette entry
    // serves 16 colours, a 4 x 4 patch spanning 12 per channel, so a good mean is off by about 6.
    int worst = 0;
    for (int y = 0; y < 64; ++y) {
        for (int x = 0; x < 64; ++x) {
            const QRgb a = image.pixel(x, y), b = frames.first().pixel(x, y);
            worst = std::max({worst, std::abs(qRed(a) - qRed(b)), std::abs(qGreen(a) - qGreen(b)),
                std::abs(qBlue(a) - qBlue(b))});
        }
    }
    QVERIFY2(worst <= 12, qPrintable(QString::number(worst)));
}

void TestGifWriter::transparencyAndMatte()
{
    QImage image(4, 1, QImage::Format_ARGB32);
    image.setPixel(0, 0, qRgba(0, 0, 0, 0)); // clear
    image.setPixel(1, 0, qRgba(255, 0, 0, 255)); // opaque red
    image.setPixel(2, 0, qRgba(255, 0, 0, 50)); // below the threshold: clear
    image.setPixel(3, 0, qRgba(0, 0, 255, 128)); // half blue over a white matte

    gif::Animation animation;
    animation.matte = Qt::white;
    animation.frames.append({image, 100});
    const QList<QImage> frames = decode(gif::encode(animation));
    QCOMPARE(frames.size(), 1);
    const QImage &f = frames.first();
    QCOMPARE(qAlpha(f.pixel(0, 0)), 0);
    QCOMPARE(f.pixel(1, 0), qRgb(255, 0, 0));
    QCOMPARE(qAlpha(f.pixel(2, 0)), 0);
    // GIF pixels are either opaque or clear, so half-covered ones are blended with the matte: red
    // and green become 255 x 127 / 255 = 127, blue stays 255.
    QCOMPARE(f.pixel(3, 0), qRgb(127, 127, 255));
}

void TestGifWriter::framesDelaysAndLoops()
{
    gif::Animation animation;
    animation.loopCount = 1000;
    QList<QImage> images;
    for (int i = 0; i < 5; ++i) {
        QImage image(34, 35, QImage::Format_ARGB32);
        image.fill(Qt::transparent);
        QPainter p(&image);
        // The bar moves by its own width, so no two frames overlap and a leftover of the frame
        // before would show as a second bar.
        p.fillRect(QRect(i * 6, 5, 6, 20), QColor(30, 60, 200));
        p.end();
        images.append(image);
        animation.frames.append({image, 500});
    }
    QList<int> delays;
    int loops = 0;
    const QList<QImage> frames = decode(gif::encode(animation), &delays, &loops);
    QCOMPARE(loops, 1000);
    QCOMPARE(frames.size(), 5);
    // A frame's clear pixels show nothing of the frame before it.
    for (int i = 0; i < 5; ++i) {
        // Premultiplied, a clear pixel is zero in every channel, so colour hidden under zero alpha
        // cannot make equal pictures differ.
        QCOMPARE(frames[i].convertToFormat(QImage::Format_ARGB32_Premultiplied),
            images[i].convertToFormat(QImage::Format_ARGB32_Premultiplied));
    }
    QCOMPARE(delays, (QList<int> {500, 500, 500, 500, 500}));

    animation.loopCount = -1;
    decode(gif::encode(animation), nullptr, &loops);
    // Qt counts repeats after the first showing, so 0 means played once and -1 means endless; the
    // animation's own loopCount has these two the other way round.
    QCOMPARE(loops, 0);
    animation.loopCount = 0;
    decode(gif::encode(animation), nullptr, &loops);
    QCOMPARE(loops, -1); // forever
}

void TestGifWriter::isDeterministic()
{
    gif::Animation animation;
    animation.frames.append({noise({90, 90}, 300, 7), 100});
    animation.frames.append({noise({90, 90}, 40, 8), 70});
    const QByteArray first = gif::encode(animation);
    QCOMPARE(gif::encode(animation), first);
    QVERIFY(first.startsWith("GIF89a"));
    // A semicolon is the GIF trailer byte, so the stream is finished and nothing follows it.
    QVERIFY(first.endsWith(';'));
}

QTEST_GUILESS_MAIN(TestGifWriter)
#include "tst_gifwriter.moc"
