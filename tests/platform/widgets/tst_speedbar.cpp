/*
 * Checks a button bar made of captioned sections: how a hint is split, where the buttons lie, how
 * other controls are placed beside them, and how a button is set off by mouse and keys. The tests
 * of layout, placing and clicking share MainBar, which fills two sections with eight buttons in a
 * fixed order, so a button can be picked by its index. The hint test builds a bar of its own with
 * a single button.
 */
#include "platform/widgets/SpeedBar.h"

#include <QComboBox>
#include <QSignalSpy>
#include <QStyle>
#include <QtTest>

using namespace qb;
using namespace Qt::StringLiterals;

namespace {

// The main window's bar: two sections with their buttons and hints.
struct MainBar
{
    // Must stay ahead of file and tools: members are initialised in the order of declaration, and
    // those two are set by calls on the bar.
    TSpeedBar bar;
    int file = bar.addSection(u"File"_s);
    int tools = bar.addSection(u"Tools"_s);
    // In the order of the rows below: 0 to 2 belong to File, 3 to 7 to Tools. The tests rely on
    // index 3 being "Find", the first button of the second section.
    QList<TSpeedButton *> buttons;

    MainBar()
    {
        const QIcon glyph = bar.style()->standardIcon(QStyle::SP_FileIcon);
        const struct
        {
            int section;
            const char16_t *name;
            const char16_t *hint;
        } rows[] = {
            {file, u"UpdateDB", u"Update DB|"},
            {file, u"Print", u"Print|"},
            {file, u"Preview", u"Preview|"},
            {tools, u"Find", u"Find|"},
            {tools, u"Filter", u"Filter|"},
            {tools, u"Sort", u"Sort|"},
            {tools, u"Download", u"Download|"},
            {tools, u"Checkfile", u"Check filename|"},
        };
        for (const auto &row : rows) {
            buttons.append(bar.addButton(
                row.section, QString::fromUtf16(row.name), glyph, QString::fromUtf16(row.hint)));
        }
        bar.resize(535, TSpeedBar::BarHeight);
    }
};

} // namespace

class TestSpeedBar : public QObject
{
    Q_OBJECT

private slots:
    void hints_data();
    void hints();
    void layout();
    void placesOtherControls();
    void clicksAndKeys_data();
    void clicksAndKeys();
};

void TestSpeedBar::hints_data()
{
    QTest::addColumn<QString>("hint");
    QTest::addColumn<QString>("tooltip");
    QTest::addColumn<QString>("statusTip");

    QTest::newRow("empty long hint") << u"Update DB|"_s << u"Update DB"_s << QString();
    QTest::newRow("both parts") << u"Find|Find files by text"_s << u"Find"_s
                                << u"Find files by text"_s;
    QTest::newRow("no bar: both the same") << u"Sort"_s << u"Sort"_s << u"Sort"_s;
    // Only the first bar splits the hint, so any later one stays in the status tip as plain text.
    QTest::newRow("second bar belongs to the long hint") << u"A|b|c"_s << u"A"_s << u"b|c"_s;
}

void TestSpeedBar::hints()
{
    QFETCH(QString, hint);
    QFETCH(QString, tooltip);
    QFETCH(QString, statusTip);

    TSpeedBar bar;
    const int section = bar.addSection(u"Tools"_s);
    TSpeedButton *button = bar.addButton(section, u"b"_s, QIcon(), hint);
    QVERIFY(button);
    QCOMPARE(button->toolTip(), tooltip);
    QCOMPARE(button->statusTip(), statusTip);
    QCOMPARE(button->accessibleName(), tooltip);
    QCOMPARE(TSpeedBar::shortHint(hint), tooltip);
    QCOMPARE(TSpeedBar::longHint(hint), statusTip);
}

