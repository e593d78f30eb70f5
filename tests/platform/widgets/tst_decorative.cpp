/*
 * Tests a radio button and a gradient push button with simulated mouse and key events, signal
 * spies and pixels read from images. Each radio test builds its own pair of buttons in one group
 * box, so no state carries over between tests. Tests that send keys first wait for their window to
 * become active, while the pixel tests render the widgets without showing them. The exclusivity
 * test replays short step strings from a data table; the others spell out their steps.
 */
#include "platform/widgets/DecorativeControls.h"

#include <QAccessible>
#include <QDialog>
#include <QGroupBox>
#include <QSignalSpy>
#include <QVBoxLayout>
#include <QtTest>

using namespace qb;
using namespace Qt::StringLiterals;

namespace {

// Draws the widget into an image of its own size. The fill is needed because a new QImage holds
// uninitialised pixels, and the flags leave out the window background, so whatever the widget does
// not paint stays transparent.
QImage render(QWidget &widget)
{
    QImage image(widget.size(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    widget.render(&image, QPoint(), QRegion(), QWidget::DrawChildren);
    return image;
}

// The "Options" page's group: "Poland" checked at first, "Mirror" for a mirror's URL.
struct SiteGroup
{
    QGroupBox group {u"Site and location for downloading"_s};
    // Both buttons start without a parent. Adding them to the group's layout makes the group their
    // parent, and it deletes them with itself.
    TBWCCRadioButton *poland = new TBWCCRadioButton(u"&Poland"_s);
    TBWCCRadioButton *mirror = new TBWCCRadioButton(u"&Mirror"_s);

    SiteGroup()
    {
        auto *layout = new QVBoxLayout(&group);
        layout->addWidget(poland);
        layout->addWidget(mirror);
        poland->setChecked(true);
        group.resize(300, 80);
    }
};

} // namespace

class TestDecorative : public QObject
{
    Q_OBJECT

private slots:
    void exactlyOneOfTwoIsChecked_data();
    void exactlyOneOfTwoIsChecked();
    void clickComesAfterTheChange();
    void codeChangesRaiseNoClick();
    void captionReadAndWritten();
    void radioKeyboard();
    void radioLooksChecked();
    void gradButton();
    void gradButtonKeyboard();
    void gradButtonFace();
};

void TestDecorative::exactlyOneOfTwoIsChecked_data()
{
    QTest::addColumn<QString>(
        "steps"); // p/m: click Poland/Mirror; P/M: check from code; u: uncheck
    QTest::addColumn<bool>("polandChecked");

    QTest::newRow("start") << QString() << true;
    QTest::newRow("click mirror") << u"m"_s << false;
    QTest::newRow("click mirror twice") << u"mm"_s << false;
    QTest::newRow("click mirror then poland") << u"mp"_s << true;
    QTest::newRow("check mirror from code") << u"M"_s << false;
    // Unchecking the only checked button must have no effect, so Poland is still checked
    // afterwards.
    QTest::newRow("uncheck the checked one from code") << u"u"_s << true;
    // M moves the check to Mirror, so u then aims at Mirror, which must stay checked.
    QTest::newRow("mirror, then uncheck it") << u"Mu"_s << false;
}

void TestDecorative::exactlyOneOfTwoIsChecked()
{
    QFETCH(QString, steps);
    QFETCH(bool, polandChecked);

    SiteGroup g;
    g.group.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g.group));
    for (QChar step : steps) {
        // Looked up anew for each step, because an earlier step may have moved the check and u
        // must hit the button that holds it now.
        TBWCCRadioButton *checked = g.poland->isChecked() ? g.poland : g.mirror;
        switch (step.unicode()) {
        case u'p':
            QTest::mouseClick(g.poland, Qt::LeftButton);
            break;
        case u'm':
            QTest::mouseClick(g.mirror, Qt::LeftButton);
            break;
        case u'P':
            g.poland->setChecked(true);
            break;
        case u'M':
            g.mirror->setChecked(true);
            break;
        case u'u':
            checked->setChecked(false);
            break;
        }
        // Checked after each step, not just at the end, so a passing state with both or neither
        // checked also fails. An empty step string skips the loop and tests the starting state
        // alone.
        QVERIFY(g.poland->isChecked() != g.mirror->isChecked());
    }
    QCOMPARE(g.poland->isChecked(), polandChecked);
    QCOMPARE(g.mirror->isChecked(), !polandChecked);
}

