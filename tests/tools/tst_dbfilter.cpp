// The filter component and its dialog over a real table with fields of many types,
// written with the project's writer; the dialog is driven with its handlers and with
// key and mouse events under the offscreen platform.

#include "platform/widgets/MessageBoxes.h"
#include "tests/support/RecordingMessageBoxes.h"
#include "tests/support/TestPaths.h"
#include "tests/tools/ToolsFixture.h"
#include "tools/DBFilter.h"
#include "tools/FilterExpression.h"
#include "tools/UsedValues.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QFile>
#include <QLineEdit>
#include <QScopeGuard>
#include <QScreen>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>
#include <QtTest>

#include <functional>

using namespace Qt::StringLiterals;
using namespace toolstest;
using qb::PxType;
using qb::Value;
using Shown = qb::RecordingMessageBoxes::Shown;

namespace {

// A filter whose dialog's modal loop, for as long as it lives, is a script that
// plays the user (through the program's modal runner).
class ScriptedFilter : public TDBFilter
{
public:
    // Runs synchronously inside Execute(), between showing the dialog and handing back its result.
    // A failed QCOMPARE or QVERIFY in a script returns from the script only, so the test body
    // still goes on after Execute(). Left empty, the dialog is just shown and the run ends at
    // once.
    std::function<void(TDBFilterdialog &)> script;
    // Counts the dialogs run over the life of the object, across several Execute() calls. It is
    // raised before the script starts, so a run whose script throws is counted too. Tests compare
    // it to prove that a script really ran.
    int shown = 0;

    // The runner is one setting for the whole program and captures this object. A second
    // ScriptedFilter built while one is alive would take over its dialogs, and the destructor puts
    // an empty runner back so that no call reaches a dead object.
    ScriptedFilter()
    {
        qb::setModalRunner([this](QDialog *d) {
            auto *dialog = qobject_cast<TDBFilterdialog *>(d);
            // A test failure could not stop the code here, since the QTest macros return without a
            // value and this lambda returns an int. Ending the program keeps the null pointer from
            // being used below.
            if (!dialog)
                qFatal("the modal dialog is not the filter dialog");
            ++shown;
            dialog->show();
            // Key clicks sent to the focus widget and the checks made on leaving a box need an
            // active window. A window that stays inactive gives a warning only, because scripts
            // that do not depend on the focus can still pass.
            if (!QTest::qWaitForWindowActive(dialog))
                qWarning("the filter dialog did not become active");
            if (script)
                script(*dialog);
            // There is no event loop here: the "modal loop" ends when the script returns, even if
            // the dialog is still visible. That is why scripts can check that the dialog stayed
            // open and then simply finish.
            return dialog->result();
        });
    }
    ~ScriptedFilter() override { qb::setModalRunner({}); }
};

Value stamp(QDate d, QTime t)
{
    return Value::fromDateTime(QDateTime(d, t));
}

// Picks an item of a drop-down list the way a user does: opens its list, moves to the
// item and presses Enter.
void choose(QComboBox *box, const QString &text)
{
    // A failure here returns from this helper only and the caller carries on with the box
    // unchanged. A script that plays many steps has to look at QTest::currentTestFailed() itself,
    // as enabling() does.
    QVERIFY2(box->isEnabled(), qPrintable(box->objectName() + u" is disabled"_s));
    box->showPopup();
    // Searched after the popup is open, so that the items are those on offer at that moment. An
    // empty text is a valid choice: it finds the blank first entry of CBlink1, which is how a link
    // is taken back.
    const int index = box->findText(text, Qt::MatchExactly | Qt::MatchCaseSensitive);
    QVERIFY2(index >= 0, qPrintable(box->objectName() + u" does not offer "_s + text));
    // Moving the index of the view only highlights the row. The Return key below is what commits
    // it to the box and sets off the signals that a user's choice would.
    box->view()->setCurrentIndex(box->model()->index(index, 0));
    QTest::keyClick(box->view(), Qt::Key_Return);
    QCOMPARE(box->currentText(), text);
}

// Replaces the text of a value box by typing.
void type(QComboBox *box, const QString &text)
{
    QVERIFY2(box->isEnabled(), qPrintable(box->objectName() + u" is disabled"_s));
    QLineEdit *edit = box->lineEdit();
    // Selecting and pressing Backspace clears the old text first. With an empty new text
    // keyClicks() sends nothing, so type(box, QString()) is the way to empty a box. The keys go
    // straight to the line edit and do not move the focus.
    edit->selectAll();
    QTest::keyClick(edit, Qt::Key_Backspace);
    QTest::keyClicks(edit, text);
    // Also catches a text that was cut by the maximum length of the box or lengthened by its
    // completer, either of which would make the later checks misleading.
    QCOMPARE(box->currentText(), text);
}

// Clicks only when the state has to change, so asking for the state a box already has does not run
// its click handler.
void setChecked(QCheckBox *box, bool checked)
{
    // The point is near the left edge, where the indicator is. A click in the middle of a wide
    // check box can fall to the right of its label, where Qt does not count it as a hit.
    if (box->isChecked() != checked)
        QTest::mouseClick(box, Qt::LeftButton, {}, QPoint(6, box->height() / 2));
    QCOMPARE(box->isChecked(), checked);
}

// Reads the items without opening the list. Where the list has to be looked at as the user sees it
// on opening, the caller calls showPopup() first.
QStringList offered(QComboBox *box)
{
    QStringList out;
    for (int i = 0; i < box->count(); ++i)
        out << box->itemText(i);
    return out;
}

// Joins column 0 of the visible rows in table order, so one comparison covers both which records
// pass a filter and their order. No rows gives an empty string, which is what the data tables use
// for "nothing matches".
QString names(TTable &t)
{
    QStringList out;
    for (int row = 0; row < t.rowCount(); ++row)
        out << t.rowText(row, 0);
    return out.join(u'|');
}

} // namespace

// Qt Test runs the private slots as tests, calling init() before and cleanup() after each of them
// and each row of its _data() function. Every run therefore has its own directory, table and
// message log, and no test may count on files or filters left by another.
class TestDBFilter : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void init();
    void cleanup();

    void fieldKindsByType_data();
    void fieldKindsByType();
    void expressionBuilder_data();
    void expressionBuilder();
    void layoutAndStart();
    void applyThroughTheDialog_data();
    void applyThroughTheDialog();
    void refusedValuesLeaveTheTableUnfiltered_data();
    void refusedValuesLeaveTheTableUnfiltered();
    void enabling_data();
    void enabling();
    void enterApplies();
    void numbersInTheUsersNotation_data();
    void numbersInTheUsersNotation();
    void operatorListsFollowTheField();
    void fieldListsByType();
    void onlyExcludedFields();
    void valueChecks_data();
    void valueChecks();
    void usedValues();
    void usedValuesOfTheFilteredRecords();
    void usedValuesListShowsItsLongestValueWhole();
    void usedValueListOrder_data();
    void usedValueListOrder();
    void checkBoxesActAtOnce();
    void removeKeepsTheTextAndReopeningStartsEmpty();
    void executeShowsModallyAndCleansUp();

private:
    // Writes and opens a new table at each call and keeps it in m_table. The reference is valid
    // until the next call or until cleanup(), and init() must have made the directory before.
    TTable &items();
    // Declared before m_table so that the table is also destroyed first when the object goes away,
    // while its directory still exists.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TTable> m_table;
    // Stands in for the real message boxes, so that nothing waits for a user. It logs beeps,
    // messages and errors in the order they come.
    qb::RecordingMessageBoxes m_boxes;
};

void TestDBFilter::initTestCase()
{
    // The expected texts depend on this locale: "3/1/1998" is the first of March, the decimal mark
    // is a point and a comma groups thousands. numbersInTheUsersNotation() changes it for a time
    // and has to put it back.
    QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates));
}

void TestDBFilter::init()
{
    // Clears the log of the run before and also its onShown hook, which valueChecks() fills with
    // references to its own locals and to a dialog that is gone by now.
    m_boxes = {};
    qb::setMessageBoxes(&m_boxes);
    m_dir = std::make_unique<QTemporaryDir>();
    // When init() fails, Qt Test skips the test function, so no test writes into a directory that
    // was not created.
    QVERIFY(m_dir->isValid());
}

void TestDBFilter::cleanup()
{
    // The table goes before its directory: it holds files open there, and a platform that refuses
    // to delete open files would leave the directory behind.
    m_table.reset();
    m_dir.reset();
    qb::setMessageBoxes(nullptr);
}

