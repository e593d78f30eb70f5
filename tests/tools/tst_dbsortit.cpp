// The sort component and its dialog over a real files table written with the
// project's writer: the indexes on disk, the order of the table, exclusive use against
// a second process, and the clean-up at the end of a run.

#include "platform/widgets/MessageBoxes.h"
#include "tests/support/RecordingMessageBoxes.h"
#include "tests/support/TestPaths.h"
#include "tests/tools/SortFixture.h"
#include "tools/DBSortit.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QProcess>
#include <QToolButton>

using namespace Qt::StringLiterals;
using namespace toolstest;
using qb::PxType;
using qb::Value;
using Shown = qb::RecordingMessageBoxes::Shown;

class TestDBSortit : public QObject
{
    Q_OBJECT

private slots:
    // Qt Test calls init and cleanup around each test function and around each data row of it, so
    // every row gets its own folder and an empty recorder.
    void init();
    void cleanup();

    void layoutAndStart();
    // Qt Test pairs a slot ending in _data with the test of the same name: it fills the table of
    // rows first, then the test runs once per row.
    void fieldListLeavesOutBlobsMemosAndPictures_data();
    void fieldListLeavesOutBlobsMemosAndPictures();
    void addAndClear_data();
    void addAndClear();
    void addWithNothingSelected();
    void firstFieldStandsSelectedForTheKeyboard();
    void fieldNamesAnIndexCannotHoldAreRefused_data();
    void fieldNamesAnIndexCannotHoldAreRefused();
    void sortByOneField();
    void sortBySeveralFieldsReplacesTovin();
    void sortOfAnExclusiveTableKeepsItExclusive();
    void reopeningStartsEmptyAndKeepsTheOrder();
    void busyTableLeavesTheDialogOpen_data();
    void busyTableLeavesTheDialogOpen();
    void aSortThatCannotWriteItsIndexGivesTheTableBack_data();
    void aSortThatCannotWriteItsIndexGivesTheTableBack();
    void dropDeletesOnlyWhatSortingAdded();
    void dropWhileAnotherProgramHoldsTheTable();
    void executeShowsModally();

private:
    TTable &files();
    // Goes through m_dir, so it is usable only between init() and cleanup().
    QString filesPath() const { return m_dir->filePath(u"FILES.DB"_s); }
    QStringList order(TTable &t, const QString &field);

    // Declared before m_table, so the folder also outlives the table when the members are
    // destroyed in reverse order.
    std::unique_ptr<QTemporaryDir> m_dir;
    std::unique_ptr<TTable> m_table;
    // Registered by address in init(). It is a member and not a local, so the address holds for
    // the whole run.
    qb::RecordingMessageBoxes m_boxes;
};

void TestDBSortit::init()
{
    // Assigning a fresh recorder drops the boxes of the test before and its onShown handler as
    // well. That handler captures locals of the finished test by reference, so it must not be
    // called again.
    m_boxes = {};
    qb::setMessageBoxes(&m_boxes);
    m_dir = std::make_unique<QTemporaryDir>();
    QVERIFY(m_dir->isValid());
}

void TestDBSortit::cleanup()
{
    // The table goes first, since it holds its file open in the folder that m_dir removes.
    m_table.reset();
    m_dir.reset();
    qb::setMessageBoxes(nullptr);
}

// FILES.DB with the catalog's own secondary index ByAuthorName, open for shared use.
// Every test starts so, so the index names the first Execute of the run notes are
// the same for all of them.
TTable &TestDBSortit::files()
{
    // An empty text means the file was written, anything else is the reason it was not. qFatal
    // ends the run here because QVERIFY returns without a value and so cannot stand in a function
    // that returns a reference.
    const QString written = writeFiles(filesPath(), sortFiles());
    if (!written.isEmpty())
        qFatal("FILES.DB: %s", qPrintable(written));
    // The index is put on disk before Open, so the table knows it from the start and the first
    // Execute finds it.
    addIndexOnDisk(m_dir->path(), u"FILES.DB"_s, u"ByAuthorName"_s, u"AuthorName"_s);
    m_table = std::make_unique<TTable>();
    m_table->setDatabaseName(m_dir->path());
    m_table->setTableName(u"FILES.DB"_s);
    m_table->Open();
    return *m_table;
}

// Reads one field of every row in the order the table now stands in. Comparing two such lists
// shows whether a sort took effect or an order was kept.
QStringList TestDBSortit::order(TTable &t, const QString &field)
{
    QStringList out;
    const int f = t.FieldByName(field)->Index();
    for (int row = 0; row < t.rowCount(); ++row)
        out << t.rowText(row, f);
    return out;
}