void TestDecorative::clickComesAfterTheChange()
{
    SiteGroup g;
    g.group.show();
    QVERIFY(QTest::qWaitForWindowExposed(&g.group));
    // Each entry holds the state of Poland, then Mirror, as the click handler sees it. The click
    // on Mirror must give {false, true} and the one on Poland {true, false}; a click raised before
    // the change would record the old pair.
    QList<std::pair<bool, bool>> seen;
    QObject::connect(g.mirror, &QAbstractButton::clicked, &g.group, [&] {
        seen.append({g.poland->isChecked(), g.mirror->isChecked()});
    });
    QObject::connect(g.poland, &QAbstractButton::clicked, &g.group, [&] {
        seen.append({g.poland->isChecked(), g.mirror->isChecked()});
    });
    // Clicking on the caption counts as clicking the button.
    QTest::mouseClick(
        g.mirror, Qt::LeftButton, {}, QPoint(g.mirror->width() - 3, g.mirror->height() / 2));
    QTest::mouseClick(g.poland, Qt::LeftButton);
    QCOMPARE(seen, (QList<std::pair<bool, bool>> {{false, true}, {true, false}}));
}

void TestDecorative::codeChangesRaiseNoClick()
{
    SiteGroup g;
    QSignalSpy mirrorClicks(g.mirror, &QAbstractButton::clicked);
    QSignalSpy polandToggles(g.poland, &QAbstractButton::toggled);
    g.mirror->setChecked(true);
    QCOMPARE(mirrorClicks.size(), 0);
    // Poland is never touched directly: its single toggle comes from losing the check to Mirror.
    QCOMPARE(polandToggles.size(), 1);
    // Reads the state by property name. An unknown name gives an invalid QVariant, which converts
    // to false, so this also proves that the property exists.
    QCOMPARE(g.mirror->property("Checked").toBool(), true);
}

void TestDecorative::captionReadAndWritten()
{
    SiteGroup g;
    QCOMPARE(g.mirror->Caption(), u"&Mirror"_s);
    g.mirror->setCaption(u"http://mirror.example.org/delphi/"_s);
    QCOMPARE(g.mirror->Caption(), u"http://mirror.example.org/delphi/"_s);
    QCOMPARE(g.mirror->text(), g.mirror->Caption());
    // The whole address fits in the button's wish for width.
    QVERIFY(g.mirror->sizeHint().width()
        > g.mirror->fontMetrics().horizontalAdvance(g.mirror->Caption()));
    QAccessibleInterface *iface = QAccessible::queryAccessibleInterface(g.mirror);
    QVERIFY(iface);
    QCOMPARE(iface->role(), QAccessible::RadioButton);
    QCOMPARE(iface->text(QAccessible::Name), u"http://mirror.example.org/delphi/"_s);
}

void TestDecorative::radioKeyboard()
{
    SiteGroup g;
    g.group.show();
    // Shortcuts and keyboard focus need an active window; an exposed one is not enough.
    QVERIFY(QTest::qWaitForWindowActive(&g.group));
    QSignalSpy mirrorClicks(g.mirror, &QAbstractButton::clicked);

    // The accelerator of "&Mirror".
    // (A shortcut presses the button for a moment before it clicks.)
    QTest::keyClick(&g.group, Qt::Key_M, Qt::AltModifier);
    QTRY_VERIFY(g.mirror->isChecked());
    QTRY_COMPARE(mirrorClicks.size(), 1);

    // Arrow keys move within the group; Space on the focused button checks it.
    g.poland->setFocus();
    // Mirror holds the check from the shortcut above, so Space has a real change to make here.
    QTest::keyClick(g.poland, Qt::Key_Space);
    QVERIFY(g.poland->isChecked());
    QTest::keyClick(g.poland, Qt::Key_Down);
    QVERIFY(g.mirror->hasFocus());
    QVERIFY(g.mirror->isChecked());
}

void TestDecorative::radioLooksChecked()
{
    SiteGroup g;
    g.poland->resize(g.poland->sizeHint());
    const QImage checked = render(*g.poland);
    // Checking Mirror takes the check from Poland, so the two images show the same button in its
    // two states.
    g.mirror->setChecked(true);
    const QImage unchecked = render(*g.poland);
    QVERIFY(checked != unchecked);
    // The mark's centre takes the highlight colour when checked.
    const QPoint centre(1 + 7, g.poland->height() / 2);
    const QColor highlight = g.poland->palette().color(QPalette::Highlight);
    const QColor inCentre = checked.pixelColor(centre);
    // Allows a difference of up to 19 out of 255 in red and in blue, so that shading or smoothing
    // at this pixel does not fail the test.
    QVERIFY2(std::abs(inCentre.red() - highlight.red()) < 20
            && std::abs(inCentre.blue() - highlight.blue()) < 20,
        qPrintable(inCentre.name()));
    QVERIFY(unchecked.pixelColor(centre) != inCentre);
}

