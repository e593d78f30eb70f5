#include "tools/DBSortit.h"

#include "platform/tables/IndexFile.h"
#include "platform/widgets/GuardedConnect.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/ResourceLookup.h"
#include "platform/widgets/WindowLook.h"
#include "tools/FlatButton.h"

#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QScopeGuard>
#include <QShowEvent>
#include <QStyle>
#include <QToolButton>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// The state of the run, shared by every sort component.
int g_executeCount = 0;
QPointer<TTable> g_currentTable;
// The index names the table had at the first Execute; none before it.
std::optional<QStringList> g_initialIndexNames;
QPointer<TDBSortform> g_dialog;

const QString kSeveralFieldsIndex = u"Tovin"_s;

// Closes the table and opens it again with the given exclusive setting, with its
// views frozen meanwhile.
void reopen(TTable &table, bool exclusive)
{
    table.DisableControls();
    const auto thaw = qScopeGuard([&] { table.EnableControls(); });
    table.Close();
    table.setExclusive(exclusive);
    table.Open();
}

// Puts an open table back in the given order, or in primary-key order when that order
// is no longer there.
void restoreOrder(TTable &table, const QString &indexName, const QString &indexFields)
{
    try {
        if (!indexFields.isEmpty())
            table.setIndexFieldNames(indexFields);
        else
            table.setIndexName(indexName);
    } catch (const std::exception &) {
        try {
            table.setIndexName(QString());
        } catch (const std::exception &) { }
    }
}

// After a sort failed with the table open for exclusive use: opens it for shared use
// in the given order, or in primary-key order when that order is no longer there.
// Failures here are passed over; the sort's own error is the one reported.
void backToSharedUse(TTable &table, const QString &indexName, const QString &indexFields)
{
    table.DisableControls();
    const auto thaw = qScopeGuard([&] { table.EnableControls(); });
    try {
        table.Close();
        table.setExclusive(false);
        if (!indexFields.isEmpty())
            table.setIndexFieldNames(indexFields);
        else
            table.setIndexName(indexName);
        table.Open();
    } catch (const std::exception &) {
        try {
            table.setIndexName(QString());
            table.Open();
        } catch (const std::exception &) { }
    }
}

} // namespace

// ---------------------------------------------------------------- TDBSortit

TDBSortit::TDBSortit(QObject *parent)
    : QObject(parent)
{ }

TDBSortit::~TDBSortit() = default;

int TDBSortit::executeCount()
{
    return g_executeCount;
}

std::optional<QStringList> TDBSortit::initialIndexNames()
{
    return g_initialIndexNames;
}

TTable *TDBSortit::currentTable()
{
    return g_currentTable;
}

TDBSortform *TDBSortit::currentDialog()
{
    return g_dialog;
}

void TDBSortit::Execute()
{
    ++g_executeCount;
    g_currentTable = m_table;
    if (!m_table)
        throw std::logic_error("The sort has no table");
    // Taken once, at the first Execute that can read them; until then no index
    // counts as added by sorting.
    if (!g_initialIndexNames)
        g_initialIndexNames = m_table->GetIndexNames();

    TDBSortform dialog(qobject_cast<QWidget *>(parent()));
    g_dialog = &dialog;
    const auto forget = qScopeGuard([] { g_dialog = nullptr; });
    qb::runModal(&dialog);
}

void TDBSortit::forgetCatalogIndexes()
{
    g_initialIndexNames.reset();
}

void TDBSortit::DropSortIndexes()
{
    g_currentTable = m_table;
    TTable *table = m_table;
    if (!table || !g_initialIndexNames)
        return;
    const bool wasExclusive = table->Exclusive();
    table->setIndexName(QString());
    const QStringList names = table->GetIndexNames();
    if (!wasExclusive) {
        try {
            reopen(*table, true);
        } catch (const std::exception &) {
            // Another program has the table: open it as before and go on; the
            // deletes below then fail one by one and are passed over.
            table->DisableControls();
            const auto thaw = qScopeGuard([&] { table->EnableControls(); });
            try {
                table->Close();
                table->setExclusive(false);
                table->Open();
            } catch (const std::exception &) { }
        }
    }
    for (const QString &name : names) {
        if (g_initialIndexNames->contains(name, Qt::CaseInsensitive))
            continue;
        try {
            table->DeleteIndex(name);
        } catch (const std::exception &) { }
    }
}