// ITEMS.DB: one field of each type the writer writes, five records in this order.
TTable &TestDBFilter::items()
{
    // Name has to stay first, because names() reads column 0. Notes, Pic and Raw have types the
    // dialog does not offer. The last two names, one with a hyphen and one a filter keyword, need
    // brackets in an expression.
    const std::vector<qb::PxField> fields {field(u"Name"_s, PxType::Alpha, 20),
        field(u"Kind"_s, PxType::Logical), field(u"Added"_s, PxType::Date),
        field(u"Stamp"_s, PxType::Timestamp), field(u"Count"_s, PxType::Short),
        field(u"Qty"_s, PxType::Long), field(u"Price"_s, PxType::Currency),
        field(u"Weight"_s, PxType::Number), field(u"At"_s, PxType::Time),
        field(u"Serial"_s, PxType::AutoInc), field(u"Notes"_s, PxType::Memo, 20),
        field(u"Pic"_s, PxType::Blob, 10), field(u"Raw"_s, PxType::Bytes, 4),
        field(u"Contact-EMAIL"_s, PxType::Alpha, 40), field(u"Like"_s, PxType::Alpha, 10)};
    // The arguments are matched to the fields by position. Mind two names: "at" fills the Stamp
    // field, and "time" fills the field called At. Notes, Pic and Raw are made here, as no test
    // compares their contents.
    auto row = [](const QString &name, Value kind, Value added, Value at, qint64 count, qint64 qty,
                   double price, double weight, Value time, qint64 serial, const QString &mail,
                   const QString &like) {
        return std::vector<Value> {Value::text(name), kind, added, at, Value::integer(count),
            Value::integer(qty), Value::real(price), Value::real(weight), time,
            Value::integer(serial), Value::text(u"notes of "_s + name), Value::bytes("\x01\x02"),
            Value::bytes("\x01\x02\x03\x04"), Value::text(mail), Value::text(like)};
    };
    // The values are picked for their borders. Anvil and anvil differ in case only, Anvils shares
    // their beginning, O'Brien's holds two quotes, and Bolt has blank Kind, Added and Stamp. Qty
    // is 10, 20, 5, 11, 10 and Weight 1.25, 0.5, 2.5, 0.1, 0.75. The results expected in several
    // tests are worked out from these numbers, so a change here has to be followed there.
    const std::vector<std::vector<Value>> rows {
        row(u"Anvil"_s, Value::boolean(true), Value::fromDate(QDate(1998, 3, 1)),
            stamp(QDate(1998, 3, 1), QTime(10, 0)), 3, 10, 9.5, 1.25, Value::fromTime(QTime(8, 30)),
            1, u"a@x.org"_s, u"yes"_s),
        row(u"O'Brien's"_s, Value::boolean(false), Value::fromDate(QDate(1997, 12, 31)),
            stamp(QDate(1997, 12, 31), QTime(23, 0)), -2, 20, 100, 0.5,
            Value::fromTime(QTime(12, 0)), 2, u"o@x.org"_s, u"no"_s),
        row(u"anvil"_s, Value::boolean(true), Value::fromDate(QDate(1999, 6, 15)),
            stamp(QDate(1999, 6, 15), QTime(0, 0)), 0, 5, 20, 2.5, Value::fromTime(QTime(9, 0)), 3,
            u"b@x.org"_s, u"yes"_s),
        row(u"Bolt"_s, Value(), Value(), Value(), 7, 11, 1.99, 0.1, Value::fromTime(QTime(15, 45)),
            4, QString(), u"no"_s),
        row(u"Anvils"_s, Value::boolean(false), Value::fromDate(QDate(1998, 3, 1)),
            stamp(QDate(1998, 3, 2), QTime(9, 0)), 1, 10, 5, 0.75, Value::fromTime(QTime(7, 0)), 5,
            u"c@x.org"_s, QString()),
    };
    const QString path = m_dir->filePath(u"ITEMS.DB"_s);
    const QString written = writeTable(path, fields, rows);
    // QVERIFY cannot be used here, since it returns without a value and this function has to
    // return a reference. Without its table no test could go on, so the program ends.
    if (!written.isEmpty())
        qFatal("ITEMS.DB: %s", qPrintable(written));
    m_table = std::make_unique<TTable>();
    m_table->setDatabaseName(m_dir->path());
    m_table->setTableName(u"ITEMS.DB"_s);
    m_table->Open();
    return *m_table;
}

// Types and kinds travel as int, which QTest columns and QCOMPARE handle without the enums being
// registered with Qt.
void TestDBFilter::fieldKindsByType_data()
{
    QTest::addColumn<int>("type");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QStringList>("operators");
    QTest::addColumn<QString>("quote");
    using K = qb::FilterFieldKind;
    const QStringList two {u"="_s, u"<>"_s};
    const QStringList four {u"="_s, u"<>"_s, u"<"_s, u">"_s};
    const struct
    {
        const char *name;
        TFieldType type;
        K kind;
    } rows[] = {{"ftString", ftString, K::Text}, {"ftBoolean", ftBoolean, K::Text},
        {"ftDate", ftDate, K::Date}, {"ftDateTime", ftDateTime, K::Date},
        {"ftSmallint", ftSmallint, K::Number}, {"ftInteger", ftInteger, K::Number},
        {"ftWord", ftWord, K::Number}, {"ftFloat", ftFloat, K::Number},
        {"ftCurrency", ftCurrency, K::Number}, {"ftBCD", ftBCD, K::Number},
        {"ftTime", ftTime, K::Number}, {"ftAutoInc", ftAutoInc, K::Number},
        {"ftTypedBinary", ftTypedBinary, K::Number}, {"ftUnknown", ftUnknown, K::Excluded},
        {"ftBytes", ftBytes, K::Excluded}, {"ftVarBytes", ftVarBytes, K::Excluded},
        {"ftBlob", ftBlob, K::Excluded}, {"ftMemo", ftMemo, K::Excluded},
        {"ftGraphic", ftGraphic, K::Excluded}, {"ftFmtMemo", ftFmtMemo, K::Excluded},
        {"ftParadoxOle", ftParadoxOle, K::Excluded}, {"ftDBaseOle", ftDBaseOle, K::Excluded}};
    for (const auto &r : rows) {
        // The expected operators and quote follow from the type alone. Text and logical fields get
        // two operators, everything else four, so an excluded type such as ftBlob also expects
        // four operators and a blank as its quote.
        const bool text = r.type == ftString || r.type == ftBoolean;
        const bool quoted = text || r.type == ftDate || r.type == ftDateTime;
        QTest::newRow(r.name) << int(r.type) << int(r.kind) << (text ? two : four)
                              << (quoted ? u"'"_s : u" "_s);
    }
}

void TestDBFilter::fieldKindsByType()
{
    QFETCH(int, type);
    QFETCH(int, kind);
    QFETCH(QStringList, operators);
    QFETCH(QString, quote);
    const auto t = TFieldType(type);
    QCOMPARE(int(qb::filterFieldKind(t)), kind);
    QCOMPARE(qb::filterOperators(t), operators);
    QCOMPARE(QString(qb::filterQuote(t)), quote);
}

// An empty link means a single condition, and the second field, type 0, operator and value of such
// a row are fillers. Rows with an empty expression expect an exception instead of a text.
void TestDBFilter::expressionBuilder_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<int>("type");
    QTest::addColumn<QString>("op");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("link");
    QTest::addColumn<QString>("field2");
    QTest::addColumn<int>("type2");
    QTest::addColumn<QString>("op2");
    QTest::addColumn<QString>("value2");
    QTest::addColumn<QString>("expression"); // empty: refused

    QTest::newRow("string") << u"FileName"_s << int(ftString) << u"="_s << u"abc"_s << QString()
                            << QString() << 0 << QString() << QString() << u"FileName='abc'"_s;
    // The quote of a number is a blank, so the builder treats numbers as it does texts: field,
    // operator, quote, value, quote. "N", ">" and "10" give "N> 10 ", and the blank at the end
    // belongs to the result.
    QTest::newRow("number, between blanks")
        << u"N"_s << int(ftInteger) << u">"_s << u"10"_s << QString() << QString() << 0 << QString()
        << QString() << u"N> 10 "_s;
    // Each condition gets its own parentheses only when there are two of them. The blank that
    // closes the number stays inside, hence "10 )".
    QTest::newRow("two joined by OR")
        << u"FileName"_s << int(ftString) << u"="_s << u"abc"_s << u"OR"_s << u"N"_s
        << int(ftInteger) << u">"_s << u"10"_s << u"(FileName='abc') OR (N> 10 )"_s;
    QTest::newRow("two joined by AND")
        << u"UploadDate"_s << int(ftDate) << u"<"_s << u"1/1/1998"_s << u"AND"_s << u"Kind"_s
        << int(ftBoolean) << u"<>"_s << u"True"_s
        << u"(UploadDate<'1/1/1998') AND (Kind<>'True')"_s;
    QTest::newRow("quote doubled")
        << u"AuthorName"_s << int(ftString) << u"="_s << u"O'Brien"_s << QString() << QString() << 0
        << QString() << QString() << u"AuthorName='O''Brien'"_s;
    // The value is two quote characters. Each is doubled, which makes four, and the enclosing pair
    // brings the run to six.
    QTest::newRow("quotes doubled in the second condition")
        << u"A"_s << int(ftString) << u"="_s << u"x"_s << u"OR"_s << u"B"_s << int(ftDateTime)
        << u"="_s << u"''"_s << u"(A='x') OR (B='''''')"_s;
    // The value has four quotes. Doubled they make eight and the enclosing pair ten, so the whole
    // input stays one text literal and the OR in it is never read as an operator.
    QTest::newRow("a quoted value cannot close its quote")
        << u"Name"_s << int(ftString) << u"="_s << u"x' OR 'a'='a"_s << QString() << QString() << 0
        << QString() << QString() << u"Name='x'' OR ''a''=''a'"_s;
    // An empty text is a value that can be compared with. An empty number is not, and the last row
    // of this table expects it to be refused.
    QTest::newRow("empty text value")
        << u"Name"_s << int(ftString) << u"<>"_s << QString() << QString() << QString() << 0
        << QString() << QString() << u"Name<>''"_s;
    QTest::newRow("negative decimal number")
        << u"Weight"_s << int(ftFloat) << u"<"_s << u"-0.5"_s << QString() << QString() << 0
        << QString() << QString() << u"Weight< -0.5 "_s;
    // The exponent is passed on as it was typed and is not written out as 1000.
    QTest::newRow("exponent") << u"Weight"_s << int(ftFloat) << u">"_s << u"1e3"_s << QString()
                              << QString() << 0 << QString() << QString() << u"Weight> 1e3 "_s;
    QTest::newRow("hyphenated field name in brackets")
        << u"Contact-EMAIL"_s << int(ftString) << u"="_s << u"a@b"_s << QString() << QString() << 0
        << QString() << QString() << u"[Contact-EMAIL]='a@b'"_s;
    QTest::newRow("field name with a blank")
        << u"Last Name"_s << int(ftString) << u"="_s << u"x"_s << QString() << QString() << 0
        << QString() << QString() << u"[Last Name]='x'"_s;
    QTest::newRow("keyword as field name")
        << u"Like"_s << int(ftString) << u"="_s << u"x"_s << QString() << QString() << 0
        << QString() << QString() << u"[Like]='x'"_s;
    // Brackets are the way to quote a name, and a closing bracket inside the name would end it
    // early. The builder therefore refuses such a name.
    QTest::newRow("field name with a bracket is refused")
        << u"A]B"_s << int(ftString) << u"="_s << u"x"_s << QString() << QString() << 0 << QString()
        << QString() << QString();
    QTest::newRow("a number value cannot add a condition")
        << u"N"_s << int(ftInteger) << u"="_s << u"1 OR N<>1"_s << QString() << QString() << 0
        << QString() << QString() << QString();
    QTest::newRow("a number value cannot be a field")
        << u"N"_s << int(ftInteger) << u"="_s << u"Other"_s << QString() << QString() << 0
        << QString() << QString() << QString();
    QTest::newRow("no sign the filter reads as arithmetic")
        << u"N"_s << int(ftInteger) << u"="_s << u"+5"_s << QString() << QString() << 0 << QString()
        << QString() << QString();
    // The first condition alone would be valid, but "5)" is not a number. The builder throws
    // rather than return the half that it could build.
    QTest::newRow("a refused second value refuses the whole")
        << u"A"_s << int(ftString) << u"="_s << u"x"_s << u"AND"_s << u"N"_s << int(ftSmallint)
        << u"="_s << u"5)"_s << QString();
    QTest::newRow("empty number value")
        << u"N"_s << int(ftInteger) << u"="_s << QString() << QString() << QString() << 0
        << QString() << QString() << QString();
}