void TestDBSortit::layoutAndStart()
{
    TTable &t = files();
    ScriptedSort sort;
    sort.setTable(&t);
    // A check that fails inside a script returns from the lambda only, by default. Execute still
    // finishes, and the checks after it still run.
    sort.script = [&](TDBSortform &d) {
        QCOMPARE(d.windowTitle(), u"DBSortit"_s);
        QCOMPARE(d.size(), QSize(256, 242));
        QVERIFY(d.isModal());
        QCOMPARE(TDBSortit::currentDialog(), &d);
        QCOMPARE(TDBSortit::currentTable(), &t);
        QCOMPARE(d.Label1->text(), u"F&ield(s) to sort:"_s);
        QCOMPARE(d.Label2->text(), u"&Fields:"_s);
        QCOMPARE(d.FieldList->toolTip(), u"Doubleclick to add"_s);
        QVERIFY(d.SortField->isReadOnly());
        QCOMPARE(d.SortField->palette().color(QPalette::Text), QColor(Qt::blue));
        QCOMPARE(d.SortField->text(), QString());
        // The numbering the other tests rely on: Button1 is Clear, Button2 Add, Button3 Sort and
        // Button4 Close.
        const QList<QToolButton *> buttons {d.Button1, d.Button2, d.Button3, d.Button4};
        const QStringList captions {u"&Clear"_s, u"&Add"_s, u"&Sort"_s, u"C&lose"_s};
        for (int i = 0; i < 4; ++i) {
            QCOMPARE(buttons[i]->text(), captions[i]);
            // Without a focus policy, a click on a button leaves the keyboard focus in the field
            // list.
            QCOMPARE(buttons[i]->focusPolicy(), Qt::NoFocus);
            // A column at the right of the list, under the sort text.
            QVERIFY(buttons[i]->x() > d.FieldList->geometry().right());
            QVERIFY(buttons[i]->y() > d.SortField->geometry().bottom());
            QVERIFY(d.rect().contains(buttons[i]->geometry()));
        }
        QVERIFY(d.FieldList->y() > d.SortField->geometry().bottom());
        QVERIFY(d.Button1->isEnabled() && d.Button2->isEnabled() && d.Button4->isEnabled());
        // Sort is the one button that starts disabled, because the sort text is still empty.
        QVERIFY(!d.Button3->isEnabled());
        QTest::mouseClick(d.Button4, Qt::LeftButton);
        QVERIFY(!d.isVisible());
    };
    // The count is static and goes on across tests, so only the difference is compared.
    const int before = TDBSortit::executeCount();
    sort.Execute();
    QCOMPARE(TDBSortit::executeCount(), before + 1);
    QCOMPARE(sort.shown, 1);
    QCOMPARE(TDBSortit::currentDialog(), nullptr);
    QCOMPARE(TDBSortit::initialIndexNames(), QStringList {u"ByAuthorName"_s});
    // Closing without a sort leaves the table as it was: no index chosen, and in shared use.
    QCOMPARE(t.IndexName(), QString());
    QVERIFY(!t.Exclusive());
}

void TestDBSortit::fieldListLeavesOutBlobsMemosAndPictures_data()
{
    QTest::addColumn<QString>("table");
    QTest::addColumn<QStringList>("offered");
    QTest::newRow("files") << u"FILES.DB"_s
                           << QStringList {u"FileName"_s, u"StoredInDir"_s, u"FileType"_s,
                                  u"UploadDate"_s, u"FileSize"_s, u"AuthorName"_s, u"AuthorID"_s};
    // Of the table written in the test, Notes (memo) and Pic (blob) drop out, while Raw stays: a
    // bytes field is offered.
    QTest::newRow("memo, blob and bytes") << u"BLOBS.DB"_s << QStringList {u"No"_s, u"Raw"_s};
    QTest::newRow("bytes") << u"bytes.db"_s << QStringList {u"BYTES"_s};
    // Despite the name of the test, this row and the OLE row expect the fields FMEMO and OLE to be
    // offered.
    QTest::newRow("formatted memo") << u"fmemo.db"_s << QStringList {u"Id"_s, u"FMEMO"_s};
    QTest::newRow("OLE") << u"ole.db"_s << QStringList {u"Id"_s, u"OLE"_s};
    QTest::newRow("graphic") << u"graphic.db"_s << QStringList {u"Id"_s, u"Type"_s};
    QTest::newRow("memo") << u"memo.db"_s << QStringList {u"Id"_s};
}

