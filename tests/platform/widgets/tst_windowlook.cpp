/*
 * Checks connectGuarded(), which connects a signal to a handler and reports an exception from it
 * in an error box, and centerOnScreen(), which places a window. init() puts a recorder in place of
 * the message boxes and cleanup() takes it out again, so the tests read what was reported from
 * m_boxes.shown. Receiver and Sender supply handlers and a signal with differing numbers of
 * arguments.
 */
#include "platform/widgets/GuardedConnect.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/WindowLook.h"
#include "tests/support/RecordingMessageBoxes.h"

#include <QGuiApplication>
#include <QLineEdit>
#include <QScreen>
#include <QToolButton>
#include <QtTest>

#include <memory>
#include <stdexcept>

using namespace Qt::StringLiterals;
using Shown = qb::RecordingMessageBoxes::Shown;

namespace {

// A window whose handlers take none, some or all of their signals' arguments.
class Receiver : public QWidget
{
public:
    void noArguments() { ++calls; }
    void textOnly(const QString &text) { texts << text; }
    void fails() { throw std::runtime_error("The table is not open."); }

    int calls = 0;
    QStringList texts;
};

// A signal of two arguments.
class Sender : public QObject
{
    Q_OBJECT

signals:
    void changed(const QString &text, int position);
};

} // namespace

class TestWindowLook : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void handlersTakeTheLeadingArguments();
    void aFailureIsShownAndStaysInTheHandler();
    void theConnectionEndsWithTheReceiver();
    void centerOnScreen_data();
    void centerOnScreen();

private:
    qb::RecordingMessageBoxes m_boxes;
};

void TestWindowLook::init()
{
    m_boxes.shown.clear();
    qb::setMessageBoxes(&m_boxes);
}

void TestWindowLook::cleanup()
{
    // The recorder is a member of this object, so the pointer to it is withdrawn after each test
    // and cannot outlive it.
    qb::setMessageBoxes(nullptr);
}

void TestWindowLook::handlersTakeTheLeadingArguments()
{
    Sender sender;
    Receiver receiver;
    QList<std::pair<QString, int>> seen;
    qb::connectGuarded(&sender, &Sender::changed, &receiver, &Receiver::noArguments);
    qb::connectGuarded(&sender, &Sender::changed, &receiver, &Receiver::textOnly);
    qb::connectGuarded(
        &sender, &Sender::changed, &receiver, [&](const QString &text, int position) {
            seen.append({text, position});
        });

    // All objects live in one thread, so the handlers have run by the time emit returns and no
    // event loop is needed.
    emit sender.changed(u"FILES.DB"_s, 3);
    emit sender.changed(u"DIR.DB"_s, 7);
    QCOMPARE(receiver.calls, 2);
    QCOMPARE(receiver.texts, (QStringList {u"FILES.DB"_s, u"DIR.DB"_s}));
    QCOMPARE(seen, (QList<std::pair<QString, int>> {{u"FILES.DB"_s, 3}, {u"DIR.DB"_s, 7}}));
    QCOMPARE(m_boxes.shown.size(), 0);
}

void TestWindowLook::aFailureIsShownAndStaysInTheHandler()
{
    QToolButton button;
    Receiver receiver;
    qb::connectGuarded(&button, &QToolButton::clicked, &receiver, &Receiver::fails);
    // Connected after the failing handler: it still runs.
    qb::connectGuarded(&button, &QToolButton::clicked, &receiver, &Receiver::noArguments);

    button.click();
    QCOMPARE(m_boxes.shown.size(), 1);
    QCOMPARE(m_boxes.shown[0].kind, Shown::Error);
    QCOMPARE(m_boxes.shown[0].text, u"The table is not open."_s);
    QCOMPARE(receiver.calls, 1);
}

void TestWindowLook::theConnectionEndsWithTheReceiver()
{
    QLineEdit edit;
    auto receiver = std::make_unique<Receiver>();
    int calls = 0;
    // The lambda uses only calls; the receiver is passed as the object whose life bounds the
    // connection. After reset() the text "b" must not be counted, so calls stays at 1.
    qb::connectGuarded(&edit, &QLineEdit::textChanged, receiver.get(), [&] { ++calls; });
    edit.setText(u"a"_s);
    receiver.reset();
    edit.setText(u"b"_s);
    QCOMPARE(calls, 1);
}

void TestWindowLook::centerOnScreen_data()
{
    QTest::addColumn<QSize>("size");
    // QRect::center() works in whole pixels. From x = 0, a width of 293 gives (0 + 292) / 2 = 146
    // exactly, while 536 gives 535 / 2 = 267 with the half dropped.
    QTest::newRow("odd") << QSize(293, 191);
    QTest::newRow("even") << QSize(536, 420);
}

void TestWindowLook::centerOnScreen()
{
    QFETCH(QSize, size);
    const QScreen *screen = QGuiApplication::primaryScreen();
    QVERIFY(screen);
    const QRect room = screen->availableGeometry();
    QWidget window;
    window.resize(size);
    // Starts the window near the corner, so a call that moved nothing would fail the comparison.
    window.move(room.topLeft() + QPoint(3, 5));
    qb::centerOnScreen(&window);
    // The frame's centre on the room's, both by QRect's rounding.
    QCOMPARE(window.frameGeometry().center(), room.center());
    QCOMPARE(window.size(), size);
}

QTEST_MAIN(TestWindowLook)
#include "tst_windowlook.moc"
