/*
 * Opens the program's windows through visitEveryWindow and measures their controls with the fonts
 * and style in force, so that a caption too long for its place or an accelerator used twice fails
 * a test. The free functions do the measuring and return one text per finding; the tests put the
 * window's name before each and fail once at the end with the whole list. Each test builds its own
 * catalog home and Program, and calls start() and then finishStart() before it visits a window.
 * init() puts the recording message boxes and shell in place before that, and cleanup() takes them
 * out.
 */
#include "app/AppShell.h"
#include "app/MainWindow.h"
#include "app/Startup.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/DirectoryEdit.h"
#include "platform/widgets/MessageBoxes.h"
#include "tests/app/CatalogHome.h"
#include "tests/app/EveryWindow.h"
#include "tests/support/RecordingMessageBoxes.h"
#include "tests/support/RecordingShell.h"
#include "tools/FormFind.h"

#include <QAbstractButton>
#include <QCheckBox>
#include <QGroupBox>
#include <QLabel>
#include <QMainWindow>
#include <QMenuBar>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTabBar>
#include <QTabWidget>
#include <QToolButton>
#include <QtTest>

#include <map>

using namespace Qt::StringLiterals;

namespace {

// The text as the user sees it: "&&" is one "&", a single "&" marks the accelerator.
QString shownText(const QString &text)
{
    QString out;
    for (qsizetype i = 0; i < text.size(); ++i) {
        // Steps over the marker and copies what follows it: "&File" gives "File", and "A && B"
        // gives "A & B" because the second "&" is copied as text. A "&" at the very end has
        // nothing after it and is kept.
        if (text[i] == u'&' && i + 1 < text.size())
            ++i;
        out += text[i];
    }
    return out;
}

// The accelerator letter of a text ("Download &folder:" -> 'f'), or none.
QChar mnemonic(const QString &text)
{
    // The bound keeps text[i + 1] inside the text, so an empty text or a lone "&" at the end gives
    // the null QChar.
    for (qsizetype i = 0; i + 1 < text.size(); ++i) {
        if (text[i] == u'&') {
            if (text[i + 1] != u'&')
                return text[i + 1].toLower();
            // Passes the second "&" of a pair. Without this step "A&&B" would be read again from
            // that "&" and give 'b'.
            ++i;
        }
    }
    return {};
}

// findChildren() also goes down into child dialogs, which window() rules out. isVisibleTo() asks
// whether the control would show if the window did, so controls on a tab page that is not current
// drop out.
bool shownIn(const QWidget *w, const QWidget *window)
{
    return w->window() == window && w->isVisibleTo(window);
}

QString describe(const QWidget *w, const QString &text)
{
    return QString::fromLatin1(w->metaObject()->className()) + u' '
        + (w->objectName().isEmpty() ? u"(unnamed)"_s : w->objectName()) + u" \""_s + text + u'"';
}

// Every label, button and group box caption of the window whose text does not fit
// its place: wider than the control's contents, cut off by the window around it, or
// reaching the very edge of its parent.
QStringList clippedTexts(QWidget *window)
{
    QStringList out;
    for (QLabel *l : window->findChildren<QLabel *>()) {
        // A RichText label holds markup, and the width of its tags would say nothing about what is
        // drawn.
        if (!shownIn(l, window) || l->text().isEmpty() || l->textFormat() == Qt::RichText)
            continue;
        const QFontMetrics fm = l->fontMetrics();
        // An indent that was never set is negative and counts as 0 here: margin 2 with indent -1
        // takes 2 pixels off each side.
        const int margin = l->margin() + qMax(0, l->indent());
        const QRect cr = l->contentsRect().adjusted(margin, margin, -margin, -margin);
        // QLabel treats "&" as an accelerator mark only when it has a buddy; without one the "&"
        // is drawn and takes up width.
        const int flags
            = (l->buddy() ? Qt::TextShowMnemonic : 0) | (l->wordWrap() ? Qt::TextWordWrap : 0);
        const QString what = describe(l, l->text());
        // Wrapped text is laid out within the width of cr and grows in height. Other text is taken
        // as one line, its advance by the font's height, and placed in cr by the label's
        // alignment, so that needed also tells where the text lies.
        const QRect needed = l->wordWrap()
            ? fm.boundingRect(cr, flags | int(l->alignment()), l->text())
            : QStyle::alignedRect(l->layoutDirection(), l->alignment(),
                QSize(fm.horizontalAdvance(l->buddy() ? shownText(l->text()) : l->text()),
                    fm.height()),
                cr);
        if (needed.width() > cr.width() || needed.height() > cr.height())
            out << what
                    + u": needs %1 x %2, has %3 x %4"_s.arg(needed.width())
                          .arg(needed.height())
                          .arg(cr.width())
                          .arg(cr.height());
        // Where the text lands in the parent: inside it, clear of its edges.
        if (QWidget *parent = l->parentWidget()) {
            // Moves the text's rectangle from the label's coordinates to the parent's and cuts it
            // to the label, which paints nothing outside itself.
            const QRect inParent = needed.translated(l->pos()) & l->geometry();
            const QRect room = parent->contentsRect();
            // Both must hold: a label that starts exactly at its parent's left edge is accepted.
            if (inParent.left() <= room.left() && l->x() < room.left())
                out << what + u": starts at x %1, left of its parent"_s.arg(l->x());
            // QRect::right() is the last pixel inside, so touching it counts: in a room from 0 to
            // 99, text at 90 that is 10 wide ends at 99 and is reported.
            if (inParent.right() >= room.right())
                out << what
                        + u": its text reaches the edge of %1 (x %2 of %3)"_s
                              .arg(parent->objectName())
                              .arg(inParent.right())
                              .arg(room.right());
        }
    }
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
        if (!shownIn(b, window) || b->text().isEmpty() || qobject_cast<QTabBar *>(b->parent()))
            continue;
        const QString text = shownText(b->text());
        const int advance = b->fontMetrics().horizontalAdvance(text);
        int room = 0;
        if (qobject_cast<QToolButton *>(b)) {
            const auto *t = static_cast<QToolButton *>(b);
            if (t->toolButtonStyle() == Qt::ToolButtonIconOnly)
                continue;
            // The size hint less the text is what the button needs around its text. With a hint of
            // 60 and a text of 40 that is 20, so a button 55 wide has room for 35 and is reported.
            room = b->width() - (t->sizeHint().width() - advance);
        } else {
            // initFrom() copies only what any widget has, such as its state, font metrics and
            // rectangle. The text and icon are added because a style may work out the contents
            // from them.
            QStyleOptionButton opt;
            opt.initFrom(b);
            opt.text = b->text();
            opt.icon = b->icon();
            opt.iconSize = b->iconSize();
            QStyle::SubElement contents = QStyle::SE_PushButtonContents;
            if (qobject_cast<QCheckBox *>(b))
                contents = QStyle::SE_CheckBoxContents;
            else if (qobject_cast<QRadioButton *>(b))
                contents = QStyle::SE_RadioButtonContents;
            room = b->style()->subElementRect(contents, &opt, b).width();
            // The icon shares a push button's contents with the text: contents of 80 with an icon
            // 16 wide leave 60.
            if (contents == QStyle::SE_PushButtonContents && !b->icon().isNull())
                room -= b->iconSize().width() + 4;
        }
        if (advance > room)
            out << describe(b, b->text()) + u": %1 px of text in %2 px"_s.arg(advance).arg(room);
    }
    for (QGroupBox *g : window->findChildren<QGroupBox *>()) {
        if (!shownIn(g, window) || g->title().isEmpty())
            continue;
        const int advance = g->fontMetrics().horizontalAdvance(shownText(g->title()));
        // Sixteen pixels of the width are kept free of the caption: 90 pixels of text in a box 100
        // wide are reported as 90 in 84.
        if (advance + 16 > g->width())
            out << describe(g, g->title())
                    + u": %1 px of caption in %2 px"_s.arg(advance).arg(g->width() - 16);
    }
    return out;
}