void TestDBSortit::fieldListLeavesOutBlobsMemosAndPictures()
{
    QFETCH(QString, table);
    QFETCH(QStringList, offered);
    // Called for the files it leaves in the folder. The row "files" then opens FILES.DB a second
    // time, which works because m_table holds it in shared use.
    files();
    QCOMPARE(writeTable(m_dir->filePath(u"BLOBS.DB"_s),
                 {field(u"No"_s, PxType::Long), field(u"Notes"_s, PxType::Memo, 20),
                     field(u"Pic"_s, PxType::Blob, 10), field(u"Raw"_s, PxType::Bytes, 8)},
                 {{Value::integer(1), Value::text(u"n"_s), Value::bytes("b"), Value::bytes("r")}}),
        QString());
    // The samples are copied, so the tables opened below are the ones in the temporary folder.
    for (const QString &name : QDir(qbtest::samplesDir() + u"/fields"_s).entryList(QDir::Files))
        QFile::copy(qbtest::samplesDir() + u"/fields/"_s + name, m_dir->filePath(name));

    TTable t;
    t.setDatabaseName(m_dir->path());
    t.setTableName(table);
    t.Open();
    ScriptedSort sort;
    sort.setTable(&t);
    QStringList listed;
    // The script only reads the list and presses nothing. Execute comes back after it all the
    // same, so a script need not close the dialog.
    sort.script = [&](TDBSortform &d) {
        for (int i = 0; i < d.FieldList->count(); ++i)
            listed << d.FieldList->item(i)->text();
    };
    sort.Execute();
    QCOMPARE(listed, offered);
}

void TestDBSortit::addAndClear_data()
{
    // "+Name" selects the field and presses Add, "*Name" double-clicks it, "clear"
    // presses Clear.
    QTest::addColumn<QStringList>("steps");
    QTest::addColumn<QString>("text");
    QTest::newRow("nothing") << QStringList() << QString();
    QTest::newRow("one field") << QStringList {u"+FileName"_s} << u"FileName"_s;
    QTest::newRow("double-click adds") << QStringList {u"*Size"_s} << u"Size"_s;
    QTest::newRow("two fields") << QStringList {u"+FileName"_s, u"*Size"_s} << u"FileName;Size"_s;
    QTest::newRow("three fields") << QStringList {u"+Size"_s, u"+FileName"_s, u"+No"_s}
                                  << u"Size;FileName;No"_s;
    // A field already in the sort text is not added twice, and no message is shown for it.
    QTest::newRow("the same again") << QStringList {u"+Size"_s, u"+Size"_s} << u"Size"_s;
    // "Size" is a part of "FileSize" but not an entry of its own, so it must still be added. A
    // plain search of the sort text for the name would wrongly skip it.
    QTest::newRow("part of a name already there")
        << QStringList {u"+FileSize"_s, u"+Size"_s} << u"FileSize;Size"_s;
    QTest::newRow("a name that begins one already there")
        << QStringList {u"+D10a"_s, u"+D10"_s} << u"D10a;D10"_s;
    // After the first two steps the text is "D10;D10a". Both names are then whole entries, so the
    // last two steps change nothing.
    QTest::newRow("and the other way round")
        << QStringList {u"+D10"_s, u"*D10a"_s, u"+D10"_s, u"+D10a"_s} << u"D10;D10a"_s;
    // The second "+Size" finds its name between two separators in "D10a;Size;D10" and is ignored,
    // so the test for a repeat must work in the middle too, not just at the ends.
    QTest::newRow("a name in the middle")
        << QStringList {u"+D10a"_s, u"+Size"_s, u"+D10"_s, u"+Size"_s} << u"D10a;Size;D10"_s;
    QTest::newRow("a name holding one already there")
        << QStringList {u"+Size"_s, u"+FileSize"_s} << u"Size;FileSize"_s;
    QTest::newRow("the part test heeds case")
        << QStringList {u"+FileName"_s, u"+name"_s} << u"FileName;name"_s;
    QTest::newRow("clear") << QStringList {u"+FileName"_s, u"clear"_s} << QString();
    QTest::newRow("clear, then add")
        << QStringList {u"+FileName"_s, u"clear"_s, u"+Size"_s} << u"Size"_s;
}

void TestDBSortit::addAndClear()
{
    QFETCH(QStringList, steps);
    QFETCH(QString, text);
    files();
    // The names are picked to overlap: Size ends FileSize, D10 begins D10a, and name ends FileName
    // but for its case. No rows are needed, since nothing is sorted.
    QCOMPARE(writeTable(m_dir->filePath(u"NAMES.DB"_s),
                 {field(u"FileName"_s, PxType::Alpha, 10), field(u"name"_s, PxType::Alpha, 10),
                     field(u"FileSize"_s, PxType::Long), field(u"Size"_s, PxType::Long),
                     field(u"No"_s, PxType::Short), field(u"D10a"_s, PxType::Alpha, 4),
                     field(u"D10"_s, PxType::Alpha, 4)},
                 {}),
        QString());
    TTable t;
    t.setDatabaseName(m_dir->path());
    t.setTableName(u"NAMES.DB"_s);
    t.Open();
    ScriptedSort sort;
    sort.setTable(&t);
    sort.script = [&](TDBSortform &d) {
        for (const QString &step : steps) {
            // For "+Size" the sign is cut off and addField gets "Size"; "*Size" is passed on
            // whole, as the star is what asks addField for a double-click.
            if (step == u"clear")
                QTest::mouseClick(d.Button1, Qt::LeftButton);
            else
                addField(d, step.mid(step.startsWith(u'+') ? 1 : 0));
            // Checked after each step and not just at the end: Sort is enabled exactly while the
            // sort text is not empty.
            QCOMPARE(d.Button3->isEnabled(), !d.SortField->text().isEmpty());
        }
        QCOMPARE(d.SortField->text(), text);
        QCOMPARE(d.Button3->isEnabled(), !text.isEmpty());
    };
    sort.Execute();
    QCOMPARE(m_boxes.shown.size(), 0);
}