// ---------------------------------------------------------------- TDBSortform

const QString &TDBSortform::busyMessage()
{
    static const QString text = u" You can not sort at this moment!\r\n"
                                u"The file is open by somebody else.\r\n"
                                u"         Try again later!"_s;
    return text;
}

TDBSortform::TDBSortform(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"DBSortform"_s);
    setWindowTitle(u"DBSortit"_s);
    setWindowFlags(qb::fixedDialogFlags());
    setModal(true);
    setFixedSize(256, 242);

    SortField = new QLineEdit(this);
    SortField->setObjectName(u"SortField"_s);
    SortField->setReadOnly(true);
    SortField->setGeometry(8, 24, 240, 21);
    QPalette palette = SortField->palette();
    palette.setColor(QPalette::Base, palette.color(QPalette::Button));
    palette.setColor(QPalette::Text, Qt::blue);
    SortField->setPalette(palette);
    Label1 = new QLabel(u"F&ield(s) to sort:"_s, this);
    Label1->setObjectName(u"Label1"_s);
    Label1->setGeometry(8, 8, 240, 13);
    Label1->setBuddy(SortField);

    FieldList = new QListWidget(this);
    FieldList->setObjectName(u"FieldList"_s);
    FieldList->setSelectionMode(QAbstractItemView::SingleSelection);
    FieldList->setToolTip(u"Doubleclick to add"_s);
    FieldList->setGeometry(8, 70, 150, 164);
    Label2 = new QLabel(u"&Fields:"_s, this);
    Label2->setObjectName(u"Label2"_s);
    Label2->setGeometry(8, 54, 150, 13);
    Label2->setBuddy(FieldList);

    Button1 = qb::makeFlatButton(this, u"Button1"_s, u"&Clear"_s,
        style()->standardIcon(QStyle::SP_DialogResetButton), {166, 70, 82, 25});
    Button2 = qb::makeFlatButton(this, u"Button2"_s, u"&Add"_s,
        style()->standardIcon(QStyle::SP_ArrowUp), {166, 102, 82, 25});
    Button3 = qb::makeFlatButton(
        this, u"Button3"_s, u"&Sort"_s, qb::loadResourceIcon(u"Sort"_s), {166, 134, 82, 25});
    Button3->setEnabled(false);
    Button4 = qb::makeFlatButton(this, u"Button4"_s, u"C&lose"_s,
        style()->standardIcon(QStyle::SP_DialogCloseButton), {166, 166, 82, 25});

    setTabOrder(SortField, FieldList);
    FieldList->setFocus();

    qb::connectGuarded(Button1, &QToolButton::clicked, this, &TDBSortform::Button1Click);
    qb::connectGuarded(Button2, &QToolButton::clicked, this, &TDBSortform::Button2Click);
    qb::connectGuarded(
        FieldList, &QListWidget::itemDoubleClicked, this, &TDBSortform::Button2Click);
    qb::connectGuarded(Button3, &QToolButton::clicked, this, &TDBSortform::Button3Click);
    qb::connectGuarded(Button4, &QToolButton::clicked, this, &TDBSortform::Button4Click);
    qb::connectGuarded(SortField, &QLineEdit::textChanged, this, &TDBSortform::SortFieldChange);
}

TDBSortform::~TDBSortform() = default;

void TDBSortform::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    if (!m_centred) {
        m_centred = true;
        qb::centerOnScreen(this);
    }
    qb::runGuarded(this, [this] { FormShow(); });
}

void TDBSortform::FormShow()
{
    FieldList->clear();
    TTable *table = TDBSortit::currentTable();
    if (!table)
        return;
    for (const TField *f : table->Fields()) {
        const TFieldType type = f->DataType();
        if (type != ftBlob && type != ftMemo && type != ftGraphic)
            FieldList->addItem(f->FieldName());
    }
    // The first field stands selected, so that Add works at once from the keyboard.
    if (FieldList->count() > 0)
        FieldList->setCurrentRow(0);
}

