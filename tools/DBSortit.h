#pragma once

#include "platform/tables/TTable.h"

#include <QDialog>
#include <QObject>
#include <QPointer>
#include <QStringList>

#include <optional>

class QLabel;
class QLineEdit;
class QListWidget;
class QToolButton;
class TDBSortform;

// The sort component: orders its table by a list of fields chosen in the modal dialog
// that Execute shows. Sorting adds an index to the table on disk ("Tovin" over several
// fields, one named after the field over one) and switches the table to it;
// DropSortIndexes deletes the indexes that sorting added in this run. The component
// does not own the table.
//
// The state of the run (how often Execute ran, the table of the dialog, the index names
// the table had at the first Execute) is shared by all instances. GUI thread only.
class TDBSortit : public QObject
{
    Q_OBJECT

public:
    // The dialog is owned by `parent` when it is a widget (the main window).
    explicit TDBSortit(QObject *parent = nullptr);
    ~TDBSortit() override;

    TTable *Table() const { return m_table; }
    void setTable(TTable *table) { m_table = table; }

    // Makes Table the current table, notes its index names at the first call of the
    // run, and shows the dialog modally (through qb::runModal, which a test replaces
    // to drive the dialog); the dialog is destroyed when it closes, also when an error
    // ends the modal loop.
    void Execute();
    // Deletes every index of Table that it did not have at the first Execute of the
    // run, leaving Table open for exclusive use. Does nothing when Execute never ran.
    // Failures to delete one index are ignored; others are raised (the main window
    // ignores them, as the program is closing).
    void DropSortIndexes();
    // The table's files were replaced by a new catalog (an update): the indexes noted
    // at the first Execute and the ones sorting added went with the old files, so the
    // run starts afresh, as if Execute had never run; DropSortIndexes then leaves the
    // new catalog's indexes alone.
    static void forgetCatalogIndexes();

    // The state of the run.
    static int executeCount();
    static std::optional<QStringList> initialIndexNames();
    // The table the dialog works on.
    static TTable *currentTable();
    // The dialog on screen, or null.
    static TDBSortform *currentDialog();

private:
    QPointer<TTable> m_table;
};

// The sort dialog over TDBSortit's current table. GUI thread only.
class TDBSortform : public QDialog
{
    Q_OBJECT

public:
    explicit TDBSortform(QWidget *parent = nullptr);
    ~TDBSortform() override;

    // The message shown when the table cannot be opened for exclusive use.
    static const QString &busyMessage();

    // --- Handlers (connected through qb::runGuarded; a test may call them)
    void FormShow();
    // Clear: empties the sort text.
    void Button1Click();
    // Add (also a double-click in the list): adds the selected field to the sort text
    // unless the text already names it. A field whose name an index cannot hold is
    // refused with a message. Raises when no field is selected.
    void Button2Click();
    // Sort: orders the table by the sort text and closes the dialog; when another
    // program holds the table open, says so and stays open.
    void Button3Click();
    // Close without sorting.
    void Button4Click();
    // Sort is enabled exactly when the sort text is not empty.
    void SortFieldChange();

    QLabel *Label1;
    QLineEdit *SortField;
    QLabel *Label2;
    QListWidget *FieldList;
    QToolButton *Button1;
    QToolButton *Button2;
    QToolButton *Button3;
    QToolButton *Button4;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_centred = false;
};