void TestDBSortit::addWithNothingSelected()
{
    TTable &t = files();
    ScriptedSort sort;
    sort.setTable(&t);
    sort.script = [&](TDBSortform &d) {
        addField(d, u"FileType"_s);
        // clearSelection leaves the current row of the list where it was, so this holds only if
        // Add goes by the selection and not by the current row.
        d.FieldList->clearSelection();
        QTest::mouseClick(d.Button2, Qt::LeftButton);
        // The failed Add keeps the field chosen before, and the dialog stays open for another try.
        QCOMPARE(d.SortField->text(), u"FileType"_s);
        QVERIFY(d.isVisible());
    };
    sort.Execute();
    QCOMPARE(m_boxes.texts(Shown::Error),
        QStringList {u"Choose the field to add in the list of fields first."_s});
}

void TestDBSortit::firstFieldStandsSelectedForTheKeyboard()
{
    TTable &t = files();
    ScriptedSort sort;
    sort.setTable(&t);
    sort.script = [&](TDBSortform &d) {
        // Shortcuts and focusWidget() depend on the window being active, so the keys must wait for
        // that.
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QCOMPARE(d.FieldList->currentRow(), 0);
        QCOMPARE(d.FieldList->selectedItems().size(), 1);
        QCOMPARE(d.FieldList->selectedItems().first()->text(), u"FileName"_s);
        QCOMPARE(QApplication::focusWidget(), d.FieldList);
        // Alt+A adds the field shown selected (the accelerator presses the button as a
        // click does, after a short delay); Down and Alt+A the next one.
        QTest::keyClick(&d, Qt::Key_A, Qt::AltModifier);
        QTRY_COMPARE(d.SortField->text(), u"FileName"_s);
        // Sent to the list itself, where it moves the selection from FileName to StoredInDir.
        QTest::keyClick(d.FieldList, Qt::Key_Down);
        QTest::keyClick(&d, Qt::Key_A, Qt::AltModifier);
        QTRY_COMPARE(d.SortField->text(), u"FileName;StoredInDir"_s);
        QVERIFY(d.Button3->isEnabled());
    };
    sort.Execute();
    QCOMPARE(m_boxes.shown.size(), 0);

    // An empty table selects its first field as well.
    QCOMPARE(writeTable(m_dir->filePath(u"EMPTY.DB"_s),
                 {field(u"Only"_s, PxType::Alpha, 4), field(u"Next"_s, PxType::Long)}, {}),
        QString());
    TTable empty;
    empty.setDatabaseName(m_dir->path());
    empty.setTableName(u"EMPTY.DB"_s);
    empty.Open();
    // The same component serves a second table: setTable before the next Execute is enough.
    sort.setTable(&empty);
    sort.script = [&](TDBSortform &d) {
        QVERIFY(QTest::qWaitForWindowActive(&d));
        QTest::keyClick(&d, Qt::Key_A, Qt::AltModifier);
        QTRY_COMPARE(d.SortField->text(), u"Only"_s);
    };
    sort.Execute();
    QCOMPARE(m_boxes.shown.size(), 0);
}

void TestDBSortit::fieldNamesAnIndexCannotHoldAreRefused_data()
{
    // An index reads back as its name, a TAB and its fields joined by ";". A field name with one
    // of these separators or a line break could not be told apart from that structure.
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("shown"); // how the message writes the name
    QTest::newRow("TAB") << u"File\tName"_s << u"File<TAB>Name"_s;
    QTest::newRow("line feed") << u"File\nName"_s << u"File<U+000A>Name"_s;
    // The escape ends after 1b because N is not a hexadecimal digit; a letter from A to F in its
    // place would be taken into the number.
    QTest::newRow("escape") << u"File\x1bName"_s << u"File<U+001B>Name"_s;
    QTest::newRow("field separator") << u"File;Name"_s << u"File;Name"_s;
}