void TDBSortform::Button1Click()
{
    SortField->clear();
}

void TDBSortform::Button2Click()
{
    const QList<QListWidgetItem *> selected = FieldList->selectedItems();
    if (selected.isEmpty())
        throw std::runtime_error("Choose the field to add in the list of fields first.");
    const QString name = selected.first()->text();
    // The sort becomes an index over the fields, and the engine's index file cannot
    // hold a name with a control character or a ";" (a table from outside may have
    // such a field): say so now rather than fail at the sort.
    if (const auto problem = qb::IndexFile::nameProblem(name, u"field name"_s)) {
        qb::messageBoxes().showMessage(
            this, *problem + u".\nThe table cannot be sorted by this field."_s);
        return;
    }
    const QString text = SortField->text();
    // Whole names are compared, so that D10 can follow D10a.
    if (text.isEmpty())
        SortField->setText(name);
    else if (!text.split(u';').contains(name, Qt::CaseSensitive))
        SortField->setText(text + u';' + name);
}

void TDBSortform::SortFieldChange()
{
    Button3->setEnabled(!SortField->text().isEmpty());
}

void TDBSortform::Button3Click()
{
    TTable *table = TDBSortit::currentTable();
    if (!table)
        throw std::logic_error("The sort dialog has no table");
    const QString sortText = SortField->text();

    const bool wasExclusive = table->Exclusive();
    const QString formerIndexName = table->IndexName();
    const QString formerIndexFields = table->IndexFieldNames();
    if (!wasExclusive) {
        // The sort switches to primary-key order next; opening in that order spares
        // building the old one (seconds on a large catalog) only to drop it.
        bool busy = false;
        {
            table->DisableControls();
            const auto thaw = qScopeGuard([&] { table->EnableControls(); });
            try {
                table->Close();
                table->setIndexName(QString());
                table->setExclusive(true);
                table->Open();
            } catch (const EDBEngineError &) {
                // Another program has the table open: back to shared use, with the
                // order unchanged.
                busy = true;
                table->setExclusive(false);
                if (!formerIndexFields.isEmpty())
                    table->setIndexFieldNames(formerIndexFields);
                else
                    table->setIndexName(formerIndexName);
                table->Open();
            }
        }
        if (busy) {
            qb::messageBoxes().information(this, u"Information"_s, busyMessage());
            return;
        }
    }

    // From here on the table may be open for exclusive use for this sort: whatever
    // fails, it goes back to shared use in its former order (or in primary-key order
    // when that order went with the failure) before the error is reported, so that
    // "More info" and other programs can open the catalog again.
    try {
        table->setIndexName(QString());
        try {
            table->DeleteIndex(kSeveralFieldsIndex);
        } catch (const std::exception &) {
            // Most often there is no such index yet.
        }
        // Over several fields the index is "Tovin"; over one the engine names it after
        // the field.
        const QString indexName = sortText.contains(u';') ? kSeveralFieldsIndex : sortText;
        table->AddIndex(indexName == kSeveralFieldsIndex ? indexName : QString(), sortText);

        if (wasExclusive) {
            table->setIndexName(indexName);
        } else {
            // Back to shared use, the new index selected as the table opens, so that its
            // order is built once rather than for the exclusive and again for the shared
            // table (on a large catalog that takes seconds). Should the order fail, the
            // table opens in its former order below and the failure is reported.
            table->DisableControls();
            const auto thaw = qScopeGuard([&] { table->EnableControls(); });
            table->Close();
            table->setExclusive(false);
            table->setIndexName(indexName);
            table->Open();
        }
    } catch (const std::exception &) {
        if (!wasExclusive)
            backToSharedUse(*table, formerIndexName, formerIndexFields);
        else
            restoreOrder(*table, formerIndexName, formerIndexFields);
        throw;
    }
    accept();
}

void TDBSortform::Button4Click()
{
    close();
}