// Every accelerator of the window that two controls shown at once share: the menu
// bar's items, labels with a buddy, buttons, check boxes, group boxes and page tabs.
QStringList acceleratorClashes(QWidget *window)
{
    // Sorted by letter, so the owners of one letter stand next to each other and the report comes
    // out in letter order.
    std::multimap<QChar, QString> owners;
    auto add = [&](const QString &text, const QString &who) {
        // mnemonic() gives lower case, so "&File" and "&find" meet under 'f'.
        const QChar key = mnemonic(text);
        if (!key.isNull())
            owners.emplace(key, who);
    };
    if (auto *main = qobject_cast<QMainWindow *>(window)) {
        // Only the items of the bar itself are added: the letters inside a menu work while that
        // menu is open and do not compete with the window's controls.
        for (QAction *a : main->menuBar()->actions())
            add(a->text(), u"menu \""_s + a->text() + u'"');
    }
    for (QLabel *l : window->findChildren<QLabel *>()) {
        if (shownIn(l, window) && l->buddy())
            add(l->text(), describe(l, l->text()));
    }
    for (QAbstractButton *b : window->findChildren<QAbstractButton *>()) {
        if (shownIn(b, window))
            add(b->text(), describe(b, b->text()));
    }
    for (QGroupBox *g : window->findChildren<QGroupBox *>()) {
        if (shownIn(g, window) && g->isCheckable())
            add(g->title(), describe(g, g->title()));
    }
    for (QTabBar *t : window->findChildren<QTabBar *>()) {
        if (!shownIn(t, window))
            continue;
        for (int i = 0; i < t->count(); ++i)
            add(t->tabText(i), u"tab \""_s + t->tabText(i) + u'"');
    }
    QStringList out;
    for (auto it = owners.begin(); it != owners.end();) {
        const auto range = owners.equal_range(it->first);
        if (std::distance(range.first, range.second) > 1) {
            QStringList who;
            for (auto i = range.first; i != range.second; ++i)
                who << i->second;
            out << u"Alt+"_s + it->first.toUpper() + u": "_s + who.join(u", "_s);
        }
        // Jumps past all owners of the letter, so a clash of three controls gives one entry and
        // not three.
        it = range.second;
    }
    return out;
}

} // namespace