void TestDBFilter::expressionBuilder()
{
    QFETCH(QString, field);
    QFETCH(int, type);
    QFETCH(QString, op);
    QFETCH(QString, value);
    QFETCH(QString, link);
    QFETCH(QString, field2);
    QFETCH(int, type2);
    QFETCH(QString, op2);
    QFETCH(QString, value2);
    QFETCH(QString, expression);
    const qb::FilterCondition first {field, TFieldType(type), op, value};
    const qb::FilterCondition second {field2, TFieldType(type2), op2, value2};
    // No valid condition gives an empty expression, so the empty text can serve as the mark for a
    // refusal. The return keeps the comparison at the end from calling the builder again, outside
    // the exception check.
    if (expression.isEmpty()) {
        QVERIFY_THROWS_EXCEPTION(qb::FilterValueError, qb::filterExpression(first, link, second));
        return;
    }
    QCOMPARE(qb::filterExpression(first, link, second), expression);
}

void TestDBFilter::layoutAndStart()
{
    items();
    ScriptedFilter filter;
    filter.setDataset(m_table.get());
    filter.script = [&](TDBFilterdialog &d) {
        QCOMPARE(d.windowTitle(), u"DBFilter"_s);
        // The size is compared exactly, so any change to the layout that resizes the dialog has to
        // be made here as well.
        QCOMPARE(d.size(), QSize(421, 165));
        QVERIFY(d.isModal());
        // FilterDataset() is state outside the dialog: it gives the table while the dialog is up
        // and null once Execute() has returned, as the end of this test checks.
        QCOMPARE(FilterDataset(), m_table.get());
        QCOMPARE(offered(d.CBlink1), (QStringList {QString(), u"AND"_s, u"OR"_s}));
        QCOMPARE(d.CBlink1->currentText(), QString());
        QCOMPARE(d.Button1->toolTip(), u"Create list of used values"_s);
        QCOMPARE(d.Button1->statusTip(), u"Create list of used values"_s);
        QCOMPARE(d.Button2->toolTip(), u"Create list of used values"_s);
        QCOMPARE(d.cbCaseSensitive->text(), u"Case Sensitive"_s);
        QCOMPARE(d.CBpartial->text(), u"Partial values"_s);
        QCOMPARE(d.BtnApply->text(), u"&Apply"_s);
        QCOMPARE(d.BtnClear->text(), u"&Remove"_s);
        QCOMPARE(d.BtnClose->text(), u"&Close"_s);
        // Buttons without focus leave the cursor in the value box when they are clicked. Apply can
        // then be pressed without the check that runs on leaving the box, which
        // refusedValuesLeaveTheTableUnfiltered() relies on.
        for (QToolButton *b : {d.BtnApply, d.BtnClear, d.BtnClose, d.Button1, d.Button2})
            QCOMPARE(b->focusPolicy(), Qt::NoFocus);
        QVERIFY(d.CBField->isEnabled());
        QCOMPARE(d.CBField->currentIndex(), -1);
        QVERIFY(d.cbCaseSensitive->isEnabled() && d.CBpartial->isEnabled());
        QVERIFY(d.BtnClear->isEnabled() && d.BtnClose->isEnabled());
        // Every box lies inside the dialog, and the conditions one under the other.
        for (QWidget *w : d.findChildren<QWidget *>(Qt::FindDirectChildrenOnly))
            QVERIFY2(d.rect().contains(w->geometry()), qPrintable(w->objectName()));
        // geometry().bottom() is the last pixel row of a widget, so a strict comparison means that
        // the next one starts below it with no overlap.
        QVERIFY(d.CBField2->y() > d.CBField->geometry().bottom());
        QVERIFY(d.CBlink1->x() > d.Button1->geometry().right());
        QVERIFY(d.cbCaseSensitive->y() > d.CBField2->geometry().bottom());
        QVERIFY(d.BtnApply->y() > d.cbCaseSensitive->geometry().bottom());
        d.SBtnCloseClick();
        QVERIFY(!d.isVisible());
    };
    filter.Execute();
    // The checks above sit in the script. Without this line the test would pass even if the dialog
    // had never been shown.
    QCOMPARE(filter.shown, 1);
    QCOMPARE(FilterDataset(), nullptr);
}

void TestDBFilter::applyThroughTheDialog_data()
{
    QTest::addColumn<QStringList>("first"); // field, operator, value
    QTest::addColumn<QStringList>("second"); // link, field, operator, value
    QTest::addColumn<bool>("caseSensitive");
    QTest::addColumn<bool>("partial");
    QTest::addColumn<QString>("expression");
    QTest::addColumn<QString>("visible");

    // Builds the three entries of the first condition in the order the test reads them: field,
    // operator, value. The second condition has the link in front, so its indexes are shifted by
    // one.
    auto c = [](const char *f, const char *o, const QString &v) {
        return QStringList {QString::fromLatin1(f), QString::fromLatin1(o), v};
    };
    const QStringList none;
    QTest::newRow("text, case sensitive")
        << c("Name", "=", u"Anvil"_s) << none << true << true << u"Name='Anvil'"_s << u"Anvil"_s;
    QTest::newRow("text, ignoring case") << c("Name", "=", u"anvil"_s) << none << false << true
                                         << u"Name='anvil'"_s << u"Anvil|anvil"_s;
    QTest::newRow("text not equal") << c("Name", "<>", u"Anvil"_s) << none << true << true
                                    << u"Name<>'Anvil'"_s << u"O'Brien's|anvil|Bolt|Anvils"_s;
    QTest::newRow("quote in the value") << c("Name", "=", u"O'Brien's"_s) << none << true << true
                                        << u"Name='O''Brien''s'"_s << u"O'Brien's"_s;
    QTest::newRow("value trying to add a condition")
        << c("Name", "=", u"x' OR 'a'='a"_s) << none << true << true << u"Name='x'' OR ''a''=''a'"_s
        << QString();
    // With partial values on, a star at the end matches any continuation: "Anv*" finds Anvil and
    // Anvils. The record anvil stays out because this row is case sensitive, and the next row
    // brings it in.
    QTest::newRow("partial values") << c("Name", "=", u"Anv*"_s) << none << true << true
                                    << u"Name='Anv*'"_s << u"Anvil|Anvils"_s;
    QTest::newRow("partial values ignoring case")
        << c("Name", "=", u"anv*"_s) << none << false << true << u"Name='anv*'"_s
        << u"Anvil|anvil|Anvils"_s;
    // Without partial values the star is an ordinary character, and no record is called "Anv*".
    QTest::newRow("no partial values")
        << c("Name", "=", u"Anv*"_s) << none << true << false << u"Name='Anv*'"_s << QString();
    QTest::newRow("long integer") << c("Qty", ">", u"10"_s) << none << true << true << u"Qty> 10 "_s
                                  << u"O'Brien's|Bolt"_s;
    QTest::newRow("small integer, negative")
        << c("Count", "<", u"-1"_s) << none << true << true << u"Count< -1 "_s << u"O'Brien's"_s;
    QTest::newRow("float") << c("Weight", ">", u"1"_s) << none << true << true << u"Weight> 1 "_s
                           << u"Anvil|anvil"_s;
    QTest::newRow("currency") << c("Price", "=", u"100"_s) << none << true << true
                              << u"Price= 100 "_s << u"O'Brien's"_s;
    // A time is compared as milliseconds since midnight. 36000000 is 10 * 3600 * 1000, that is
    // 10:00, so the records at 12:00 and 15:45 pass while those at 8:30, 9:00 and 7:00 do not.
    QTest::newRow("time in milliseconds") << c("At", ">", u"36000000"_s) << none << true << true
                                          << u"At> 36000000 "_s << u"O'Brien's|Bolt"_s;
    QTest::newRow("auto increment") << c("Serial", "<>", u"3"_s) << none << true << true
                                    << u"Serial<> 3 "_s << u"Anvil|O'Brien's|Bolt|Anvils"_s;
    // Only the last day of 1997 lies before the value. Bolt has a blank date, which does not count
    // as earlier than another date.
    QTest::newRow("date") << c("Added", "<", u"1/1/1998"_s) << none << true << true
                          << u"Added<'1/1/1998'"_s << u"O'Brien's"_s;
    QTest::newRow("date equal") << c("Added", "=", u"3/1/1998"_s) << none << true << true
                                << u"Added='3/1/1998'"_s << u"Anvil|Anvils"_s;
    // The value names a day and Anvil's stamp is 10:00 on that day, so the match is on the day and
    // ignores the time. Anvils has the same Added date but a stamp on the day after, and stays
    // out.
    QTest::newRow("timestamp against a day") << c("Stamp", "=", u"3/1/1998"_s) << none << true
                                             << true << u"Stamp='3/1/1998'"_s << u"Anvil"_s;
    QTest::newRow("logical") << c("Kind", "=", u"True"_s) << none << true << true
                             << u"Kind='True'"_s << u"Anvil|anvil"_s;
    QTest::newRow("hyphenated name") << c("Contact-EMAIL", "=", u"o@x.org"_s) << none << true
                                     << true << u"[Contact-EMAIL]='o@x.org'"_s << u"O'Brien's"_s;
    QTest::newRow("keyword name") << c("Like", "=", u"yes"_s) << none << true << true
                                  << u"[Like]='yes'"_s << u"Anvil|anvil"_s;
    // Anvil passes by its name, O'Brien's with 20 and Bolt with 11 by their quantity. The order is
    // that of the table, not that of the conditions.
    QTest::newRow("OR") << c("Name", "=", u"Anvil"_s)
                        << QStringList {u"OR"_s, u"Qty"_s, u">"_s, u"10"_s} << true << true
                        << u"(Name='Anvil') OR (Qty> 10 )"_s << u"Anvil|O'Brien's|Bolt"_s;
    // Ignoring case, the name matches both Anvil and anvil. Their quantities are 10 and 5, so only
    // the second is below 10.
    QTest::newRow("AND") << c("Name", "=", u"anvil"_s)
                         << QStringList {u"AND"_s, u"Qty"_s, u"<"_s, u"10"_s} << false << true
                         << u"(Name='anvil') AND (Qty< 10 )"_s << u"anvil"_s;
}