void TestDBSortit::fieldNamesAnIndexCannotHoldAreRefused()
{
    QFETCH(QString, name);
    QFETCH(QString, shown);
    files();
    // A table from outside whose second field has a name no index can carry.
    QCOMPARE(writeTable(m_dir->filePath(u"ODD.DB"_s),
                 {field(u"Good"_s, PxType::Alpha, 8), field(name, PxType::Alpha, 8)},
                 {{Value::text(u"b"_s), Value::text(u"1"_s)},
                     {Value::text(u"a"_s), Value::text(u"2"_s)}}),
        QString());
    TTable t;
    t.setDatabaseName(m_dir->path());
    t.setTableName(u"ODD.DB"_s);
    t.Open();
    // Makes sure the odd name came through the writer and the reader unchanged. Otherwise the
    // refusals below would prove nothing about it.
    QCOMPARE(t.Fields().size(), 2);
    QCOMPARE(t.Fields()[1]->FieldName(), name);
    ScriptedSort sort;
    sort.setTable(&t);
    sort.script = [&](TDBSortform &d) {
        // Row 1 is the field with the odd name. Add must refuse it and leave both the text and the
        // Sort button as they were.
        d.FieldList->setCurrentRow(1);
        QTest::mouseClick(d.Button2, Qt::LeftButton);
        QCOMPARE(d.SortField->text(), QString());
        QVERIFY(!d.Button3->isEnabled());
        addField(d, u"Good"_s);
        const QPoint second = d.FieldList->visualItemRect(d.FieldList->item(1)).center();
        // The single click comes first because the list takes a double-click only on the item
        // pressed last. Both go to the viewport, whose coordinates visualItemRect uses.
        QTest::mouseClick(d.FieldList->viewport(), Qt::LeftButton, {}, second);
        QTest::mouseDClick(d.FieldList->viewport(), Qt::LeftButton, {}, second);
        QCOMPARE(d.SortField->text(), u"Good"_s);
        QVERIFY(d.isVisible());
    };
    sort.Execute();
    const QStringList messages = m_boxes.texts(Shown::Message);
    // One message for the Add button and one for the double-click; adding Good in between raises
    // none.
    QCOMPARE(messages.size(), 2);
    for (const QString &m : messages) {
        QVERIFY2(m.contains(u'"' + shown + u'"'), qPrintable(m));
        QVERIFY2(m.contains(u"The table cannot be sorted by this field."_s), qPrintable(m));
    }
    QCOMPARE(m_boxes.texts(Shown::Error), QStringList());
    QVERIFY(!QFile::exists(m_dir->filePath(u"ODD.QBI"_s)));

    // The engine refuses such an index too, and writes no index file for it (a name
    // with ";" cannot even be named in a list of fields).
    t.Close();
    // Taken exclusively, as a sort does before it adds an index, so that the refusal is due to the
    // name and not to the way the table is open.
    t.setExclusive(true);
    t.Open();
    try {
        t.AddIndex(QString(), name);
        QFAIL("an index over the field must be refused");
    } catch (const EDBEngineError &e) {
        // With ";" the engine is given two fields, File and Name, so its message need not quote
        // the whole name.
        if (!name.contains(u';'))
            QVERIFY2(e.message().contains(u'"' + shown + u'"'), qPrintable(e.message()));
    }
    QVERIFY(!QFile::exists(m_dir->filePath(u"ODD.QBI"_s)));
}

void TestDBSortit::sortByOneField()
{
    TTable &t = files();
    ScriptedSort sort;
    sort.setTable(&t);
    bool closed = false;
    sort.script = [&](TDBSortform &d) {
        addField(d, u"FileSize"_s);
        QTest::mouseClick(d.Button3, Qt::LeftButton);
        // Noted right after the click, while the dialog still exists: a sort that works closes it
        // with Accepted.
        closed = !d.isVisible() && d.result() == QDialog::Accepted;
    };
    sort.Execute();
    QVERIFY(closed);
    QCOMPARE(m_boxes.shown.size(), 0);
    // A sort by one field names its index after the field; a sort by several uses the name Tovin.
    QCOMPARE(t.IndexName(), u"FileSize"_s);
    QVERIFY(t.Active());
    QVERIFY(!t.Exclusive()); // back to shared use
    QCOMPARE(order(t, u"FileSize"_s),
        (QStringList {u"100"_s, u"200"_s, u"300"_s, u"400"_s, u"500"_s, u"600"_s}));
    QCOMPARE(indexFileLines(filesPath()),
        (QStringList {u"ByAuthorName\tAuthorName"_s, u"FileSize\tFileSize"_s}));
    QCOMPARE(t.GetIndexNames(), (QStringList {u"ByAuthorName"_s, u"FileSize"_s}));

    // Another program can open the table again.
    QProcess other;
    other.start(QCoreApplication::applicationDirPath() + u"/qb_tablelockholder"_s,
        {filesPath(), u"shared"_s});
    QVERIFY(other.waitForReadyRead(10000));
    // The helper writes "open" once it has the table, which shows that the sort gave up its
    // exclusive use.
    QCOMPARE(other.readLine().trimmed(), QByteArray("open"));
    other.kill();
    other.waitForFinished(10000);
}