// Every window of the program, opened through its command on a catalog, with the fonts
// a Debian desktop has (run once as it is and once with QT_SCALE_FACTOR=2).
class TestWindowTexts : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void everyTextFitsItsPlace();
    void noTwoAcceleratorsOfAWindowClash();
    void theAcceleratorsOfTheOptionsPage();
    void fixedDialogsHaveTheHintsOfAFixedDialog();

private:
    qb::RecordingMessageBoxes m_boxes;
    qb::RecordingShell m_shell;
};

void TestWindowTexts::init()
{
    qb::setMessageBoxes(&m_boxes);
    setAppShellBackend(&m_shell);
}

// Qt Test calls this after a failed test too, so a test that stopped early leaves no recorder or
// modal runner in place.
void TestWindowTexts::cleanup()
{
    qb::setMessageBoxes(nullptr);
    setAppShellBackend(nullptr);
    qb::setModalRunner({});
}

void TestWindowTexts::everyTextFitsItsPlace()
{
    CatalogHome home;
    Program program(StartupOptions {home.path(), {}, false});
    program.start();
    program.finishStart();
    QStringList clipped;
    int windows = 0;
    visitEveryWindow([&](QWidget *window, const QString &name) {
        ++windows;
        for (const QString &c : clippedTexts(window))
            clipped << name + u": "_s + c;
    });
    // Three visits with Form1 as the window and seven dialogs. Without the count, a window that
    // did not open would go unmeasured and the test would still pass.
    QCOMPARE(windows, 3 + 7);
    QCOMPARE(m_boxes.texts(qb::RecordingMessageBoxes::Shown::Error), QStringList());
    QVERIFY2(clipped.isEmpty(), qPrintable(u"\n"_s + clipped.join(u'\n')));
}