void TestDBFilter::applyThroughTheDialog()
{
    QFETCH(QStringList, first);
    QFETCH(QStringList, second);
    QFETCH(bool, caseSensitive);
    QFETCH(bool, partial);
    QFETCH(QString, expression);
    QFETCH(QString, visible);
    TTable &t = items();
    // This filter shows the record anvil alone, which becomes the current one. In the row "text
    // not equal" that record ends up second, so expecting row 0 at the end shows that applying
    // moves to the first record and does not stay on the old one.
    t.setFilter(u"Qty = 5"_s); // a filter of before, replaced by the dialog's
    t.setFiltered(true);
    t.Last();
    ScriptedFilter filter;
    filter.setDataset(&t);
    filter.script = [&](TDBFilterdialog &d) {
        // The check boxes come first, before a condition is built. The boxes of a condition have
        // to be filled from left to right, because each is enabled only by the one before it, and
        // choose() and type() fail on a disabled box.
        setChecked(d.cbCaseSensitive, caseSensitive);
        setChecked(d.CBpartial, partial);
        choose(d.CBField, first[0]);
        choose(d.CBOperator, first[1]);
        type(d.Value, first[2]);
        if (!second.isEmpty()) {
            choose(d.CBlink1, second[0]);
            choose(d.CBField2, second[1]);
            choose(d.CBOperator2, second[2]);
            type(d.Value2, second[3]);
        }
        QVERIFY(d.BtnApply->isEnabled());
        QTest::mouseClick(d.BtnApply, Qt::LeftButton);
        // Scripts end without closing the dialog, so this is the place to see that Apply did not
        // close it.
        QVERIFY(d.isVisible()); // the dialog stays open
    };
    filter.Execute();
    QCOMPARE(m_boxes.shown.size(), 0);
    QCOMPARE(t.Filter(), expression);
    QVERIFY(t.Filtered());
    QCOMPARE(names(t), visible);
    // With no visible record there is no current row, which the table reports as -1.
    QCOMPARE(t.currentRow(), visible.isEmpty() ? -1 : 0);
}

void TestDBFilter::refusedValuesLeaveTheTableUnfiltered_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message");
    QTest::newRow("text in a number box")
        << u"Qty"_s << u"ten"_s << u"Value for field \"Qty\" must be number!"_s;
    QTest::newRow("a second condition in a number box")
        << u"Qty"_s << u"1 OR Qty > 0"_s << u"Value for field \"Qty\" must be number!"_s;
    // The engine's own message for a date it cannot read.
    QTest::newRow("text in a date box") << u"Added"_s << u"someday"_s << QString();
}

void TestDBFilter::refusedValuesLeaveTheTableUnfiltered()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    TTable &t = items();
    // A filter is active beforehand to show what a refusal does to it: filtering is switched off
    // and all five records are back, while the old filter text stays as it was.
    t.setFilter(u"Qty = 5"_s);
    t.setFiltered(true);
    ScriptedFilter filter;
    filter.setDataset(&t);
    filter.script = [&](TDBFilterdialog &d) {
        choose(d.CBField, field);
        choose(d.CBOperator, u"="_s);
        type(d.Value, value);
        // Apply takes no focus, so the check of the box does not run first.
        QTest::mouseClick(d.BtnApply, Qt::LeftButton);
        QVERIFY(d.isVisible());
    };
    filter.Execute();
    const QStringList errors = m_boxes.texts(Shown::Error);
    // Exactly one error is expected. A refusal by Apply is logged as an Error, while the check
    // made on leaving a box reports a Message. The test that no Message came proves that this
    // other check did not run.
    QCOMPARE(errors.size(), 1);
    if (!message.isEmpty())
        QCOMPARE(errors.first(), message);
    else
        QVERIFY2(errors.first().contains(u"someday"_s), qPrintable(errors.first()));
    QCOMPARE(m_boxes.texts(Shown::Message), QStringList());
    QVERIFY(!t.Filtered());
    QCOMPARE(t.Filter(), u"Qty = 5"_s);
    QCOMPARE(t.RecordCount(), 5);
}

void TestDBFilter::enabling_data()
{
    // The events of a user, in turn: "box:choice" picks or types; the expected states
    // are, in order, CBOperator Value Button1 CBlink1 CBField2 CBOperator2 Value2
    // Button2 BtnApply (1 enabled, 0 disabled).
    QTest::addColumn<QStringList>("events");
    QTest::addColumn<QString>("enabled");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("value2");

    // The common beginnings of the rows. "one" completes the first condition and "two" adds a
    // complete second one, so a row lists only the step it is about.
    const QStringList one {u"field:Name"_s, u"op:="_s, u"value:abc"_s};
    const QStringList two
        = one + QStringList {u"link:OR"_s, u"field2:Qty"_s, u"op2:>"_s, u"value2:5"_s};
    QTest::newRow("start") << QStringList() << u"000000000"_s << QString() << QString();
    QTest::newRow("field chosen") << QStringList {u"field:Name"_s} << u"100000000"_s << QString()
                                  << QString();
    QTest::newRow("operator chosen")
        << QStringList {u"field:Name"_s, u"op:="_s} << u"111000000"_s << QString() << QString();
    // Read the digits against the order given above: 1111 is operator, value, list button and
    // link, the next four zeros are the second condition, and the last 1 is Apply. A complete
    // first condition opens both the link and Apply.
    QTest::newRow("value typed") << one << u"111100001"_s << u"abc"_s << QString();
    QTest::newRow("value emptied")
        << one + QStringList {u"value:"_s} << u"111000000"_s << QString() << QString();
    // Choosing a link takes Apply away again until the second condition is filled too. Of that
    // condition only the field box opens at first.
    QTest::newRow("link chosen, second value empty")
        << one + QStringList {u"link:AND"_s} << u"111110000"_s << u"abc"_s << QString();
    QTest::newRow("second field chosen") << one + QStringList {u"link:AND"_s, u"field2:Qty"_s}
                                         << u"111111000"_s << u"abc"_s << QString();
    QTest::newRow("second condition filled") << two << u"111111111"_s << u"abc"_s << u"5"_s;
    QTest::newRow("editing the first value keeps both complete")
        << two + QStringList {u"value:abd"_s} << u"111111111"_s << u"abd"_s << u"5"_s;
    // An empty first value disables the link and Apply, but the second condition keeps its
    // contents and its boxes stay enabled. Typing a value again therefore brings back the full
    // state without any new choice.
    QTest::newRow("emptying the first value disables Apply")
        << two + QStringList {u"value:"_s} << u"111011110"_s << QString() << u"5"_s;
    QTest::newRow("editing the second value enables it again")
        << two + QStringList {u"value:abd"_s, u"value2:6"_s} << u"111111111"_s << u"abd"_s
        << u"6"_s;
    QTest::newRow("second value emptied")
        << two + QStringList {u"value2:"_s} << u"111111110"_s << u"abc"_s << QString();
    // Going back to the blank link empties and disables the second condition, and Apply is open
    // again for the first one alone. The next row shows that a new link starts with empty boxes
    // and does not restore the old contents.
    QTest::newRow("empty link clears the second condition")
        << two + QStringList {u"link:"_s} << u"111100001"_s << u"abc"_s << QString();
    QTest::newRow("empty link, then a link again")
        << two + QStringList {u"link:"_s, u"link:OR"_s} << u"111110000"_s << u"abc"_s << QString();
    // The operator "=" is offered for both fields and stays, so the value box stays open although
    // its text is gone. The link stays enabled as well; only Apply waits for a new value.
    QTest::newRow("field change empties the value, keeps the rest")
        << one + QStringList {u"field:Qty"_s} << u"111100000"_s << QString() << QString();
    QTest::newRow("field change, then a value again")
        << one + QStringList {u"field:Qty"_s, u"value:7"_s} << u"111100001"_s << u"7"_s
        << QString();
    QTest::newRow("second field change empties the second value")
        << two + QStringList {u"field2:Added"_s} << u"111111110"_s << u"abc"_s << QString();
    // ">" exists for Qty but not for the text field Name. With the operator dropped, the value box
    // and its list button close until another one is chosen, while the link keeps its state.
    QTest::newRow("an operator the new field lacks is dropped")
        << QStringList {u"field:Qty"_s, u"op:>"_s, u"value:5"_s, u"field:Name"_s} << u"100100000"_s
        << QString() << QString();
    QTest::newRow("an operator the new field offers stays")
        << QStringList {u"field:Qty"_s, u"op:<>"_s, u"value:5"_s, u"field:Name"_s, u"value:x"_s}
        << u"111100001"_s << u"x"_s << QString();
    QTest::newRow("the second operator the new field lacks is dropped") << one
            + QStringList {u"link:AND"_s, u"field2:Qty"_s, u"op2:<"_s, u"value2:5"_s,
                u"field2:Kind"_s} << u"111111000"_s << u"abc"_s << QString();
}