void TestDBSortit::sortBySeveralFieldsReplacesTovin()
{
    TTable &t = files();
    ScriptedSort sort;
    sort.setTable(&t);
    // The script captures this list by reference, so giving it new fields changes what the next
    // Execute sorts by.
    QStringList fields {u"AuthorName"_s, u"FileSize"_s};
    sort.script = [&](TDBSortform &d) {
        for (const QString &f : fields)
            addField(d, f);
        QTest::mouseClick(d.Button3, Qt::LeftButton);
    };
    sort.Execute();
    QCOMPARE(t.IndexName(), u"Tovin"_s);
    // FOXTROT.ZIP comes before DELTA.ZIP here, though a sort by AuthorName alone puts DELTA.ZIP
    // first, as reopeningStartsEmptyAndKeepsTheOrder shows. The two share an author, and FileSize
    // decides between them.
    QCOMPARE(order(t, u"FileName"_s),
        (QStringList {u"FOXTROT.ZIP"_s, u"DELTA.ZIP"_s, u"BRAVO.ZIP"_s, u"CHARLIE.ZIP"_s,
            u"ECHO.ZIP"_s, u"ALPHA.ZIP"_s}));

    fields = QStringList {u"FileType"_s, u"UploadDate"_s, u"FileName"_s};
    // The table is in Tovin order at this point, so the sort has to replace the very index in use.
    sort.Execute();
    QCOMPARE(t.IndexName(), u"Tovin"_s);
    QCOMPARE(order(t, u"FileName"_s),
        (QStringList {u"BRAVO.ZIP"_s, u"DELTA.ZIP"_s, u"ECHO.ZIP"_s, u"ALPHA.ZIP"_s,
            u"CHARLIE.ZIP"_s, u"FOXTROT.ZIP"_s}));
    // One Tovin line with the new fields: the old definition is gone, and the catalog's own index
    // is untouched.
    QCOMPARE(indexFileLines(filesPath()),
        (QStringList {u"ByAuthorName\tAuthorName"_s, u"Tovin\tFileType;UploadDate;FileName"_s}));
    QVERIFY(!t.Exclusive());
    QCOMPARE(m_boxes.shown.size(), 0);
}

void TestDBSortit::sortOfAnExclusiveTableKeepsItExclusive()
{
    TTable &t = files();
    t.Close();
    t.setExclusive(true);
    t.Open();
    ScriptedSort sort;
    sort.setTable(&t);
    sort.script = [&](TDBSortform &d) {
        addField(d, u"UploadDate"_s);
        QTest::mouseClick(d.Button3, Qt::LeftButton);
    };
    sort.Execute();
    QCOMPARE(t.IndexName(), u"UploadDate"_s);
    // The sort puts back the mode it found, which is not the same as going back to shared use each
    // time.
    QVERIFY(t.Exclusive());
    QVERIFY(t.Active());
    QCOMPARE(order(t, u"FileName"_s).first(), u"ALPHA.ZIP"_s);
    QCOMPARE(order(t, u"FileName"_s).last(), u"FOXTROT.ZIP"_s);
}

void TestDBSortit::reopeningStartsEmptyAndKeepsTheOrder()
{
    TTable &t = files();
    ScriptedSort sort;
    sort.setTable(&t);
    sort.script = [&](TDBSortform &d) {
        addField(d, u"AuthorName"_s);
        QTest::mouseClick(d.Button3, Qt::LeftButton);
    };
    sort.Execute();
    const QStringList sorted = order(t, u"FileName"_s);
    QCOMPARE(sorted.first(), u"DELTA.ZIP"_s); // Xavier's
    sort.script = [&](TDBSortform &d) {
        // The sort text belongs to one showing of the dialog. It starts empty even though the
        // table is still ordered by the earlier sort.
        QCOMPARE(d.SortField->text(), QString());
        QVERIFY(!d.Button3->isEnabled());
        QCOMPARE(d.FieldList->count(), 7);
        QTest::mouseClick(d.Button4, Qt::LeftButton);
    };
    sort.Execute();
    QCOMPARE(t.IndexName(), u"AuthorName"_s);
    QCOMPARE(order(t, u"FileName"_s), sorted);
}

void TestDBSortit::busyTableLeavesTheDialogOpen_data()
{
    QTest::addColumn<QString>("indexName");
    QTest::addColumn<QString>("indexFields");
    // With both values empty the table stays in primary-key order. The other rows set one of the
    // two, as a table is ordered either by a named index or by a list of fields.
    QTest::newRow("in primary-key order") << QString() << QString();
    QTest::newRow("ordered by fields") << QString() << u"FileType;FileName"_s;
    QTest::newRow("ordered by an index") << u"ByAuthorName"_s << QString();
}