void TestWindowTexts::noTwoAcceleratorsOfAWindowClash()
{
    CatalogHome home;
    Program program(StartupOptions {home.path(), {}, false});
    program.start();
    program.finishStart();
    QStringList clashes;
    visitEveryWindow([&](QWidget *window, const QString &name) {
        for (const QString &c : acceleratorClashes(window))
            clashes << name + u": "_s + c;
    });
    QVERIFY2(clashes.isEmpty(), qPrintable(u"\n"_s + clashes.join(u'\n')));
}

// The keys themselves: on the "Options" page, Alt+F opens the File menu and E then
// leaves the program.
void TestWindowTexts::theAcceleratorsOfTheOptionsPage()
{
    CatalogHome home;
    Program program(StartupOptions {home.path(), {}, false});
    program.start();
    program.finishStart();
    Form1->show();
    Form1->activateWindow();
    // Keyboard focus belongs to the active window, so the focus and the keys below depend on this
    // wait.
    QVERIFY(QTest::qWaitForWindowActive(Form1));
    Form1->PageControl1->setCurrentWidget(Form1->TabSheet3);
    Form1->DBGrid2->setFocus();
    QTest::keyClick(Form1, Qt::Key_F, Qt::AltModifier);
    QTRY_VERIFY2(Form1->File1->isVisible(), "Alt+F did not open the File menu");
    // Alt+F must not have moved the focus into DownDir, as a label with the same letter and that
    // buddy would do.
    QVERIFY(!Form1->DownDir->isAncestorOf(QApplication::focusWidget()));
    // The key goes to the open menu itself, where the letter works without Alt.
    QTest::keyClick(Form1->File1, Qt::Key_E);
    QTRY_VERIFY2(!Form1->isVisible(), "E in the File menu did not leave the program");
}

// Every dialog has a fixed border: the caption with the system menu and the close
// button, no minimize, maximize or help button, a size that does not change.
void TestWindowTexts::fixedDialogsHaveTheHintsOfAFixedDialog()
{
    CatalogHome home;
    Program program(StartupOptions {home.path(), {}, false});
    program.start();
    program.finishStart();
    QStringList wrong;
    int dialogs = 0;
    visitEveryWindow([&](QWidget *window, const QString &name) {
        if (window == Form1)
            return;
        ++dialogs;
        const Qt::WindowFlags f = window->windowFlags();
        // The window type is a number in the low bits and not a single flag. Qt::Dialog contains
        // the bit of Qt::Window, so a plain window would pass a test with "&" alone.
        if ((f & Qt::WindowType_Mask) != Qt::Dialog)
            wrong << name + u": not a dialog window"_s;
        for (const Qt::WindowType hint : {Qt::WindowTitleHint, Qt::WindowSystemMenuHint,
                 Qt::WindowCloseButtonHint, Qt::MSWindowsFixedSizeDialogHint}) {
            if (!(f & hint))
                wrong << name + u": lacks hint 0x%1"_s.arg(uint(hint), 0, 16);
        }
        for (const Qt::WindowType hint : {Qt::WindowMinimizeButtonHint,
                 Qt::WindowMaximizeButtonHint, Qt::WindowContextHelpButtonHint}) {
            if (f & hint)
                wrong << name + u": has hint 0x%1"_s.arg(uint(hint), 0, 16);
        }
        // A window of fixed size has equal minimum and maximum sizes; both are compared in width
        // and height at once.
        if (window->minimumSize() != window->maximumSize())
            wrong << name + u": its size can change"_s;
    });
    QCOMPARE(dialogs, 7);
    // The find dialog has one demand more than the others, to stay above other windows, so it is
    // checked apart from the loop.
    QVERIFY(FormFind->windowFlags() & Qt::WindowStaysOnTopHint);
    QVERIFY2(wrong.isEmpty(), qPrintable(u"\n"_s + wrong.join(u'\n')));
}

QTEST_MAIN(TestWindowTexts)
#include "tst_windowtexts.moc"