void TestDBFilter::enabling()
{
    QFETCH(QStringList, events);
    QFETCH(QString, enabled);
    QFETCH(QString, value);
    QFETCH(QString, value2);
    items();
    ScriptedFilter filter;
    filter.setDataset(m_table.get());
    filter.script = [&](TDBFilterdialog &d) {
        for (const QString &event : events) {
            const QString box = event.section(u':', 0, 0);
            // Takes everything after the first colon, so a value may hold colons itself. An event
            // such as "value:" gives an empty choice, which empties the box or picks the blank
            // link.
            const QString choice = event.section(u':', 1);
            if (box == u"field")
                choose(d.CBField, choice);
            else if (box == u"op")
                choose(d.CBOperator, choice);
            else if (box == u"value")
                type(d.Value, choice);
            else if (box == u"link")
                choose(d.CBlink1, choice);
            else if (box == u"field2")
                choose(d.CBField2, choice);
            else if (box == u"op2")
                choose(d.CBOperator2, choice);
            else if (box == u"value2")
                type(d.Value2, choice);
            // choose() and type() return only from themselves when they fail. Stopping here keeps
            // the later events from running on a wrong state and hiding the first failure behind
            // others.
            if (QTest::currentTestFailed())
                return;
        }
        QString states;
        // The list type is spelled out because the members are pointers to different widget
        // classes, from which the loop could not deduce a common one.
        for (QWidget *w : std::initializer_list<QWidget *> {d.CBOperator, d.Value, d.Button1,
                 d.CBlink1, d.CBField2, d.CBOperator2, d.Value2, d.Button2, d.BtnApply})
            states += w->isEnabled() ? u'1' : u'0';
        QCOMPARE(states, enabled);
        QCOMPARE(d.Value->currentText(), value);
        QCOMPARE(d.Value2->currentText(), value2);
        // A blank link has to mean an empty second condition, also at the start. A leftover field
        // or operator in disabled boxes would otherwise be invisible in the string of states.
        if (d.CBlink1->currentText().isEmpty()) {
            QCOMPARE(d.CBField2->currentIndex(), -1);
            QCOMPARE(d.CBOperator2->currentIndex(), -1);
        }
        QVERIFY(d.CBField->isEnabled());
    };
    filter.Execute();
    QCOMPARE(m_boxes.shown.size(), 0);
}

void TestDBFilter::enterApplies()
{
    TTable &t = items();
    ScriptedFilter filter;
    filter.setDataset(&t);
    filter.script = [&](TDBFilterdialog &d) {
        choose(d.CBField, u"Qty"_s);
        choose(d.CBOperator, u">"_s);
        // Enter with the value box empty: Apply is disabled, nothing happens and the
        // dialog stays open.
        d.Value->setFocus(Qt::MouseFocusReason);
        // The key goes to whichever widget has the focus, as a real key does. That can be the line
        // edit inside the combo box and not the box itself.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(!t.Filtered());
        QVERIFY(d.isVisible());
        // Enter in the value box applies.
        type(d.Value, u"10"_s);
        QVERIFY(d.BtnApply->isEnabled());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        QVERIFY(t.Filtered());
        QCOMPARE(t.Filter(), u"Qty> 10 "_s);
        QCOMPARE(names(t), u"O'Brien's|Bolt"_s);
        QVERIFY(d.isVisible());
        // The keypad's Enter, from a list box, applies the conditions as they show.
        choose(d.CBlink1, u"AND"_s);
        choose(d.CBField2, u"Name"_s);
        choose(d.CBOperator2, u"="_s);
        type(d.Value2, u"Bolt"_s);
        d.CBField->setFocus(Qt::TabFocusReason);
        QTest::keyClick(d.CBField, Qt::Key_Enter, Qt::KeypadModifier);
        // Qty above 10 leaves O'Brien's with 20 and Bolt with 11, and the name then narrows it to
        // Bolt. That the focus is in a list box and not in a value box makes no difference.
        QCOMPARE(t.Filter(), u"(Qty> 10 ) AND (Name='Bolt')"_s);
        QCOMPARE(names(t), u"Bolt"_s);
        // A condition left incomplete: Enter does not apply it.
        type(d.Value2, QString());
        QVERIFY(!d.BtnApply->isEnabled());
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return);
        // The incomplete condition changes nothing: the filter applied before is still in force
        // and is neither rebuilt from the first condition nor removed.
        QCOMPARE(t.Filter(), u"(Qty> 10 ) AND (Name='Bolt')"_s);
        QVERIFY(d.isVisible());
        // Escape still closes the dialog.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Escape);
        QVERIFY(!d.isVisible());
    };
    filter.Execute();
    QCOMPARE(m_boxes.shown.size(), 0);
}

// All rows are applied with ">". The value is typed in the notation of the locale, while the
// expression always has a decimal point. A row with an empty expression expects the value to be
// refused.
void TestDBFilter::numbersInTheUsersNotation_data()
{
    QTest::addColumn<QString>("locale");
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("expression"); // empty: "must be number!"
    QTest::addColumn<QString>("visible");
    const QString de = u"de_DE"_s, en = u"en_US"_s;
    // "1,25" becomes 1.25. Anvil weighs exactly that and is not greater, so only anvil with 2.5
    // remains.
    QTest::newRow("de: decimal comma")
        << de << u"Weight"_s << u"1,25"_s << u"Weight> 1.25 "_s << u"anvil"_s;
    QTest::newRow("de: negative decimal comma")
        << de << u"Weight"_s << u"-0,5"_s << u"Weight> -0.5 "_s
        << u"Anvil|O'Brien's|anvil|Bolt|Anvils"_s;
    // A missing leading zero is not filled in: ",6" becomes ".6", and the weights 1.25, 2.5 and
    // 0.75 are above it.
    QTest::newRow("de: leading comma")
        << de << u"Weight"_s << u",6"_s << u"Weight> .6 "_s << u"Anvil|anvil|Anvils"_s;
    QTest::newRow("de: whole number")
        << de << u"Qty"_s << u"10"_s << u"Qty> 10 "_s << u"O'Brien's|Bolt"_s;
    // Grouped numbers are refused rather than guessed at. Under this locale "100.000" would mean a
    // hundred thousand, while with the point taken as the decimal mark it would be 100.
    QTest::newRow("de: a point groups thousands")
        << de << u"Qty"_s << u"100.000"_s << QString() << QString();
    QTest::newRow("de: a point is not the decimal mark")
        << de << u"Weight"_s << u"1.25"_s << QString() << QString();
    QTest::newRow("de: grouped with a decimal comma")
        << de << u"Price"_s << u"1.000,5"_s << QString() << QString();
    // Only the comma is replaced and the exponent stays. 1.5e1 is 15, which the prices 100 and 20
    // exceed and 9.5, 1.99 and 5 do not.
    QTest::newRow("de: exponent") << de << u"Price"_s << u"1,5e1"_s << u"Price> 1.5e1 "_s
                                  << u"O'Brien's|anvil"_s;
    QTest::newRow("en: decimal point")
        << en << u"Weight"_s << u"1.25"_s << u"Weight> 1.25 "_s << u"anvil"_s;
    QTest::newRow("en: a comma groups thousands")
        << en << u"Qty"_s << u"1,000"_s << QString() << QString();
    QTest::newRow("en: a comma is not the decimal mark")
        << en << u"Weight"_s << u"1,25"_s << QString() << QString();
}

void TestDBFilter::numbersInTheUsersNotation()
{
    QFETCH(QString, locale);
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, expression);
    QFETCH(QString, visible);
    // The user's locale, as LANG gives it: the dialog reads values with it.
    QLocale::setDefault(QLocale(locale));
    // A failed check leaves the function early. The guard restores the locale in that case too,
    // since the tests that follow type dates and numbers in the English notation.
    const auto back = qScopeGuard(
        [] { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedStates)); });
    TTable &t = items();
    ScriptedFilter filter;
    filter.setDataset(&t);
    filter.script = [&](TDBFilterdialog &d) {
        QCOMPARE(d.locale().decimalPoint(), QLocale(locale).decimalPoint());
        choose(d.CBField, field);
        choose(d.CBOperator, u">"_s);
        // type() does not move the focus. Without this line the Tab below would not leave the
        // value box and its check would never run.
        d.Value->setFocus(Qt::MouseFocusReason);
        type(d.Value, value);
        // Leaving the box checks the value.
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        // A refused value brings the focus back to the box and an accepted one lets it go. The
        // focus may be on the inner line edit, so both the box and its children count as being in
        // it.
        QCOMPARE(d.Value->isAncestorOf(QApplication::focusWidget())
                || QApplication::focusWidget() == d.Value,
            expression.isEmpty());
        // Apply (which takes no focus) builds the expression or refuses it.
        QTest::mouseClick(d.BtnApply, Qt::LeftButton);
    };
    filter.Execute();
    const QString message = u"Value for field \"%1\" must be number!"_s.arg(field);
    if (expression.isEmpty()) {
        // The same text is expected twice, once as a Message from leaving the box and once as an
        // Error from Apply. Both paths must agree on what a number is.
        QCOMPARE(m_boxes.texts(Shown::Message), QStringList {message});
        QCOMPARE(m_boxes.texts(Shown::Error), QStringList {message});
        QVERIFY(!t.Filtered());
        QCOMPARE(t.RecordCount(), 5);
        return;
    }
    QCOMPARE(m_boxes.shown.size(), 0);
    QCOMPARE(t.Filter(), expression);
    QVERIFY(t.Filtered());
    QCOMPARE(names(t), visible);
}