void TestSpeedBar::layout()
{
    MainBar m;
    QCOMPARE(m.bar.height(), 29);
    QCOMPARE(m.bar.sizeHint().height(), 29);
    QCOMPARE(m.bar.sectionCount(), 2);
    QCOMPARE(m.bar.sectionCaption(m.file), u"File"_s);
    QCOMPARE(m.bar.sectionCaption(m.tools), u"Tools"_s);
    QCOMPARE(m.bar.sectionButtons(m.file).size(), 3);
    QCOMPARE(m.bar.sectionButtons(m.tools).size(), 5);
    // Only two sections were added, so 7 names none of them and the result must be a null pointer,
    // not a button.
    QVERIFY(!m.bar.addButton(7, u"x"_s, QIcon(), u"x"_s));

    // Left to right without overlap, inside the bar, a gap between the sections, and all
    // left of the directory list at x = 228.
    int previousRight = 0;
    for (int i = 0; i < m.buttons.size(); ++i) {
        const QRect g = m.buttons[i]->geometry();
        QCOMPARE(g.size(), QSize(TSpeedBar::ButtonSize, TSpeedBar::ButtonSize));
        QVERIFY(g.top() >= 0 && g.bottom() < 29);
        QVERIFY(g.left() >= previousRight);
        // Button 3 opens the Tools section, so more than 4 free pixels must lie between it and the
        // last File button.
        if (i == 3)
            QVERIFY(g.left() > previousRight + 4);
        // QRect::right() is the last pixel inside the rectangle, so one is added to get the first
        // free one. A button at x = 4 that is 20 wide has right() 23, and the next may begin at
        // 24.
        previousRight = g.right() + 1;
    }
    QCOMPARE(m.bar.buttonsRight(), previousRight);
    QVERIFY(m.bar.buttonsRight() <= 228);
    QCOMPARE(m.buttons.first()->objectName(), u"UpdateDB"_s);
    QVERIFY(m.buttons.first()->autoRaise());
}

void TestSpeedBar::placesOtherControls()
{
    MainBar m;
    auto *directories = new QComboBox;
    auto *categories = new QComboBox;
    m.bar.placeWidget(directories, 228, 145);
    m.bar.placeWidget(categories, 382, 145);
    // As children of the bar both combos are deleted with it, so the plain new needs no delete.
    QCOMPARE(directories->parentWidget(), &m.bar);
    QCOMPARE(directories->geometry().left(), 228);
    QCOMPARE(directories->geometry().width(), 145);
    QCOMPARE(categories->geometry().left(), 382);
    QVERIFY(categories->geometry().top() >= 0 && categories->geometry().bottom() < 29);
    // The right edge of the rightmost control, 382 + 145 = 527, plus a margin of 4 gives 531.
    QCOMPARE(m.bar.sizeHint().width(), 382 + 145 + 4);
}

void TestSpeedBar::clicksAndKeys_data()
{
    QTest::addColumn<int>("key"); // 0: a mouse click
    QTest::newRow("mouse") << 0;
    QTest::newRow("space") << int(Qt::Key_Space);
    QTest::newRow("return") << int(Qt::Key_Return);
    QTest::newRow("enter") << int(Qt::Key_Enter);
}

void TestSpeedBar::clicksAndKeys()
{
    QFETCH(int, key);
    MainBar m;
    m.bar.show();
    QVERIFY(QTest::qWaitForWindowExposed(&m.bar));
    TSpeedButton *find = m.buttons[3];
    QSignalSpy clicked(find, &QToolButton::clicked);
    QSignalSpy other(m.buttons[4], &QToolButton::clicked);
    if (key == 0) {
        QTest::mouseClick(find, Qt::LeftButton);
    } else {
        // With TabFocus a mouse click does not move the focus to the button, so the key rows set
        // it themselves.
        QCOMPARE(find->focusPolicy(), Qt::TabFocus);
        find->setFocus();
        QTest::keyClick(find, Qt::Key(key));
    }
    QTRY_COMPARE(clicked.size(), 1);
    QCOMPARE(other.size(), 0);
}

QTEST_MAIN(TestSpeedBar)
#include "tst_speedbar.moc"
