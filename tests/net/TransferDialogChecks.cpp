/*
 * Describes the controls common to the transfer dialogs as rows of a Qt Test table and checks one
 * row against a real dialog. addFrameLayoutRows belongs in a test's _data slot and
 * checkFrameLayoutRow in the test itself, once per row; the names and types of the five columns
 * tie them together. The check finds the control by its object name, compares its place, and then
 * branches by kind into label, panel or button. It expects a dialog in which no transfer has been
 * started.
 */
#include "tests/net/TransferDialogChecks.h"

#include "net/DialogParts.h"
#include "net/TransferDialogFrame.h"
#include "platform/widgets/Gauge.h"

#include <QFontInfo>
#include <QtTest>

using namespace Qt::StringLiterals;

namespace qbtest {

// A caller can add rows of its own afterwards, with the same five columns in the same order. An
// invalid QColor marks controls whose colour is not compared, since only labels are checked for
// it.
void addFrameLayoutRows(const FrameRows &frame)
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("parent");
    QTest::addColumn<QRect>("geometry"); // width or height -1: as the text needs
    QTest::addColumn<QString>("text");
    QTest::addColumn<QColor>("color");

    const QColor red(255, 0, 0);
    const QColor black(0, 0, 0);
    const int statusTop = 76;
    // The gauge panel is 12 high and keeps 2 pixels from the bottom of Panel1. With a stepsHeight
    // of 105 its top is 105 - 2 - 12 = 91.
    const int gaugePanelTop = frame.stepsHeight - 2 - 12;
    QTest::newRow("Panel3") << u"Panel3"_s << frame.form << QRect(0, 0, 293, 43) << frame.title
                            << QColor();
    QTest::newRow("Panel1") << u"Panel1"_s << frame.form << QRect(0, 43, 293, frame.stepsHeight)
                            << QString() << QColor();
    QTest::newRow("Label3") << u"Label3"_s << u"Panel1"_s
                            << QRect(frame.statusCaptionLeft, statusTop, -1, -1) << u"Status..."_s
                            << black;
    QTest::newRow("Label4") << u"Label4"_s << u"Panel1"_s
                            << QRect(frame.statusLeft, statusTop, -1, -1) << u"Disconnected"_s
                            << red;
    QTest::newRow("Label6") << u"Label6"_s << u"Panel1"_s
                            << QRect(frame.byteCountLeft, statusTop, -1, -1) << frame.byteCount
                            << black;
    QTest::newRow("Panel4") << u"Panel4"_s << u"Panel1"_s << QRect(2, gaugePanelTop, 289, 12)
                            << QString() << QColor();
    // Positions are relative to the parent. A margin of 2 on each side of Panel4 leaves 289 - 4 =
    // 285 by 12 - 4 = 8.
    QTest::newRow("Gauge1") << u"Gauge1"_s << u"Panel4"_s << QRect(2, 2, 285, 8) << QString()
                            << QColor();
    // The panel ends at 148 + 43 = 191, the height the check expects of the whole dialog.
    QTest::newRow("Panel2") << u"Panel2"_s << frame.form << QRect(0, 148, 293, 43) << QString()
                            << QColor();
    // The three buttons are 67 wide with 21 between them: 25 + 67 + 21 = 113, then 113 + 67 + 21 =
    // 201. The last ends at 268, which leaves 25 on the right as on the left.
    QTest::newRow("Startbt") << u"Startbt"_s << u"Panel2"_s << QRect(25, 10, 67, 25) << u"&Start"_s
                             << QColor();
    QTest::newRow("Cancelbt") << u"Cancelbt"_s << u"Panel2"_s << QRect(113, 10, 67, 25)
                              << u"&Cancel"_s << QColor();
    // Alt+C is Cancel's while a transfer runs; Close has Alt+L.
    QTest::newRow("Button6") << u"Button6"_s << u"Panel2"_s << QRect(201, 10, 67, 25) << u"C&lose"_s
                             << QColor();
}