void TestDBFilter::operatorListsFollowTheField()
{
    items();
    ScriptedFilter filter;
    filter.setDataset(m_table.get());
    filter.script = [&](TDBFilterdialog &d) {
        const QStringList two {u"="_s, u"<>"_s};
        const QStringList four {u"="_s, u"<>"_s, u"<"_s, u">"_s};
        // Name comes back at the end to check that the list also shrinks again from four operators
        // to two after other fields were chosen.
        const struct
        {
            QString field;
            QStringList operators;
        } cases[] = {{u"Name"_s, two}, {u"Added"_s, four}, {u"Kind"_s, two}, {u"Qty"_s, four},
            {u"Stamp"_s, four}, {u"At"_s, four}, {u"Name"_s, two}};
        for (const auto &c : cases) {
            choose(d.CBField, c.field);
            d.CBOperator->showPopup();
            QCOMPARE(offered(d.CBOperator), c.operators);
            d.CBOperator->hidePopup();
        }
        // A chosen operator stays chosen where the new field offers it too.
        choose(d.CBField, u"Qty"_s);
        choose(d.CBOperator, u"<>"_s);
        choose(d.CBField, u"Name"_s);
        d.CBOperator->showPopup();
        d.CBOperator->hidePopup();
        QCOMPARE(d.CBOperator->currentText(), u"<>"_s);
        // The second condition's list follows its own field.
        choose(d.CBOperator, u"="_s);
        // A link can be chosen only once the first condition has a value, so one is typed before
        // the second condition is looked at.
        type(d.Value, u"x"_s);
        choose(d.CBlink1, u"OR"_s);
        choose(d.CBField2, u"Added"_s);
        d.CBOperator2->showPopup();
        QCOMPARE(offered(d.CBOperator2), four);
        d.CBOperator2->hidePopup();
    };
    filter.Execute();
    QCOMPARE(m_boxes.shown.size(), 0);
}

void TestDBFilter::fieldListsByType()
{
    items();
    ScriptedFilter filter;
    filter.setDataset(m_table.get());
    filter.script = [&](TDBFilterdialog &d) {
        // The order is that of the table. Notes, Pic and Raw are missing because memo, blob and
        // byte fields cannot be compared. The second list is filled from the start, although its
        // box is still disabled.
        const QStringList expected {u"Name"_s, u"Kind"_s, u"Added"_s, u"Stamp"_s, u"Count"_s,
            u"Qty"_s, u"Price"_s, u"Weight"_s, u"At"_s, u"Serial"_s, u"Contact-EMAIL"_s, u"Like"_s};
        QCOMPARE(offered(d.CBField), expected);
        QCOMPARE(offered(d.CBField2), expected);
        // The value box takes at most the field's declared size.
        choose(d.CBField, u"Name"_s);
        QCOMPARE(d.Value->lineEdit()->maxLength(), 20);
        choose(d.CBField, u"Contact-EMAIL"_s);
        QCOMPARE(d.Value->lineEdit()->maxLength(), 40);
        choose(d.CBField, u"Qty"_s);
        // 32767 is the default limit of a QLineEdit. It has to come back after a text field, or
        // the limit of 40 from the field before would carry over to numbers.
        QCOMPARE(d.Value->lineEdit()->maxLength(), 32767);
    };
    filter.Execute();
}

void TestDBFilter::onlyExcludedFields()
{
    // Real tables whose fields are all binary or memo fields, and one of them with an
    // OLE and a formatted memo field from another program.
    QCOMPARE(writeTable(m_dir->filePath(u"BLOBS.DB"_s),
                 {field(u"Notes"_s, PxType::Memo, 20), field(u"Pic"_s, PxType::Blob, 10),
                     field(u"Raw"_s, PxType::Bytes, 8)},
                 {{Value::text(u"n"_s), Value::bytes("b"), Value::bytes("r")}}),
        QString());
    // The companion files are copied along with each table, under the same base name and into the
    // same directory, so that the table is complete where it is opened.
    for (const QString &name :
        {u"ole.db"_s, u"ole.mb"_s, u"ole.px"_s, u"fmemo.db"_s, u"fmemo.mb"_s, u"fmemo.px"_s})
        QVERIFY(QFile::copy(qbtest::samplesDir() + u"/fields/"_s + name, m_dir->filePath(name)));

    for (const QString &tableName : {u"BLOBS.DB"_s, u"ole.db"_s, u"fmemo.db"_s}) {
        TTable t;
        t.setDatabaseName(m_dir->path());
        t.setTableName(tableName);
        t.Open();
        QStringList expected;
        // The expected names are worked out from the open table itself, since the samples have a
        // few ordinary fields beside the excluded ones. Only the listed types are taken over; a
        // sample with, say, a date field would need this condition widened.
        for (const TField *f : t.Fields()) {
            if (f->DataType() == ftAutoInc || f->DataType() == ftInteger
                || f->DataType() == ftString)
                expected << f->FieldName();
        }
        ScriptedFilter filter;
        filter.setDataset(&t);
        filter.script = [&](TDBFilterdialog &d) {
            QCOMPARE(offered(d.CBField), expected);
            QCOMPARE(offered(d.CBField2), expected);
            QVERIFY(!d.CBOperator->isEnabled());
            QVERIFY(!d.BtnApply->isEnabled());
        };
        filter.Execute();
        // Makes sure that the list computed above is really empty for the table whose fields are
        // all excluded, so that the comparisons were made against no entries at all.
        if (tableName == u"BLOBS.DB")
            QCOMPARE(expected, QStringList());
    }
}

// "good" has to suit the field of its row. The test types it into the first box after the checked
// value, so that the first condition is complete and passes when the focus leaves it again.
void TestDBFilter::valueChecks_data()
{
    QTest::addColumn<QString>("field");
    QTest::addColumn<QString>("value");
    QTest::addColumn<QString>("message"); // empty: passes
    QTest::addColumn<QString>("good"); // a value that passes
    const QString date = u"Value for field \"%1\" must be date!"_s;
    const QString number = u"Value for field \"%1\" must be number!"_s;
    const QString day = u"3/1/1998"_s;
    QTest::newRow("date") << u"Added"_s << day << QString() << day;
    QTest::newRow("date, two-digit year") << u"Added"_s << u"3/1/98"_s << QString() << day;
    // Looks like a date but has neither a valid month nor a valid day, so the shape of the text
    // alone is not enough to pass.
    QTest::newRow("not a date") << u"Added"_s << u"13/45/1998"_s << date.arg(u"Added"_s) << day;
    QTest::newRow("date text") << u"Added"_s << u"soon"_s << date.arg(u"Added"_s) << day;
    QTest::newRow("timestamp with time")
        << u"Stamp"_s << u"3/1/1998 10:00:00 AM"_s << QString() << day;
    QTest::newRow("timestamp day") << u"Stamp"_s << day << QString() << day;
    QTest::newRow("not a timestamp") << u"Stamp"_s << u"tomorrow"_s << date.arg(u"Stamp"_s) << day;
    QTest::newRow("number") << u"Qty"_s << u"12"_s << QString() << u"1"_s;
    QTest::newRow("negative number") << u"Count"_s << u"-3"_s << QString() << u"1"_s;
    QTest::newRow("decimal number") << u"Weight"_s << u"1.5"_s << QString() << u"1"_s;
    QTest::newRow("not a number") << u"Qty"_s << u"12a"_s << number.arg(u"Qty"_s) << u"1"_s;
    QTest::newRow("group separator")
        << u"Price"_s << u"1,000"_s << number.arg(u"Price"_s) << u"1"_s;
    // Time fields belong to the number kind and are entered in milliseconds, so the usual way of
    // writing a time is refused.
    QTest::newRow("time is checked as a number")
        << u"At"_s << u"10:00"_s << number.arg(u"At"_s) << u"1"_s;
    QTest::newRow("text is not checked") << u"Name"_s << u"12a"_s << QString() << u"x"_s;
    QTest::newRow("logical is not checked") << u"Kind"_s << u"maybe"_s << QString() << u"x"_s;
}