void TestDecorative::gradButton()
{
    TGradButton ok(u"OK"_s);
    ok.setFaceColor(QColor(255, 0, 0));
    ok.setTextColor(Qt::white);
    ok.setBevel(2);
    QCOMPARE(ok.Caption(), u"OK"_s);
    QCOMPARE(ok.FaceColor(), QColor(255, 0, 0));
    QCOMPARE(ok.Bevel(), 2);
    ok.setBevel(40);
    // Too large a bevel is cut to 8 rather than refused: 40 becomes 8, while the 2 set above was
    // kept.
    QCOMPARE(ok.Bevel(), 8);
    ok.setCaption(u"&OK"_s);
    // The accessible name follows the caption but loses the accelerator mark, so "&OK" is
    // announced as "OK".
    QCOMPARE(ok.accessibleName(), u"OK"_s);
    QVERIFY(ok.sizeHint().width() >= 75);

    ok.resize(75, 25);
    ok.show();
    QVERIFY(QTest::qWaitForWindowExposed(&ok));
    QSignalSpy clicked(&ok, &QAbstractButton::clicked);
    QTest::mouseClick(&ok, Qt::LeftButton);
    QCOMPARE(clicked.size(), 1);
}

void TestDecorative::gradButtonKeyboard()
{
    QDialog dialog;
    auto *ok = new TGradButton(u"&OK"_s, &dialog);
    ok->setDefault(true);
    ok->setGeometry(60, 40, 75, 25);
    dialog.resize(199, 101);
    dialog.show();
    QVERIFY(QTest::qWaitForWindowActive(&dialog));
    QSignalSpy clicked(ok, &QAbstractButton::clicked);

    // Sent to the dialog, not the button: QDialog itself clicks its default button on Return. The
    // spy is never cleared, so the counts in this test add up from 1 to 3.
    QTest::keyClick(&dialog, Qt::Key_Return); // the default button
    QCOMPARE(clicked.size(), 1);
    ok->setFocus();
    QTest::keyClick(ok, Qt::Key_Space);
    QCOMPARE(clicked.size(), 2);
    QTest::keyClick(&dialog, Qt::Key_O, Qt::AltModifier); // the accelerator
    // The shortcut's click arrives a moment later, so this count is polled, unlike the two before
    // it.
    QTRY_COMPARE(clicked.size(), 3);
}

void TestDecorative::gradButtonFace()
{
    TGradButton ok(u"OK"_s);
    ok.setFaceColor(QColor(255, 0, 0));
    ok.resize(75, 25);
    const QImage face = render(ok);
    // Red throughout, lighter at the top than at the bottom.
    const QColor top = face.pixelColor(37, 4);
    // Column 37 is the middle of the 75 pixel width. Rows 4 and 20 lie above and below the rows 6
    // to 18 searched for text, so the caption does not disturb the comparison.
    const QColor bottom = face.pixelColor(37, 20);
    QVERIFY2(top.red() > 200 && bottom.red() > 120, qPrintable(top.name() + bottom.name()));
    QVERIFY(top.lightness() > bottom.lightness());
    // The bevel: light top-left edge, dark bottom-right edge.
    QVERIFY(face.pixelColor(2, 1).lightness() > face.pixelColor(72, 23).lightness());
    // White text in the middle.
    bool white = false;
    // One bright pixel is enough. Pure red has a lightness of about 127 of 255, so a value over
    // 235 means nearly white. No text colour is set in this test, so it relies on the button's
    // default.
    for (int y = 6; y < 19; ++y)
        for (int x = 20; x < 55; ++x)
            white = white || face.pixelColor(x, y).lightness() > 235;
    QVERIFY(white);

    ok.setDown(true);
    const QImage pressed = render(ok);
    // The same two pixels as before with the comparison reversed: a pressed face runs from dark to
    // light.
    QVERIFY(pressed.pixelColor(37, 4).lightness() < pressed.pixelColor(37, 20).lightness());
}

// Creates the QApplication that widgets need, then runs the private slots. The .moc include below
// is required because the Q_OBJECT class is defined in a .cpp file.
QTEST_MAIN(TestDecorative)
#include "tst_decorative.moc"