// A failed QCOMPARE or QVERIFY returns from this function only, so a caller that goes on
// afterwards does so even after a failure.
void checkFrameLayoutRow(const qb::net::TransferDialogFrame &dialog)
{
    QFETCH(QString, name);
    QFETCH(QString, parent);
    QFETCH(QRect, geometry);
    QFETCH(QString, text);
    QFETCH(QColor, color);

    QCOMPARE(dialog.size(), QSize(293, 191));
    // The window's caption is the title panel's (the Panel3 row checks its text).
    QCOMPARE(dialog.windowTitle(), dialog.Panel3->Caption());
    auto *w = dialog.findChild<QWidget *>(name);
    QVERIFY(w);
    QCOMPARE(w->parentWidget()->objectName(), parent);
    // Null for panels and buttons; the place check and the checks by kind below both depend on it.
    auto *label = qobject_cast<qb::net::TLabel *>(w);
    if (label && (label->alignment() & Qt::AlignRight)) {
        // A right-aligned label keeps its right edge: where its text ended at the
        // given place, but never past its neighbour or the panel's edge.
        QCOMPARE(w->y(), geometry.y());
        // x + width is used because QRect::right() would be one pixel less.
        QCOMPARE(w->x() + w->width(), label->anchorRight());
        // Where the text would end if it began at the layout's x: at x 10 with a text 50 wide, 60.
        // The edge may then lie from 40 to 60. If the text would end at 30, both limits are 30 and
        // the edge must be exactly there.
        const int natural = geometry.x() + label->fontMetrics().horizontalAdvance(text);
        QVERIFY(label->anchorRight() <= natural);
        QVERIFY(label->anchorRight() >= qMin(natural, 40));
        QVERIFY(label->anchorRight() <= w->parentWidget()->width() - 5);
        // The status caption stands left of the state text and must end before it begins.
        if (name == u"Label3"_s)
            QVERIFY(label->anchorRight() < dialog.Label4->x());
    } else {
        QCOMPARE(w->pos(), geometry.topLeft());
    }
    // A -1 in the row skips the comparison, as the size then depends on the font.
    if (geometry.width() >= 0)
        QCOMPARE(w->width(), geometry.width());
    if (geometry.height() >= 0)
        QCOMPARE(w->height(), geometry.height());
    if (label) {
        QCOMPARE(label->text(), text);
        QCOMPARE(label->fontColor(), color);
        // The layout's "MS Sans Serif", set by its stand-in at the size that measures
        // like it.
        QCOMPARE(label->font().family(), u"MS Sans Serif"_s);
        // font() gives the family that was asked for, QFontInfo the one really used, so Liberation
        // Sans must be installed where the test runs.
        QCOMPARE(QFontInfo(label->font()).family(), u"Liberation Sans"_s);
        QCOMPARE(label->font().pixelSize(), 10);
        // Plain text keeps characters such as < from being read as markup.
        QCOMPARE(label->textFormat(), Qt::PlainText);
    } else if (auto *panel = qobject_cast<qb::net::TPanel *>(w)) {
        QCOMPARE(panel->Caption(), text);
        // A panel without a caption has no caption font to compare.
        if (!text.isEmpty()) {
            const auto *caption = panel->findChild<QLabel *>();
            QCOMPARE(caption->font().family(), u"Times New Roman"_s);
            QCOMPARE(caption->font().pixelSize(), 24);
        }
    } else if (auto *button = qobject_cast<QToolButton *>(w)) {
        QCOMPARE(button->text(), text);
        // Cancel alone starts disabled, as there is no transfer to stop yet.
        QCOMPARE(button->isEnabled(), name != u"Cancelbt"_s);
        QVERIFY(!button->icon().isNull());
    }

    // The gauge before the first transfer: empty, without text, in the steps' blue.
    QCOMPARE(dialog.Gauge1->MaxValue(), 0);
    QCOMPARE(dialog.Gauge1->Progress(), 0);
    QVERIFY(!dialog.Gauge1->ShowText());
    QCOMPARE(dialog.Gauge1->ForeColor(), QColor(0, 0, 255));
}

} // namespace qbtest