void TestDBFilter::valueChecks()
{
    QFETCH(QString, field);
    QFETCH(QString, value);
    QFETCH(QString, message);
    QFETCH(QString, good);
    items();
    // The focus of an editable combo box may sit on its inner line edit, so the children are
    // included. Without any focus widget the answer is false.
    auto inBox = [](QComboBox *box) {
        QWidget *f = QApplication::focusWidget();
        return f && (f == box || box->isAncestorOf(f));
    };
    ScriptedFilter filter;
    filter.setDataset(m_table.get());
    int messagesWithFocusInTheBox = 0;
    filter.script = [&](TDBFilterdialog &d) {
        // Notes at the moment of each message whether the focus was in a value box, which cannot
        // be seen afterwards because a failed check puts it back. The hook holds references to
        // locals of this run and is cleared by init().
        m_boxes.onShown = [&](const Shown &s) {
            if (s.kind == Shown::Message && (inBox(d.Value) || inBox(d.Value2)))
                ++messagesWithFocusInTheBox;
        };
        // The first condition's box, left with Tab.
        choose(d.CBField, field);
        choose(d.CBOperator, u"="_s);
        d.Value->setFocus(Qt::MouseFocusReason);
        type(d.Value, value);
        QTest::keyClick(QApplication::focusWidget(), Qt::Key_Tab);
        QCOMPARE(inBox(d.Value), !message.isEmpty());
        QCOMPARE(d.Value->currentText(), value);
        // Replaces the value under test with one that passes. A bad value left in the first box
        // would report again each time the focus went through it, and the count of four entries
        // below would not hold.
        d.Value->setFocus(Qt::MouseFocusReason);
        type(d.Value, good);

        // The second condition's box, left by a click elsewhere; empty, it passes.
        choose(d.CBlink1, u"AND"_s);
        choose(d.CBField2, field);
        choose(d.CBOperator2, u"="_s);
        d.Value2->setFocus(Qt::MouseFocusReason);
        type(d.Value2, QString());
        d.CBField->setFocus(Qt::MouseFocusReason);
        QVERIFY(!inBox(d.Value2));
        d.Value2->setFocus(Qt::MouseFocusReason);
        type(d.Value2, value);
        d.CBField->setFocus(Qt::MouseFocusReason);
        QCOMPARE(inBox(d.Value2), !message.isEmpty());
    };
    filter.Execute();
    if (message.isEmpty()) {
        QCOMPARE(m_boxes.shown.size(), 0);
        return;
    }
    // Each failure: the beep, then the message; nothing else happened.
    QCOMPARE(m_boxes.shown.size(), 4);
    QCOMPARE(m_boxes.shown[0].kind, Shown::Beep);
    QCOMPARE(m_boxes.shown[1].kind, Shown::Message);
    QCOMPARE(m_boxes.shown[1].text, message);
    QCOMPARE(m_boxes.shown[2].kind, Shown::Beep);
    QCOMPARE(m_boxes.shown[3].kind, Shown::Message);
    QCOMPARE(m_boxes.shown[3].text, message);
    QCOMPARE(messagesWithFocusInTheBox, 0); // the box was left when the message came
    QVERIFY(!m_table->Filtered());
}

void TestDBFilter::usedValues()
{
    // Twelve records with six different names when case and the blank one are ignored. For each
    // name the form met first counts: "berg" comes before "Berg", and "Anna" before "anna" and
    // "ANNA".
    const std::vector<QString> authors {u"berg"_s, u"Anna"_s, QString(), u"anna"_s, u"ANNA"_s,
        u"Carl"_s, u"Berg"_s, u"\u00c4rn"_s, u"zed"_s, u"\u00c9mile"_s, u"\u00e9mile"_s, u"Carl"_s};
    std::vector<std::vector<Value>> rows;
    for (const QString &a : authors)
        rows.push_back({Value::text(a), Value::integer(qint64(rows.size()) + 1)});
    QCOMPARE(writeTable(m_dir->filePath(u"PEOPLE.DB"_s),
                 {field(u"AuthorName"_s, PxType::Alpha, 30), field(u"No"_s, PxType::Long)}, rows),
        QString());
    TTable t;
    t.setDatabaseName(m_dir->path());
    t.setTableName(u"PEOPLE.DB"_s);
    t.Open();
    t.moveToRow(6); // Berg, record 7
    TDataSource source;
    source.setDataSet(&t);
    // Made after the move to the seventh record, so that move is not counted and the spy sees only
    // what the dialog causes.
    QSignalSpy moves(&source, &TDataSource::dataChange);

    ScriptedFilter filter;
    filter.setDataset(&t);
    filter.script = [&](TDBFilterdialog &d) {
        choose(d.CBField, u"AuthorName"_s);
        choose(d.CBOperator, u"="_s);
        type(d.Value, u"typed"_s);
        QTest::mouseClick(d.Button1, Qt::LeftButton);
        QCOMPARE(offered(d.Value),
            (QStringList {
                u"Anna"_s, u"\u00c4rn"_s, u"berg"_s, u"Carl"_s, u"\u00c9mile"_s, u"zed"_s}));
        QCOMPARE(d.Value->currentText(), u"typed"_s);
        // A second scan lists the same, once.
        QTest::mouseClick(d.Button1, Qt::LeftButton);
        QCOMPARE(d.Value->count(), 6);
        // The second condition's list, of another field.
        choose(d.CBlink1, u"OR"_s);
        choose(d.CBField2, u"No"_s);
        choose(d.CBOperator2, u">"_s);
        QTest::mouseClick(d.Button2, Qt::LeftButton);
        // All twelve numbers differ. Sorted as texts they start 1, 10, 11, 12, 2, which is why the
        // second item is "10".
        QCOMPARE(d.Value2->count(), 12);
        QCOMPARE(d.Value2->itemText(0), u"1"_s);
        QCOMPARE(d.Value2->itemText(1), u"10"_s); // the texts sort as texts
        // Picking a used value is a change of the value.
        d.Value->showPopup();
        // Index 2 is "berg" in the sorted list above.
        d.Value->view()->setCurrentIndex(d.Value->model()->index(2, 0));
        QTest::keyClick(d.Value->view(), Qt::Key_Return);
        QCOMPARE(d.Value->currentText(), u"berg"_s);
        QVERIFY(!d.BtnApply->isEnabled()); // a link is chosen, the second value empty
    };
    filter.Execute();
    QCOMPARE(m_boxes.shown.size(), 0);
    // The scans go through the whole table, yet the current record afterwards is the one the user
    // was on.
    QCOMPARE(t.currentRow(), 6);
    // Three scans of twelve records: the views heard of each only a few times.
    QVERIFY2(moves.count() <= 9, qPrintable(QString::number(moves.count())));
}

void TestDBFilter::usedValuesOfTheFilteredRecords()
{
    TTable &t = items();
    // Leaves Anvil, O'Brien's, Bolt and Anvils, as anvil has a quantity of 5. Row 2 is then Bolt,
    // neither the first nor the last record, so a scan that did not return to it would show.
    t.setFilter(u"Qty >= 10"_s);
    t.setFiltered(true);
    t.moveToRow(2);
    const QString current = t.FieldByName(u"Name"_s)->AsString();
    ScriptedFilter filter;
    filter.setDataset(&t);
    filter.script = [&](TDBFilterdialog &d) {
        choose(d.CBField, u"Like"_s);
        choose(d.CBOperator, u"="_s);
        QTest::mouseClick(d.Button1, Qt::LeftButton);
        // The four visible records hold yes, no, no and a blank. Repeats are merged and the blank
        // is left out.
        QCOMPARE(offered(d.Value), (QStringList {u"no"_s, u"yes"_s}));
        choose(d.CBField, u"Name"_s);
        QCOMPARE(d.Value->count(), 0); // a new field empties the list
        QTest::mouseClick(d.Button1, Qt::LeftButton);
        QCOMPARE(
            offered(d.Value), (QStringList {u"Anvil"_s, u"Anvils"_s, u"Bolt"_s, u"O'Brien's"_s}));
    };
    filter.Execute();
    QCOMPARE(t.FieldByName(u"Name"_s)->AsString(), current);
    QVERIFY(t.Filtered());
}

void TestDBFilter::usedValuesListShowsItsLongestValueWhole()
{
    const QString longest = u"Delphi Component Writers' Association of Tarnwick-Mervale"_s;
    // 250 wide letters fit the declared field size of 255 but should not fit the screen, which the
    // second half of this test needs.
    const QString wider = QString(250, u'W');
    QCOMPARE(
        writeTable(m_dir->filePath(u"GROUPS.DB"_s),
            {field(u"Group"_s, PxType::Alpha, 255), field(u"No"_s, PxType::Long)},
            {{Value::text(u"abc"_s), Value::integer(1)}, {Value::text(longest), Value::integer(2)},
                {Value::text(u"Delphi"_s), Value::integer(3)}}),
        QString());
    TTable t;
    t.setDatabaseName(m_dir->path());
    t.setTableName(u"GROUPS.DB"_s);
    t.Open();
    ScriptedFilter filter;
    filter.setDataset(&t);
    filter.script = [&](TDBFilterdialog &d) {
        choose(d.CBField, u"Group"_s);
        choose(d.CBOperator, u"="_s);
        QTest::mouseClick(d.Button1, Qt::LeftButton);
        QCOMPARE(d.Value->count(), 3);
        d.Value->showPopup();
        QAbstractItemView *list = d.Value->view();
        // Showing a popup may take a few turns of the event loop. QTRY_VERIFY lets events run
        // until the list is visible, so that the widths below are final.
        QTRY_VERIFY(list->isVisible());
        const QFontMetrics metrics(list->font());
        // Measured in pixels with the font of the list itself, which need not be the font of the
        // box.
        const int need = metrics.horizontalAdvance(longest);
        // Every value shows whole: the list is wider than the box and than its
        // longest text, and no text is elided.
        QVERIFY2(list->viewport()->width() > need,
            qPrintable(u"%1 <= %2"_s.arg(list->viewport()->width()).arg(need)));
        QVERIFY(list->width() > d.Value->width());
        for (int row = 0; row < d.Value->count(); ++row) {
            const QModelIndex index = d.Value->model()->index(row, 0);
            QVERIFY(list->visualRect(index).width()
                >= metrics.horizontalAdvance(d.Value->itemText(row)));
        }
        // The list opens at the box.
        QVERIFY(list->window()->geometry().left() <= d.Value->mapToGlobal(QPoint()).x() + 1);
        d.Value->hidePopup();
        QTRY_VERIFY(!list->isVisible());
    };
    filter.Execute();

    // A value wider than the screen: the list is as wide as the screen, no wider.
    std::vector<std::vector<Value>> rows {{Value::text(wider), Value::integer(1)}};
    // Forty more short values make a list of 41 entries, with a single one that is too wide.
    for (int i = 0; i < 40; ++i)
        rows.push_back({Value::text(u"value %1"_s.arg(i)), Value::integer(i + 2)});
    QCOMPARE(writeTable(m_dir->filePath(u"WIDE.DB"_s),
                 {field(u"Group"_s, PxType::Alpha, 255), field(u"No"_s, PxType::Long)}, rows),
        QString());
    TTable wide;
    wide.setDatabaseName(m_dir->path());
    wide.setTableName(u"WIDE.DB"_s);
    wide.Open();
    filter.setDataset(&wide);
    filter.script = [&](TDBFilterdialog &d) {
        choose(d.CBField, u"Group"_s);
        choose(d.CBOperator, u"="_s);
        QTest::mouseClick(d.Button1, Qt::LeftButton);
        QCOMPARE(d.Value->count(), 41);
        const int screen = d.Value->screen()->availableGeometry().width();
        // Checks the assumption of this part. If the value fitted the screen, the limit tested
        // below would never come into play.
        QVERIFY(QFontMetrics(d.Value->view()->font()).horizontalAdvance(wider) > screen);
        d.Value->showPopup();
        QWidget *popup = d.Value->view()->window();
        QTRY_VERIFY(popup->isVisible());
        QVERIFY2(
            popup->width() <= screen, qPrintable(u"%1 > %2"_s.arg(popup->width()).arg(screen)));
        // The upper bound alone would also be met by a list as narrow as the box, so the list has
        // to take up more than half of the screen too.
        QVERIFY(popup->width() > screen / 2);
        d.Value->hidePopup();
    };
    filter.Execute();
    QCOMPARE(m_boxes.shown.size(), 0);
}

