// qbpictures OUTDIR: paints the program's pictures and writes them into OUTDIR:
//   gif/splash.gif    350 x 340, the splash screen, one frame
//   gif/logo.gif       87 x 101, the About box's logo, a quill writing (played once)
//   gif/DOWNLOAD.gif   50 x 50, a page falling into the archive box (loops forever)
//   gif/SCAN.gif       34 x 35, a lens searching a folder, five frames of 0.5 s, 1000 repeats
//   cursor/HAND.png    32 x 32 pointing hand; its hot spot is in the PNG's "HotSpot" text
//   glyph/<Command>.png 16 x 16 speed bar glyphs: UpdateDB, Print, Preview, Find, Filter,
//                      Sort, Download, CheckFile
//   icon/quillbase-<N>.png the program's icon at the desktop's icon sizes (16 to 256),
//                      each painted at its size; the small ones leave out the catalog page
// each also as NAME@2x, painted again at twice the size (not scaled up). The output is
// the same for the same fonts, so the pictures in the tree can be checked against it.
#include "resources/tools/GifWriter.h"

#include <QDir>
#include <QFile>
#include <QGuiApplication>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>
#include <QRadialGradient>

#include <cmath>
#include <cstdio>
#include <functional>

using namespace Qt::StringLiterals;

namespace {

const QColor Navy(0x1b, 0x2a, 0x41);
const QColor DeepBlue(0x24, 0x3b, 0x61);
const QColor Gold(0xe9, 0xb9, 0x4a);
const QColor Cream(0xf6, 0xf1, 0xe3);
const QColor Ink(0x16, 0x23, 0x3a);
const QColor Teal(0x2a, 0x9d, 0x8f);
const QColor BoxTan(0xc9, 0x93, 0x58);
const QColor BoxDark(0x8a, 0x5a, 0x2b);
const QColor Matte(0xef, 0xef, 0xef); // the dialogs' face colour, for antialiased edges

constexpr double Pi = 3.14159265358979323846;

using PaintFrame = std::function<void(QPainter &, int frame)>;

QImage paintImage(QSize size, int scale, const PaintFrame &paint, int frame, QColor fill)
{
    QImage image(size * scale, QImage::Format_ARGB32_Premultiplied);
    image.fill(fill);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    p.setRenderHint(QPainter::TextAntialiasing);
    p.setRenderHint(QPainter::SmoothPixmapTransform);
    p.scale(scale, scale);
    paint(p, frame);
    p.end();
    return image;
}

// A quill lying along the x axis of the painter: nib at 0, top of the feather at length.
void paintQuill(QPainter &p, double length, QColor vane, QColor edge)
{
    const double L = length;
    p.save();
    // The vane: wide on the upper side, narrow on the lower, pointed at both ends, with
    // two small notches where barbs have parted.
    QPainterPath vanePath;
    vanePath.moveTo(0.24 * L, 0);
    vanePath.cubicTo(0.40 * L, -0.10 * L, 0.70 * L, -0.19 * L, L, -0.02 * L);
    vanePath.lineTo(0.78 * L, -0.055 * L);
    vanePath.lineTo(0.80 * L, -0.10 * L);
    vanePath.cubicTo(0.70 * L, -0.06 * L, 0.50 * L, -0.05 * L, 0.24 * L, 0);
    QPainterPath upper;
    upper.moveTo(0.24 * L, 0);
    upper.cubicTo(0.40 * L, -0.17 * L, 0.70 * L, -0.25 * L, L, -0.02 * L);
    upper.cubicTo(0.80 * L, 0.0, 0.55 * L, 0.0, 0.24 * L, 0);
    QPainterPath lower;
    lower.moveTo(0.30 * L, 0);
    lower.cubicTo(0.45 * L, 0.09 * L, 0.75 * L, 0.11 * L, 0.985 * L, 0.005 * L);
    lower.lineTo(0.60 * L, 0.01 * L);
    lower.lineTo(0.56 * L, 0.045 * L);
    lower.cubicTo(0.50 * L, 0.02 * L, 0.40 * L, 0.01 * L, 0.30 * L, 0);
    QPainterPath feather = upper.united(lower);
    // A notch in the upper vane.
    QPainterPath notch;
    notch.moveTo(0.62 * L, -0.26 * L);
    notch.lineTo(0.57 * L, -0.02 * L);
    notch.lineTo(0.66 * L, -0.26 * L);
    notch.closeSubpath();
    feather = feather.subtracted(notch);

    QLinearGradient g(0, -0.18 * L, 0, 0.08 * L);
    g.setColorAt(0, vane.lighter(108));
    g.setColorAt(0.7, vane);
    g.setColorAt(1, vane.darker(115));
    p.setPen(QPen(edge, std::max(0.6, L / 90.0)));
    p.setBrush(g);
    p.drawPath(feather);

    // Barbs: fine lines from the shaft towards the edge.
    p.setClipPath(feather);
    QPen barb(edge, std::max(0.35, L / 220.0));
    barb.setColor(QColor(edge.red(), edge.green(), edge.blue(), 90));
    p.setPen(barb);
    for (int i = 0; i < 16; ++i) {
        const double x = 0.30 * L + i * 0.045 * L;
        p.drawLine(QPointF(x, 0), QPointF(x + 0.10 * L, -0.22 * L));
        p.drawLine(QPointF(x, 0), QPointF(x + 0.07 * L, 0.10 * L));
    }
    p.setClipping(false);

    // The shaft, thickest at the nib end.
    QPainterPath shaft;
    shaft.moveTo(0.04 * L, -0.012 * L);
    shaft.quadTo(0.55 * L, -0.03 * L, 0.99 * L, -0.02 * L);
    shaft.quadTo(0.55 * L, -0.005 * L, 0.04 * L, 0.012 * L);
    shaft.closeSubpath();
    p.setPen(Qt::NoPen);
    p.setBrush(edge);
    p.drawPath(shaft);

    // The nib: a cut point, dark with ink.
    QPainterPath nib;
    nib.moveTo(0, 0);
    nib.lineTo(0.10 * L, -0.028 * L);
    nib.lineTo(0.13 * L, 0.0);
    nib.lineTo(0.10 * L, 0.022 * L);
    nib.closeSubpath();
    p.setBrush(Ink);
    p.drawPath(nib);
    p.restore();
}

// An archive box with its front at rect; `open` leaves the lid off, showing the inside.
void paintBoxBack(QPainter &p, const QRectF &front, double depth)
{
    QPolygonF back;
    back << front.topLeft() << front.topLeft() + QPointF(depth * 0.6, -depth)
         << front.topRight() + QPointF(depth * 0.6, -depth) << front.topRight();
    p.setPen(QPen(BoxDark.darker(130), front.width() / 60.0));
    p.setBrush(BoxDark);
    p.drawPolygon(back);
}

void paintBoxFront(QPainter &p, const QRectF &front, double depth, bool lid)
{
    const double w = front.width();
    const QPen outline(BoxDark.darker(140), std::max(0.6, w / 60.0));
    // Right side.
    QPolygonF side;
    side << front.topRight() << front.topRight() + QPointF(depth * 0.6, -depth)
         << front.bottomRight() + QPointF(depth * 0.6, -depth) << front.bottomRight();
    p.setPen(outline);
    p.setBrush(BoxTan.darker(125));
    p.drawPolygon(side);
    if (lid) {
        QPolygonF top;
        top << front.topLeft() << front.topLeft() + QPointF(depth * 0.6, -depth)
            << front.topRight() + QPointF(depth * 0.6, -depth) << front.topRight();
        p.setBrush(BoxTan.lighter(112));
        p.drawPolygon(top);
    }
    // Front with a soft light from above.
    QLinearGradient g(front.topLeft(), front.bottomLeft());
    g.setColorAt(0, BoxTan.lighter(110));
    g.setColorAt(1, BoxTan.darker(108));
    p.setBrush(g);
    p.drawRect(front);
    // Label holder and handle slot.
    const QRectF label(front.left() + w * 0.22, front.top() + front.height() * 0.22, w * 0.56,
        front.height() * 0.30);
    p.setBrush(Cream);
    p.setPen(QPen(BoxDark, std::max(0.5, w / 80.0)));
    p.drawRoundedRect(label, w * 0.02, w * 0.02);
    p.setPen(QPen(QColor(0x9a, 0xa5, 0xb5), std::max(0.5, w / 90.0)));
    const double ly = label.center().y();
    p.drawLine(QPointF(label.left() + w * 0.08, ly), QPointF(label.right() - w * 0.08, ly));
    const QRectF slot(front.left() + w * 0.38, front.bottom() - front.height() * 0.28, w * 0.24,
        front.height() * 0.12);
    p.setPen(Qt::NoPen);
    p.setBrush(BoxDark.darker(150));
    p.drawRoundedRect(slot, slot.height() / 2, slot.height() / 2);
}

// A sheet of paper with lines of text and a folded corner.
void paintPage(QPainter &p, const QRectF &r, bool lines = true)
{
    const double fold = r.width() * 0.28;
    QPainterPath page;
    page.moveTo(r.topLeft());
    page.lineTo(r.right() - fold, r.top());
    page.lineTo(r.right(), r.top() + fold);
    page.lineTo(r.bottomRight());
    page.lineTo(r.bottomLeft());
    page.closeSubpath();
    p.setPen(QPen(QColor(0x7d, 0x86, 0x94), std::max(0.6, r.width() / 30.0)));
    p.setBrush(Qt::white);
    p.drawPath(page);
    QPainterPath corner;
    corner.moveTo(r.right() - fold, r.top());
    corner.lineTo(r.right() - fold, r.top() + fold);
    corner.lineTo(r.right(), r.top() + fold);
    corner.closeSubpath();
    p.setBrush(QColor(0xdd, 0xe2, 0xea));
    p.drawPath(corner);
    if (!lines)
        return;
    p.setPen(QPen(
        QColor(0x8f, 0xa8, 0xc8), std::max(0.6, r.height() / 22.0), Qt::SolidLine, Qt::RoundCap));
    const double step = r.height() / 6.0;
    for (int i = 2; i <= 5; ++i) {
        const double y = r.top() + i * step;
        const double right = (i == 5) ? r.left() + r.width() * 0.55 : r.right() - r.width() * 0.18;
        p.drawLine(QPointF(r.left() + r.width() * 0.18, y), QPointF(right, y));
    }
}

void paintSplash(QPainter &p, int)
{
    const QRectF all(0, 0, 350, 340);
    QLinearGradient sky(0, 0, 0, 340);
    sky.setColorAt(0, DeepBlue);
    sky.setColorAt(1, Navy);
    p.fillRect(all, sky);
    QRadialGradient glow(QPointF(175, 140), 140);
    glow.setColorAt(0, QColor(0x4d, 0x7c, 0xb5, 120));
    glow.setColorAt(1, QColor(0x4d, 0x7c, 0xb5, 0));
    p.fillRect(all, glow);

    // The archive box with its catalog pages and the quill writing the catalog.
    const QRectF front(105, 130, 130, 88);
    paintBoxBack(p, front, 22);
    p.save();
    p.translate(150, 86);
    p.rotate(-8);
    paintPage(p, QRectF(-28, 0, 56, 70));
    p.restore();
    p.save();
    p.translate(188, 80);
    p.rotate(7);
    paintPage(p, QRectF(-26, 0, 52, 66));
    p.restore();
    paintBoxFront(p, front, 22, false);

    p.save();
    p.translate(172, 116);
    p.rotate(-42);
    paintQuill(p, 156, Cream, QColor(0x6b, 0x55, 0x3a));
    p.restore();

    // Title.
    QFont title(u"Liberation Serif"_s);
    title.setPixelSize(46);
    title.setBold(true);
    p.setFont(title);
    p.setPen(QColor(0, 0, 0, 90));
    p.drawText(QRectF(2, 226, 350, 56), Qt::AlignHCenter | Qt::AlignVCenter, u"Quillbase"_s);
    p.setPen(Cream);
    p.drawText(QRectF(0, 224, 350, 56), Qt::AlignHCenter | Qt::AlignVCenter, u"Quillbase"_s);

    QFont version(u"Liberation Sans"_s);
    version.setPixelSize(15);
    version.setBold(true);
    version.setLetterSpacing(QFont::AbsoluteSpacing, 3);
    p.setFont(version);
    p.setPen(Gold);
    p.drawText(QRectF(0, 288, 350, 20), Qt::AlignHCenter | Qt::AlignVCenter, u"VERSION 1.2"_s);

    QFont tagline(u"Liberation Sans"_s);
    tagline.setPixelSize(12);
    p.setFont(tagline);
    p.setPen(QColor(0xb8, 0xc7, 0xdb));
    p.drawText(QRectF(0, 310, 350, 18), Qt::AlignHCenter | Qt::AlignVCenter,
        u"The component archive, catalogued"_s);

    p.setPen(QPen(Gold, 1));
    p.drawLine(QPointF(125, 284.5), QPointF(225, 284.5));
    p.setPen(QPen(QColor(255, 255, 255, 40), 1));
    p.setBrush(Qt::NoBrush);
    p.drawRect(QRectF(0.5, 0.5, 349, 339));
}

constexpr int LogoFrames = 14;

QPainterPath logoStroke()
{
    // A signature-like wave across the page.
    QPainterPath s;
    s.moveTo(19, 58);
    s.cubicTo(23, 48, 28, 48, 29, 56);
    s.cubicTo(30, 63, 35, 62, 38, 53);
    s.cubicTo(41, 45, 46, 47, 46, 55);
    s.cubicTo(46, 61, 52, 61, 56, 52);
    return s;
}

void paintLogo(QPainter &p, int frame)
{
    p.fillRect(QRectF(0, 0, 87, 101), Qt::black);
    const double t = double(frame) / (LogoFrames - 1);

    const QRectF front(14, 70, 54, 26);
    paintBoxBack(p, front, 8);
    p.save();
    p.translate(43, 34);
    p.rotate(-4);
    paintPage(p, QRectF(-24, 0, 48, 44), false);
    p.restore();

    // The ink written so far, then the quill at its end.
    const QPainterPath stroke = logoStroke();
    QPainterPath written;
    const int steps = 60;
    const int upTo = int(std::round(t * steps));
    written.moveTo(stroke.pointAtPercent(0));
    for (int i = 1; i <= upTo; ++i)
        written.lineTo(stroke.pointAtPercent(double(i) / steps));
    p.setPen(QPen(Ink, 1.6, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    if (upTo > 0)
        p.drawPath(written);

    paintBoxFront(p, front, 8, false);

    const QPointF tip = stroke.pointAtPercent(t);
    p.save();
    p.translate(tip);
    p.rotate(-58 + 6 * std::sin(t * Pi * 4));
    paintQuill(p, 48, Cream, QColor(0x6b, 0x55, 0x3a));
    p.restore();

    if (frame == LogoFrames - 1) {
        // A glint on the finished line.
        p.setPen(QPen(Gold, 1.0, Qt::SolidLine, Qt::RoundCap));
        const QPointF c(19, 50);
        for (int i = 0; i < 4; ++i) {
            const double a = i * Pi / 2;
            p.drawLine(c + QPointF(std::cos(a), std::sin(a)) * 1.5,
                c + QPointF(std::cos(a), std::sin(a)) * 4.5);
        }
    }
}

constexpr int DownloadFrames = 10;

void paintDownload(QPainter &p, int frame)
{
    const QRectF front(6, 31, 34, 16);
    paintBoxBack(p, front, 7);
    // The page falls in with a little acceleration and disappears behind the front.
    const double t = std::min(1.0, double(frame) / (DownloadFrames - 3));
    const double y = -20 + 40 * t * t;
    if (frame < DownloadFrames - 1)
        paintPage(p, QRectF(13, y, 20, 24));
    paintBoxFront(p, front, 7, false);

    // The arrow above, pulsing on its way down.
    const double ay = 4 + 3 * std::sin(frame * Pi / 5);
    QPainterPath arrow;
    arrow.moveTo(43, ay);
    arrow.lineTo(47, ay);
    arrow.lineTo(47, ay + 8);
    arrow.lineTo(49.5, ay + 8);
    arrow.lineTo(45, ay + 14);
    arrow.lineTo(40.5, ay + 8);
    arrow.lineTo(43, ay + 8);
    arrow.closeSubpath();
    p.setPen(QPen(Teal.darker(140), 0.8));
    p.setBrush(Teal);
    p.drawPath(arrow);

    if (frame >= DownloadFrames - 2) {
        // Arrived: the label lights up.
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(0x3c, 0xc0, 0x70));
        p.drawEllipse(QPointF(23, 36.6), 2.2, 2.2);
    }
}

void paintScan(QPainter &p, int frame)
{
    // A folder...
    QPainterPath back;
    back.moveTo(2, 9);
    back.lineTo(12, 9);
    back.lineTo(14, 12);
    back.lineTo(31, 12);
    back.lineTo(31, 31);
    back.lineTo(2, 31);
    back.closeSubpath();
    p.setPen(QPen(BoxDark.darker(120), 0.8));
    p.setBrush(BoxTan.darker(110));
    p.drawPath(back);
    QLinearGradient g(0, 14, 0, 31);
    g.setColorAt(0, Gold.lighter(110));
    g.setColorAt(1, Gold.darker(112));
    p.setBrush(g);
    p.drawRect(QRectF(2, 15, 29, 16));
    p.setPen(QPen(QColor(255, 255, 255, 120), 0.8));
    p.drawLine(QPointF(3, 16.2), QPointF(30, 16.2));

    // ...searched by a lens that circles over it.
    const double a = -Pi / 2 + frame * 2 * Pi / 5;
    const QPointF c(17 + 7 * std::cos(a), 19 + 5 * std::sin(a));
    const double r = 6.5;
    p.setPen(QPen(Ink, 2.4, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c + QPointF(r * 0.72, r * 0.72), c + QPointF(r * 1.55, r * 1.55));
    p.setPen(QPen(QColor(0x44, 0x4c, 0x5a), 1.6));
    p.setBrush(QColor(0xcf, 0xe8, 0xf7, 200));
    p.drawEllipse(c, r, r);
    p.setPen(QPen(QColor(255, 255, 255, 220), 1.0, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(c.x() - r + 2, c.y() - r + 2, 2 * r - 4, 2 * r - 4), 100 * 16, 70 * 16);
}

// The speed bar's glyphs, 16 x 16: one per command, in the pictures' colours.
void paintGlyphPage(QPainter &p, const QRectF &r)
{
    paintPage(p, r, true);
}

void glyphUpdateDb(QPainter &p, int)
{
    // The archive box with a circling arrow: the catalog fetched again.
    const QRectF front(1.5, 8.5, 10, 6);
    paintBoxBack(p, front, 2.5);
    paintBoxFront(p, front, 2.5, true);
    p.setPen(QPen(Teal.darker(120), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(8, 1, 7, 7), 60 * 16, 270 * 16);
    QPolygonF head;
    head << QPointF(13.3, 0.2) << QPointF(15.6, 2.6) << QPointF(12.4, 3.4);
    p.setPen(Qt::NoPen);
    p.setBrush(Teal.darker(120));
    p.drawPolygon(head);
}

void glyphPrint(QPainter &p, int)
{
    p.setPen(QPen(QColor(0x4a, 0x55, 0x68), 0.9));
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 1.5, 7, 5)); // paper in
    QLinearGradient body(0, 6, 0, 12);
    body.setColorAt(0, QColor(0x9a, 0xa8, 0xbc));
    body.setColorAt(1, QColor(0x5c, 0x6a, 0x80));
    p.setBrush(body);
    p.drawRoundedRect(QRectF(1.5, 6, 13, 6.5), 1.5, 1.5);
    p.setBrush(Qt::white);
    p.drawRect(QRectF(4.5, 10.5, 7, 4.5)); // paper out
    p.setPen(QPen(QColor(0x8f, 0xa8, 0xc8), 0.8));
    p.drawLine(QPointF(5.8, 12.2), QPointF(10.2, 12.2));
    p.drawLine(QPointF(5.8, 13.7), QPointF(9.0, 13.7));
    p.setPen(Qt::NoPen);
    p.setBrush(QColor(0x3c, 0xc0, 0x70));
    p.drawEllipse(QPointF(12.6, 8.2), 0.8, 0.8);
}

void paintLens(QPainter &p, QPointF c, double r, double handle)
{
    p.setPen(QPen(Ink, r * 0.45, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(c + QPointF(r * 0.72, r * 0.72), c + QPointF(r * handle, r * handle));
    p.setPen(QPen(QColor(0x44, 0x4c, 0x5a), r * 0.28));
    p.setBrush(QColor(0xcf, 0xe8, 0xf7, 220));
    p.drawEllipse(c, r, r);
    p.setPen(QPen(QColor(255, 255, 255, 230), r * 0.18, Qt::SolidLine, Qt::RoundCap));
    p.setBrush(Qt::NoBrush);
    p.drawArc(QRectF(c.x() - r * 0.6, c.y() - r * 0.6, r * 1.2, r * 1.2), 100 * 16, 70 * 16);
}

void glyphPreview(QPainter &p, int)
{
    paintGlyphPage(p, QRectF(1.5, 0.5, 10, 13));
    paintLens(p, QPointF(10, 9.5), 3.4, 1.75);
}

void glyphFind(QPainter &p, int)
{
    paintLens(p, QPointF(6.5, 6.5), 4.6, 1.85);
}

void glyphFilter(QPainter &p, int)
{
    QPainterPath funnel;
    funnel.moveTo(1.5, 2);
    funnel.lineTo(14.5, 2);
    funnel.lineTo(9.5, 8);
    funnel.lineTo(9.5, 13.5);
    funnel.lineTo(6.5, 15);
    funnel.lineTo(6.5, 8);
    funnel.closeSubpath();
    QLinearGradient g(1, 0, 15, 0);
    g.setColorAt(0, Teal.lighter(130));
    g.setColorAt(1, Teal.darker(115));
    p.setPen(QPen(Teal.darker(160), 0.9, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
    p.setBrush(g);
    p.drawPath(funnel);
    p.setPen(QPen(QColor(255, 255, 255, 150), 0.8));
    p.drawLine(QPointF(3.2, 3.2), QPointF(12.8, 3.2));
}

void glyphSort(QPainter &p, int)
{
    QFont f(u"Liberation Sans"_s);
    f.setPixelSize(7);
    f.setBold(true);
    p.setFont(f);
    p.setPen(Ink);
    p.drawText(QRectF(0, 0, 8, 8), Qt::AlignCenter, u"A"_s);
    p.drawText(QRectF(0, 8, 8, 8), Qt::AlignCenter, u"Z"_s);
    p.setPen(QPen(Teal.darker(130), 1.6, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(11.5, 1.5), QPointF(11.5, 12.5));
    QPolygonF head;
    head << QPointF(8.6, 10.8) << QPointF(14.4, 10.8) << QPointF(11.5, 15);
    p.setPen(Qt::NoPen);
    p.setBrush(Teal.darker(130));
    p.drawPolygon(head);
}

void glyphDownload(QPainter &p, int)
{
    // A tray, and an arrow coming down into it.
    QPainterPath tray;
    tray.moveTo(1.5, 9.5);
    tray.lineTo(4.5, 9.5);
    tray.lineTo(5.5, 11.5);
    tray.lineTo(10.5, 11.5);
    tray.lineTo(11.5, 9.5);
    tray.lineTo(14.5, 9.5);
    tray.lineTo(14.5, 14.5);
    tray.lineTo(1.5, 14.5);
    tray.closeSubpath();
    QLinearGradient g(0, 9, 0, 15);
    g.setColorAt(0, BoxTan.lighter(115));
    g.setColorAt(1, BoxTan.darker(110));
    p.setPen(QPen(BoxDark.darker(130), 0.9));
    p.setBrush(g);
    p.drawPath(tray);
    QPainterPath arrow;
    arrow.moveTo(6.5, 0.5);
    arrow.lineTo(9.5, 0.5);
    arrow.lineTo(9.5, 5);
    arrow.lineTo(12, 5);
    arrow.lineTo(8, 9.5);
    arrow.lineTo(4, 5);
    arrow.lineTo(6.5, 5);
    arrow.closeSubpath();
    p.setPen(QPen(Teal.darker(150), 0.8, Qt::SolidLine, Qt::SquareCap, Qt::RoundJoin));
    p.setBrush(Teal);
    p.drawPath(arrow);
}

void glyphCheckFile(QPainter &p, int)
{
    paintGlyphPage(p, QRectF(1.5, 0.5, 10, 13));
    QPainterPath tick;
    tick.moveTo(7.5, 10.5);
    tick.lineTo(10, 13.5);
    tick.lineTo(15, 6.5);
    p.setPen(QPen(QColor(0x1e, 0x9e, 0x55), 2.2, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::NoBrush);
    p.drawPath(tick);
}

// The pointing hand, drawn on a 32 x 32 grid; the tip of the index finger is the hot spot.
const QPoint HandHotSpot(9, 1);

void paintHand(QPainter &p, int)
{
    auto rounded = [](QRectF r, double radius) {
        QPainterPath path;
        path.addRoundedRect(r, radius, radius);
        return path;
    };
    QPainterPath thumb = rounded(QRectF(-2.3, -2.3, 10.5, 4.6), 2.3);
    QTransform tr;
    tr.translate(9.5, 19.5);
    tr.rotate(-145);
    QPainterPath hand = rounded(QRectF(7, 0.5, 5, 17), 2.5) // index finger
                            .united(rounded(QRectF(11.8, 8, 4.6, 10), 2.3)) // middle
                            .united(rounded(QRectF(16.2, 9.5, 4.4, 9), 2.2)) // ring
                            .united(rounded(QRectF(20.4, 11.5, 4.1, 8), 2.05)) // little
                            .united(rounded(QRectF(7, 14, 17.5, 12), 5)) // palm
                            .united(rounded(QRectF(9.5, 20, 13.5, 10.5), 2)) // wrist
                            .united(tr.map(thumb))
                            .simplified();

    p.setPen(QPen(Qt::black, 1.1, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin));
    p.setBrush(Qt::white);
    p.drawPath(hand);
    // The creases between the curled fingers.
    p.setPen(QPen(Qt::black, 0.8, Qt::SolidLine, Qt::RoundCap));
    p.drawLine(QPointF(11.9, 13), QPointF(11.9, 16.5));
    p.drawLine(QPointF(16.3, 13.5), QPointF(16.3, 17));
    p.drawLine(QPointF(20.5, 15), QPointF(20.5, 18));
}

// The program's icon on a 256 x 256 grid: the archive box with a catalog page and the
// quill on a navy tile. Below 32 pixels the page and the tile's rim would only blur.
void paintIcon(QPainter &p, int size)
{
    const bool small = size < 32;
    const QRectF tile(12, 12, 232, 232);
    QLinearGradient sky(0, tile.top(), 0, tile.bottom());
    sky.setColorAt(0, DeepBlue.lighter(125));
    sky.setColorAt(1, Navy);
    p.setPen(small ? Qt::NoPen : QPen(Gold, 6));
    p.setBrush(sky);
    p.drawRoundedRect(tile, 44, 44);

    const QRectF front(50, 136, 128, 82);
    paintBoxBack(p, front, 26);
    if (!small) {
        p.save();
        p.translate(112, 84);
        p.rotate(-6);
        paintPage(p, QRectF(-34, 0, 68, 84));
        p.restore();
    }
    paintBoxFront(p, front, 26, false);

    p.save();
    p.translate(120, 150);
    p.rotate(-52);
    paintQuill(p, small ? 150 : 160, Cream, QColor(0x6b, 0x55, 0x3a));
    p.restore();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(bytes) != bytes.size()) {
        std::fprintf(stderr, "qbpictures: cannot write %s\n", qPrintable(path));
        return false;
    }
    return true;
}

struct GifPicture
{
    QString name;
    QSize size;
    int frames;
    std::function<int(int)> delay;
    int loopCount;
    PaintFrame paint;
    QColor fill; // transparent for pictures that sit on a dialog
};

} // namespace

int main(int argc, char **argv)
{
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 2) {
        std::fprintf(stderr, "usage: qbpictures OUTDIR\n");
        return 2;
    }
    const QDir out(QString::fromLocal8Bit(argv[1]));
    if (!out.mkpath(u"gif"_s) || !out.mkpath(u"cursor"_s) || !out.mkpath(u"glyph"_s)
        || !out.mkpath(u"icon"_s)) {
        std::fprintf(stderr, "qbpictures: cannot make folders in %s\n", argv[1]);
        return 1;
    }

    const QList<GifPicture> pictures = {
        {u"splash"_s, {350, 340}, 1, [](int) { return 0; }, -1, paintSplash, Navy},
        {u"logo"_s, {87, 101}, LogoFrames, [](int f) { return f == LogoFrames - 1 ? 1500 : 110; },
            -1, paintLogo, Qt::black},
        {u"DOWNLOAD"_s, {50, 50}, DownloadFrames,
            [](int f) { return f == DownloadFrames - 1 ? 260 : 90; }, 0, paintDownload,
            Qt::transparent},
        {u"SCAN"_s, {34, 35}, 5, [](int) { return 500; }, 1000, paintScan, Qt::transparent},
    };
    for (const GifPicture &pic : pictures) {
        for (int scale : {1, 2}) {
            qb::gif::Animation animation;
            animation.loopCount = pic.loopCount;
            animation.matte = Matte;
            for (int f = 0; f < pic.frames; ++f)
                animation.frames.append(
                    {paintImage(pic.size, scale, pic.paint, f, pic.fill), pic.delay(f)});
            const QString file = pic.name + (scale == 2 ? u"@2x.gif"_s : u".gif"_s);
            if (!writeFile(out.filePath(u"gif/"_s + file), qb::gif::encode(animation)))
                return 1;
        }
    }

    const QList<std::pair<QString, PaintFrame>> glyphs = {
        {u"UpdateDB"_s, glyphUpdateDb},
        {u"Print"_s, glyphPrint},
        {u"Preview"_s, glyphPreview},
        {u"Find"_s, glyphFind},
        {u"Filter"_s, glyphFilter},
        {u"Sort"_s, glyphSort},
        {u"Download"_s, glyphDownload},
        {u"CheckFile"_s, glyphCheckFile},
    };
    for (const auto &[name, paint] : glyphs) {
        for (int scale : {1, 2}) {
            const QImage glyph = paintImage({16, 16}, scale, paint, 0, Qt::transparent)
                                     .convertToFormat(QImage::Format_ARGB32);
            const QString file
                = out.filePath(u"glyph/"_s + name + (scale == 2 ? u"@2x.png"_s : u".png"_s));
            if (!glyph.save(file, "PNG")) {
                std::fprintf(stderr, "qbpictures: cannot write %s\n", qPrintable(file));
                return 1;
            }
        }
    }

    for (int scale : {1, 2}) {
        QImage hand = paintImage({32, 32}, scale, paintHand, 0, Qt::transparent)
                          .convertToFormat(QImage::Format_ARGB32);
        // The hot spot in the picture's own (1x) pixels, whatever its size.
        hand.setText(u"HotSpot"_s, u"%1,%2"_s.arg(HandHotSpot.x()).arg(HandHotSpot.y()));
        const QString file
            = out.filePath(scale == 2 ? u"cursor/HAND@2x.png"_s : u"cursor/HAND.png"_s);
        if (!hand.save(file, "PNG")) {
            std::fprintf(stderr, "qbpictures: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }

    for (int size : {16, 22, 24, 32, 48, 64, 128, 256}) {
        const double scale = size / 256.0;
        const QImage icon = paintImage(
            {size, size}, 1,
            [size, scale](QPainter &p, int) {
                p.scale(scale, scale);
                paintIcon(p, size);
            },
            0, Qt::transparent)
                                .convertToFormat(QImage::Format_ARGB32);
        const QString file = out.filePath(u"icon/quillbase-%1.png"_s.arg(size));
        if (!icon.save(file, "PNG")) {
            std::fprintf(stderr, "qbpictures: cannot write %s\n", qPrintable(file));
            return 1;
        }
    }
    return 0;
}