void TestDBSortit::busyTableLeavesTheDialogOpen()
{
    QFETCH(QString, indexName);
    QFETCH(QString, indexFields);
    TTable &t = files();
    if (!indexFields.isEmpty())
        t.setIndexFieldNames(indexFields);
    else
        t.setIndexName(indexName);
    const QStringList before = order(t, u"FileName"_s);
    const QStringList indexesBefore = indexFileLines(filesPath());

    QProcess holder;
    holder.start(QCoreApplication::applicationDirPath() + u"/qb_tablelockholder"_s,
        {filesPath(), u"shared"_s});
    // The sort must not start before the helper has the table, or it could get exclusive use first
    // and succeed.
    QVERIFY(holder.waitForReadyRead(10000));
    QCOMPARE(holder.readLine().trimmed(), QByteArray("open"));

    ScriptedSort sort;
    sort.setTable(&t);
    bool openAfter = false;
    QString textAfter;
    sort.script = [&](TDBSortform &d) {
        addField(d, u"FileSize"_s);
        addField(d, u"FileName"_s);
        QTest::mouseClick(d.Button3, Qt::LeftButton);
        // Read between the two clicks, because Close hides the dialog and it is gone after
        // Execute.
        openAfter = d.isVisible();
        textAfter = d.SortField->text();
        QTest::mouseClick(d.Button4, Qt::LeftButton);
    };
    sort.Execute();
    holder.kill();
    holder.waitForFinished(10000);

    QCOMPARE(m_boxes.shown.size(), 1);
    QCOMPARE(m_boxes.shown[0].kind, Shown::Information);
    QCOMPARE(m_boxes.shown[0].title, u"Information"_s);
    QCOMPARE(m_boxes.shown[0].text,
        u" You can not sort at this moment!\r\nThe file is open by somebody else.\r\n"
        u"         Try again later!"_s);
    QVERIFY(openAfter);
    QCOMPARE(textAfter, u"FileSize;FileName"_s);
    QVERIFY(t.Active());
    QVERIFY(!t.Exclusive());
    // A refused sort must undo all it did on the way: the table is open, shared and in its former
    // order, and its controls are live again.
    QVERIFY(!t.ControlsDisabled());
    QCOMPARE(t.IndexFieldNames(), indexFields);
    QCOMPARE(t.IndexName(), indexName);
    QCOMPARE(order(t, u"FileName"_s), before);
    // No Tovin was added and ByAuthorName was not lost.
    QCOMPARE(indexFileLines(filesPath()), indexesBefore);
}

void TestDBSortit::aSortThatCannotWriteItsIndexGivesTheTableBack_data()
{
    QTest::addColumn<bool>("exclusive");
    QTest::addColumn<QString>("indexName");
    QTest::addColumn<QString>("indexFields");
    QTest::newRow("shared, in primary-key order") << false << QString() << QString();
    QTest::newRow("shared, ordered by fields") << false << QString() << u"FileType;FileName"_s;
    // Here the table is exclusive before the sort, so giving it back means leaving it exclusive.
    QTest::newRow("exclusive, ordered by an index") << true << u"ByAuthorName"_s << QString();
}

void TestDBSortit::aSortThatCannotWriteItsIndexGivesTheTableBack()
{
    QFETCH(bool, exclusive);
    QFETCH(QString, indexName);
    QFETCH(QString, indexFields);
    TTable &t = files();
    if (exclusive) {
        t.Close();
        t.setExclusive(true);
        t.Open();
    }
    if (!indexFields.isEmpty())
        t.setIndexFieldNames(indexFields);
    else
        t.setIndexName(indexName);
    const QStringList before = order(t, u"FileName"_s);
    // The engine's index file cannot be written: a folder took its name (a read-only
    // catalog folder does the same, except for root).
    const QString indexFile = m_dir->filePath(u"FILES.QBI"_s);
    // The real index file has to go before a folder can take its name. The folder inside keeps it
    // from being empty, so a plain removal of the directory fails too.
    QVERIFY(QFile::remove(indexFile));
    QVERIFY(QDir().mkpath(indexFile + u"/in-the-way"_s));

    ScriptedSort sort;
    sort.setTable(&t);
    bool stayed = false;
    bool givenBackAtTheBox = false;
    // Runs as the box comes up and notes the state at that moment. The table must be given back
    // before the user is told, not after the box is closed.
    m_boxes.onShown = [&](const Shown &) {
        givenBackAtTheBox = t.Active() && t.Exclusive() == exclusive && !t.ControlsDisabled();
    };
    sort.script = [&](TDBSortform &d) {
        addField(d, u"FileSize"_s);
        QTest::mouseClick(d.Button3, Qt::LeftButton);
        stayed = d.isVisible();
        QTest::mouseClick(d.Button4, Qt::LeftButton);
    };
    sort.Execute();

    QCOMPARE(m_boxes.shown.size(), 1);
    // An Error with the engine's reason, unlike the Information box for a table somebody else has
    // open.
    QCOMPARE(m_boxes.shown[0].kind, Shown::Error);
    QVERIFY2(m_boxes.shown[0].text.contains(u"index file"_s), qPrintable(m_boxes.shown[0].text));
    QVERIFY(givenBackAtTheBox);
    QVERIFY(stayed);
    QVERIFY(t.Active());
    QCOMPARE(t.Exclusive(), exclusive);
    // In the row ordered by ByAuthorName this order must hold although the index file has been
    // removed from disk.
    QCOMPARE(t.IndexName(), indexName);
    QCOMPARE(t.IndexFieldNames(), indexFields);
    QCOMPARE(order(t, u"FileName"_s), before);
}