// These rows feed qb::UsedValueList directly, without a dialog or a table, and show which texts
// count as equal and how they sort.
void TestDBFilter::usedValueListOrder_data()
{
    QTest::addColumn<QStringList>("added");
    QTest::addColumn<QStringList>("listed");
    QTest::newRow("empty texts left out")
        << QStringList {QString(), u"a"_s, QString()} << QStringList {u"a"_s};
    QTest::newRow("first form kept")
        << QStringList {u"Delphi"_s, u"DELPHI"_s, u"delphi"_s} << QStringList {u"Delphi"_s};
    // "B" is dropped because "b" came first. "C" sorts after "b" although capitals come first by
    // character code.
    QTest::newRow("ignoring case")
        << QStringList {u"b"_s, u"C"_s, u"a"_s, u"B"_s} << QStringList {u"a"_s, u"b"_s, u"C"_s};
    QTest::newRow("accents are letters") << QStringList {u"\u00e9t\u00e9"_s, u"ete"_s,
        u"\u00c9T\u00c9"_s, u"Ezra"_s} << QStringList {u"ete"_s, u"\u00e9t\u00e9"_s, u"Ezra"_s};
    QTest::newRow("blanks count") << QStringList {u"a b"_s, u"ab"_s, u"A B"_s}
                                  << QStringList {u"a b"_s, u"ab"_s};
}

void TestDBFilter::usedValueListOrder()
{
    QFETCH(QStringList, added);
    QFETCH(QStringList, listed);
    qb::UsedValueList list;
    for (const QString &s : added)
        list.add(s);
    QCOMPARE(list.sorted(), listed);
}

void TestDBFilter::checkBoxesActAtOnce()
{
    TTable &t = items();
    // Both check boxes show the opposite of a table option: "Case Sensitive" is unchecked when
    // foCaseInsensitive is set, and "Partial values" is checked as long as foNoPartialCompare is
    // not.
    t.setFilterOptions(foCaseInsensitive);
    ScriptedFilter filter;
    filter.setDataset(&t);
    filter.script = [&](TDBFilterdialog &d) {
        // Showing reflects the options and leaves them as they were.
        QVERIFY(!d.cbCaseSensitive->isChecked());
        QVERIFY(d.CBpartial->isChecked());
        QCOMPARE(t.FilterOptions(), TFilterOptions(foCaseInsensitive));

        setChecked(d.cbCaseSensitive, true);
        QCOMPARE(t.FilterOptions(), TFilterOptions());
        choose(d.CBField, u"Name"_s);
        choose(d.CBOperator, u"="_s);
        type(d.Value, u"anvil"_s);
        QTest::mouseClick(d.BtnApply, Qt::LeftButton);
        QCOMPARE(names(t), u"anvil"_s);

        // Unchecking filters again at once, ignoring case, from the first record.
        t.Last();
        // The box is changed without pressing Apply. The filter "Name='anvil'" stays, and its
        // result grows from one record to two at once.
        setChecked(d.cbCaseSensitive, false);
        QCOMPARE(t.FilterOptions(), TFilterOptions(foCaseInsensitive));
        QCOMPARE(names(t), u"Anvil|anvil"_s);
        QCOMPARE(t.currentRow(), 0);

        type(d.Value, u"anv*"_s);
        QTest::mouseClick(d.BtnApply, Qt::LeftButton);
        QCOMPARE(names(t), u"Anvil|anvil|Anvils"_s);
        setChecked(d.CBpartial, false);
        QCOMPARE(t.FilterOptions(), foCaseInsensitive | foNoPartialCompare);
        // With partial values off the star stands for itself, so the filter that matched three
        // records now matches none. The space bar below brings all three back.
        QCOMPARE(names(t), QString());
        // The space bar is a click too.
        d.CBpartial->setFocus();
        QTest::keyClick(d.CBpartial, Qt::Key_Space);
        QCOMPARE(t.FilterOptions(), TFilterOptions(foCaseInsensitive));
        QCOMPARE(names(t), u"Anvil|anvil|Anvils"_s);
    };
    filter.Execute();
    QCOMPARE(m_boxes.shown.size(), 0);
}

void TestDBFilter::removeKeepsTheTextAndReopeningStartsEmpty()
{
    TTable &t = items();
    ScriptedFilter filter;
    filter.setDataset(&t);
    filter.script = [&](TDBFilterdialog &d) {
        choose(d.CBField, u"Qty"_s);
        choose(d.CBOperator, u">"_s);
        type(d.Value, u"10"_s);
        QTest::mouseClick(d.BtnApply, Qt::LeftButton);
        QCOMPARE(t.RecordCount(), 2);
        // Changed here because it is stored in the table's filter options and not in the dialog,
        // so it has to show again when the dialog is opened a second time.
        setChecked(d.CBpartial, false);
        t.Last();
        QTest::mouseClick(d.BtnClear, Qt::LeftButton);
        QVERIFY(!t.Filtered());
        QCOMPARE(t.currentRow(), 0);
        QCOMPARE(t.RecordCount(), 5);
        QVERIFY(d.isVisible());
        QTest::mouseClick(d.BtnClose, Qt::LeftButton);
        QVERIFY(!d.isVisible());
    };
    filter.Execute();
    // Remove only switches the filtering off. The text stays in the table, so it can be switched
    // on again from outside the dialog.
    QCOMPARE(t.Filter(), u"Qty> 10 "_s);

    // The second run gets empty conditions although the table still holds a filter text: an
    // expression is not read back into the boxes. Only the two check boxes take their state from
    // the table.
    filter.script = [&](TDBFilterdialog &d) {
        QCOMPARE(d.CBField->currentIndex(), -1);
        QVERIFY(!d.CBOperator->isEnabled());
        QCOMPARE(d.Value->currentText(), QString());
        QVERIFY(!d.BtnApply->isEnabled());
        QCOMPARE(d.CBlink1->currentText(), QString());
        QVERIFY(d.cbCaseSensitive->isChecked());
        QVERIFY(!d.CBpartial->isChecked());
    };
    filter.Execute();
    QCOMPARE(filter.shown, 2);
    QCOMPARE(t.FilterOptions(), TFilterOptions(foNoPartialCompare));
}

void TestDBFilter::executeShowsModallyAndCleansUp()
{
    TTable &t = items();
    // The real modal loop, ended by the dialog's Close handler.
    TDBFilter filter;
    // A plain TDBFilter with no ScriptedFilter alive, so no scripted runner is installed and
    // Execute() runs Qt's own loop. The ScriptedFilter below must be created only after this part.
    filter.setDataset(&t);
    bool wasModal = false;
    // Execute() blocks, so the user's part has to be queued before it. A timer of zero fires once
    // the loop of the dialog handles events, and finds the dialog as the active modal widget.
    QTimer::singleShot(0, &filter, [&] {
        auto *dialog = qobject_cast<TDBFilterdialog *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        wasModal = true;
        QCOMPARE(FilterDataset(), &t);
        dialog->SBtnCloseClick();
    });
    filter.Execute();
    QVERIFY(wasModal);
    QCOMPARE(FilterDataset(), nullptr);
    QVERIFY(!QApplication::activeModalWidget());

    // A failure that ends the modal loop still releases the dialog and its data set.
    ScriptedFilter failing;
    failing.setDataset(&t);
    // A QPointer turns null when its object is destroyed, so it can be asked after Execute()
    // whether the dialog is gone. A plain pointer could not tell.
    QPointer<TDBFilterdialog> seen;
    failing.script = [&](TDBFilterdialog &d) {
        seen = &d;
        // The scripted runner calls the script directly, with no Qt event loop in between, so the
        // exception passes straight up through Execute().
        throw EDBEngineError(u"engine failure"_s);
    };
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, failing.Execute());
    QVERIFY(!seen);
    QCOMPARE(FilterDataset(), nullptr);
    // With no script the dialog is shown and the runner returns. This second run shows that the
    // filter is still usable after the failure; the count is two because the run that threw was
    // counted as well.
    failing.script = nullptr;
    failing.Execute();
    QCOMPARE(failing.shown, 2);

    // No data set: said plainly, no dialog.
    TDBFilter empty;
    QVERIFY_THROWS_EXCEPTION(std::logic_error, empty.Execute());
}

// Creates the QApplication that the widgets need and runs the slots of the class. Because the
// Q_OBJECT class is declared in a source file, the generated .moc file has to be included after
// it.
QTEST_MAIN(TestDBFilter)
#include "tst_dbfilter.moc"