void TestDBSortit::dropDeletesOnlyWhatSortingAdded()
{
    TTable &t = files();
    ScriptedSort sort;
    sort.setTable(&t);
    QStringList fields;
    sort.script = [&](TDBSortform &d) {
        for (const QString &f : fields)
            addField(d, f);
        QTest::mouseClick(d.Button3, Qt::LeftButton);
    };
    // Sorts by different single fields add up: each leaves an index of its own, and the third sort
    // adds Tovin, so three indexes are there to be dropped.
    for (const QStringList &sortBy : {QStringList {u"FileSize"_s}, QStringList {u"FileType"_s},
             QStringList {u"FileType"_s, u"FileSize"_s}}) {
        fields = sortBy;
        sort.Execute();
    }
    QCOMPARE(indexFileLines(filesPath()),
        (QStringList {u"ByAuthorName\tAuthorName"_s, u"FileSize\tFileSize"_s,
            u"FileType\tFileType"_s, u"Tovin\tFileType;FileSize"_s}));

    // The main window's component, another instance over the same table, at close.
    TDBSortit atClose;
    atClose.setTable(&t);
    atClose.DropSortIndexes();
    QCOMPARE(indexFileLines(filesPath()), QStringList {u"ByAuthorName\tAuthorName"_s});
    // The table was ordered by Tovin, which is now deleted, so it falls back to primary-key order
    // with ALPHA.ZIP first.
    QCOMPARE(t.IndexName(), QString());
    QVERIFY(t.Exclusive()); // the program is closing: the table stays exclusive
    QVERIFY(!t.ControlsDisabled());
    QCOMPARE(order(t, u"FileName"_s).first(), u"ALPHA.ZIP"_s);
}

void TestDBSortit::dropWhileAnotherProgramHoldsTheTable()
{
    TTable &t = files();
    ScriptedSort sort;
    sort.setTable(&t);
    sort.script = [&](TDBSortform &d) {
        addField(d, u"FileSize"_s);
        QTest::mouseClick(d.Button3, Qt::LeftButton);
    };
    sort.Execute();
    const QStringList indexes = indexFileLines(filesPath());
    // ByAuthorName and the FileSize index just added, which is the one a drop would delete.
    QCOMPARE(indexes.size(), 2);

    QProcess holder;
    holder.start(QCoreApplication::applicationDirPath() + u"/qb_tablelockholder"_s,
        {filesPath(), u"shared"_s});
    QVERIFY(holder.waitForReadyRead(10000));
    sort.DropSortIndexes(); // nothing can be deleted; nothing is raised
    holder.kill();
    holder.waitForFinished(10000);
    QCOMPARE(indexFileLines(filesPath()), indexes);
    QVERIFY(t.Active());
    // A drop that fails leaves the table shared, whereas one that succeeds keeps it exclusive.
    QVERIFY(!t.Exclusive());
    QVERIFY(!t.ControlsDisabled());
}

void TestDBSortit::executeShowsModally()
{
    TTable &t = files();
    // The plain component and not ScriptedSort, so that Execute runs its own modal loop.
    TDBSortit sort;
    sort.setTable(&t);
    bool wasModal = false;
    // Queued before Execute, the call fires once the modal loop handles events. Button4Click then
    // ends that loop; without it Execute would not return.
    QTimer::singleShot(0, &sort, [&] {
        auto *dialog = qobject_cast<TDBSortform *>(QApplication::activeModalWidget());
        QVERIFY(dialog);
        wasModal = dialog == TDBSortit::currentDialog();
        dialog->Button4Click();
    });
    sort.Execute();
    QVERIFY(wasModal);
    QCOMPARE(TDBSortit::currentDialog(), nullptr);
    QVERIFY(!QApplication::activeModalWidget());

    // A failure that ends the modal loop still releases the dialog.
    ScriptedSort failing;
    failing.setTable(&t);
    // A QPointer turns null when its object is deleted, so it shows after the throw whether the
    // dialog was destroyed.
    QPointer<TDBSortform> seen;
    failing.script = [&](TDBSortform &d) {
        seen = &d;
        throw EDBEngineError(u"engine failure"_s);
    };
    // The exception must pass through Execute to the caller, with the dialog deleted and the
    // static pointer to it cleared on the way.
    QVERIFY_THROWS_EXCEPTION(EDBEngineError, failing.Execute());
    QVERIFY(!seen);
    QCOMPARE(TDBSortit::currentDialog(), nullptr);

    // Execute without a table is an error of the caller and throws instead of showing an empty
    // dialog.
    TDBSortit none;
    QVERIFY_THROWS_EXCEPTION(std::logic_error, none.Execute());
}

// The class with Q_OBJECT is defined in this .cpp, so its moc output is included below it.
QTEST_MAIN(TestDBSortit)
#include "tst_dbsortit.moc"
