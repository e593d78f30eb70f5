#include "FormFind.h"

#include "DM1.h"
#include "FieldText.h"
#include "FindText.h"
#include "FlatButton.h"
#include "Gauge.h"
#include "MessageBoxes.h"
#include "ResourceLookup.h"
#include "WindowLook.h"

#include <QCheckBox>
#include <QComboBox>
#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFrame>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QScreen>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <algorithm>
#include <memory>
#include <optional>
#include <system_error>
#include <thread>
#include <vector>

using namespace Qt::StringLiterals;

TFormFind *FormFind = nullptr;

namespace {

// Only the file name column of a hit may be edited in place.
class FirstColumnEditing final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;
    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &option,
        const QModelIndex &index) const override
    {
        if (index.column() != qb::FindFilename)
            return nullptr;
        return QStyledItemDelegate::createEditor(parent, option, index);
    }
};

QLabel *rightAlignedLabel(QWidget *parent, const QString &name, const QString &text, QRect place)
{
    auto *label = new QLabel(text, parent);
    label->setObjectName(name);
    label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
    // Where the font in use is wider than the one the layout was drawn for, the
    // label keeps its right edge and grows to the left, so that no letter is cut.
    const int needed = label->sizeHint().width();
    if (needed > place.width())
        place.setLeft(place.right() + 1 - needed);
    label->setGeometry(place);
    return label;
}

// The right edge of the hit counter, which grows to the left as its number grows.
constexpr int kFoundRight = 173 + 45;

// While a search runs, the result list, the counter and the gauge change with almost
// every record. Repainting them each time would cost far more than the scan itself,
// so during a search they are repainted at most this often (25 times a second).
constexpr qint64 kRepaintIntervalMs = 40;
// A search lets pending events through at least this often (a poll of the event
// queue at every record would cost more than the record itself).
constexpr qint64 kEventsIntervalMs = 2;
// With fewer rows left than this, the search looks at them itself.
constexpr int kLookAheadFrom = 256;

// Whether a record's text holds the needle, with the find dialog's rules: the texts of
// `fields` joined, lowered unless the case must match.
bool recordHolds(const TTable &table, int row, const QList<int> &fields, bool matchCase,
    const qb::NeedleFinder &finder, qb::FieldTextWriter &texts, QString &recordText)
{
    recordText.resize(0); // keeps its capacity for the next record
    for (const int f : fields)
        table.appendRowText(row, f, recordText, texts);
    if (!matchCase)
        qb::lowerAsciiFrom(recordText, 0);
    return finder.foundIn(recordText);
}

// The search works out on several threads at once which of the next rows hold the
// needle; the scan then walks them one by one as before. A stretch holds for the
// inputs and the view it was made with: any change, and the scan makes a new one
// from the record it is at. While a stretch is made, the scan waits for it (a few
// milliseconds), so nothing changes the table meanwhile.
class LookAhead
{
public:
    static constexpr int Rows = 8192;

    // The answer for `row`, when a stretch made with these inputs holds it.
    std::optional<bool> holds(const TTable &table, int row, const QString &needle, bool matchCase,
        const QList<int> &fields) const
    {
        if (row < m_first || row >= m_first + int(m_hits.size())
            || table.viewGeneration() != m_generation || matchCase != m_matchCase
            || needle != m_needle || fields != m_fields)
            return std::nullopt;
        return m_hits[size_t(row - m_first)] != 0;
    }

    void make(const TTable &table, int first, const QString &needle, bool matchCase,
        const QList<int> &fields, const QLocale &locale)
    {
        m_first = first;
        m_generation = table.viewGeneration();
        m_needle = needle;
        m_matchCase = matchCase;
        m_fields = fields;
        const int count = std::max(0, std::min(Rows, table.rowCount() - first));
        m_hits.assign(size_t(count), 0);
        const int threads = std::clamp(int(std::thread::hardware_concurrency()), 1, 8);
        // Each thread keeps its writer, and with it the date texts it made, from
        // stretch to stretch: formatting a date costs more than the rest of a record.
        while (int(m_writers.size()) < threads)
            m_writers.push_back(std::make_unique<qb::FieldTextWriter>(locale));
        const int share = (count + threads - 1) / threads;
        auto work = [&](int begin, int end) {
            qb::NeedleFinder finder;
            finder.setNeedle(needle);
            qb::FieldTextWriter &texts = *m_writers[size_t(begin / std::max(1, share))];
            QString recordText;
            for (int r = begin; r < end; ++r) {
                m_hits[size_t(r)]
                    = recordHolds(table, first + r, fields, matchCase, finder, texts, recordText);
            }
        };
        std::vector<std::thread> helpers;
        int unstarted = share;
        try {
            for (; unstarted < count; unstarted += share)
                helpers.emplace_back(work, unstarted, std::min(count, unstarted + share));
        } catch (const std::system_error &) {
            // No more threads to be had: this one does the rest.
        }
        work(0, std::min(count, share));
        if (unstarted < count)
            work(unstarted, count);
        for (std::thread &t : helpers)
            t.join();
    }

private:
    int m_first = 0;
    quint64 m_generation = 0;
    QString m_needle;
    bool m_matchCase = false;
    QList<int> m_fields;
    std::vector<char> m_hits;
    std::vector<std::unique_ptr<qb::FieldTextWriter>> m_writers;
};

} // namespace

TFormFind::TFormFind(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"FormFind"_s);
    setWindowTitle(u"Find"_s);
    setWindowFlags(qb::fixedDialogFlags() | Qt::WindowStaysOnTopHint);
    setModal(false);
    setFont(qb::msSansSerif());
    setFixedSize(335, 226);

    Bevel1 = new QFrame(this);
    Bevel1->setObjectName(u"Bevel1"_s);
    Bevel1->setFrameShape(QFrame::Panel);
    Bevel1->setFrameShadow(QFrame::Sunken);
    Bevel1->setGeometry(6, 6, 323, 91);

    Findwhat = new QLineEdit(this);
    Findwhat->setObjectName(u"Findwhat"_s);
    Findwhat->setGeometry(72, 14, 147, 21);
    Findwhat->installEventFilter(this);
    Label1 = rightAlignedLabel(this, u"Label1"_s, u"Find &what"_s, {20, 18, 46, 13});
    Label1->setBuddy(Findwhat);

    CBwhere = new QComboBox(this);
    CBwhere->setObjectName(u"CBwhere"_s);
    CBwhere->setEditable(true);
    CBwhere->setInsertPolicy(QComboBox::NoInsert);
    // A typed field name stays as typed: no completion to a listed name.
    CBwhere->setCompleter(nullptr);
    CBwhere->setGeometry(72, 44, 147, 21);
    CBwhere->setEditText(AllColumns);
    Label2 = rightAlignedLabel(this, u"Label2"_s, u"Find w&here"_s, {14, 48, 52, 13});
    Label2->setBuddy(CBwhere);

    CBmatchcase = new QCheckBox(this);
    CBmatchcase->setObjectName(u"CBmatchcase"_s);
    CBmatchcase->setGeometry(72, 72, 12, 17);
    Label4 = rightAlignedLabel(this, u"Label4"_s, u"&Match case"_s, {10, 74, 56, 13});
    Label4->setBuddy(CBmatchcase);

    Label3 = rightAlignedLabel(this, u"Label3"_s, QString(), {173, 74, 45, 13});
    setFoundText(u"Found : 0"_s);

    OKBtn = qb::makeFlatButton(
        this, u"OKBtn"_s, u"&Find"_s, qb::loadResourceIcon(u"Find"_s), {246, 12, 75, 23});
    CancelBtn = qb::makeFlatButton(this, u"CancelBtn"_s, u"&Cancel"_s,
        style()->standardIcon(QStyle::SP_DialogCancelButton), {246, 41, 75, 23});
    CancelBtn->setEnabled(false);
    Button1 = qb::makeFlatButton(this, u"Button1"_s, u"&Close"_s,
        style()->standardIcon(QStyle::SP_DialogCloseButton), {246, 69, 75, 23});

    ListView1 = new QTreeWidget(this);
    ListView1->setObjectName(u"ListView1"_s);
    ListView1->setGeometry(0, 102, 335, 112);
    ListView1->setColumnCount(4);
    ListView1->setHeaderLabels({u"Filename"_s, u"Date"_s, u"Size"_s, u"Author"_s});
    ListView1->setRootIsDecorated(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setEditTriggers(
        QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    ListView1->setItemDelegate(new FirstColumnEditing(ListView1));
    ListView1->setSortingEnabled(false);
    QHeaderView *header = ListView1->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    const int widths[] = {100, 55, 55, 100};
    for (int i = 0; i < 4; ++i)
        header->resizeSection(i, widths[i]);

    Panel1 = new QFrame(this);
    Panel1->setObjectName(u"Panel1"_s);
    Panel1->setFrameShape(QFrame::Panel);
    Panel1->setFrameShadow(QFrame::Sunken);
    Panel1->setGeometry(0, 214, 335, 12);
    auto *panelLayout = new QHBoxLayout(Panel1);
    panelLayout->setContentsMargins(1, 1, 1, 1);
    Gauge1 = new qb::TGauge(Panel1);
    Gauge1->setObjectName(u"Gauge1"_s);
    Gauge1->setForeColor(Qt::blue);
    Gauge1->setShowText(false);
    Gauge1->setBorder(false);
    Gauge1->setMinValue(0);
    Gauge1->setProgress(0);
    panelLayout->addWidget(Gauge1);

    setTabOrder(Findwhat, CBwhere);
    setTabOrder(CBwhere, CBmatchcase);
    setTabOrder(CBmatchcase, ListView1);
    Findwhat->setFocus();
    if (parent) {
        m_ownerWindow = parent->window();
        m_ownerWindow->installEventFilter(this);
    }

    connect(OKBtn, &QToolButton::clicked, this,
        [this] { qb::runGuarded(this, [this] { OKBtnClick(); }); });
    connect(CancelBtn, &QToolButton::clicked, this,
        [this] { qb::runGuarded(this, [this] { CancelBtnClick(); }); });
    connect(Button1, &QToolButton::clicked, this,
        [this] { qb::runGuarded(this, [this] { Button1Click(); }); });
    connect(ListView1, &QTreeWidget::itemClicked, this,
        [this] { qb::runGuarded(this, [this] { ListView1Click(); }); });
    connect(header, &QHeaderView::sectionClicked, this, [this](int column) {
        qb::runGuarded(this, [this, column] { ListView1ColumnClick(column); });
    });
}

TFormFind::~TFormFind()
{
    qDeleteAll(m_pendingRows);
    if (FormFind == this)
        FormFind = nullptr;
}

void TFormFind::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (event->spontaneous())
        return;
    if (!m_centred) {
        m_centred = true;
        if (QScreen *s = screen()) {
            QRect frame = frameGeometry();
            frame.moveCenter(s->availableGeometry().center());
            move(frame.topLeft());
        }
    }
    qb::runGuarded(this, [this] { FormShow(); });
}

bool TFormFind::eventFilter(QObject *watched, QEvent *event)
{
    // The program is closing: a search still running stops, as with Cancel.
    if (watched == m_ownerWindow && event->type() == QEvent::Close)
        m_cancel = true;
    if (watched == Findwhat && event->type() == QEvent::KeyPress) {
        const int key = static_cast<QKeyEvent *>(event)->key();
        qb::runGuarded(this, [this, key] { FindwhatKeyDown(key); });
        if (key == Qt::Key_Return || key == Qt::Key_Enter)
            return true;
    }
    return QDialog::eventFilter(watched, event);
}

void TFormFind::setFoundText(const QString &text)
{
    const bool resize = text.size() != Label3->text().size();
    Label3->setText(text);
    // Sized to its text and anchored at its right edge, so that a long count grows
    // to the left instead of being cut off. Measured only when the count gains a
    // digit: the digits of a font take the same width.
    if (!resize)
        return;
    const int width = std::max(45, Label3->fontMetrics().horizontalAdvance(text) + 2);
    Label3->setGeometry(kFoundRight - width, 74, width, 13);
}

bool TFormFind::nextSortAscending(int column) const
{
    return column >= 0 && column < int(m_sortAscending.size()) && m_sortAscending[size_t(column)];
}

void TFormFind::FormShow()
{
    const QString text = CBwhere->currentText();
    CBwhere->clear();
    CBwhere->addItem(AllColumns);
    if (DM1 && DM1->Table1) {
        for (const TField *f : DM1->Table1->Fields()) {
            if (f->DataType() != ftGraphic)
                CBwhere->addItem(f->FieldName());
        }
    }
    const int index = CBwhere->findText(text, Qt::MatchFixedString | Qt::MatchCaseSensitive);
    CBwhere->setCurrentIndex(index);
    if (index < 0)
        CBwhere->setEditText(text);
}

void TFormFind::FindwhatKeyDown(int key)
{
    if (key == Qt::Key_Return || key == Qt::Key_Enter)
        OKBtnClick();
}

void TFormFind::CancelBtnClick()
{
    m_cancel = true;
    QCoreApplication::processEvents();
}

void TFormFind::Button1Click()
{
    close();
}

void TFormFind::OKBtnClick()
{
    // A search already running goes on alone; Enter in the search box reaches here.
    if (m_searching)
        return;
    if (Findwhat->text().isEmpty())
        return;
    TTable *table = DM1 ? DM1->Table1 : nullptr;
    if (!table)
        return;

    TBookmark mark = table->GetBookmark();
    m_cancel = false;
    m_hits = 0;
    setFoundText(u"Found : 0"_s);
    m_searching = true;

    bool frozen = false;
    QString failure;
    try {
        table->DisableControls();
        frozen = true;
        table->First();
        OKBtn->setEnabled(false);
        CancelBtn->setEnabled(true);
        ListView1->clear();
        qDeleteAll(m_pendingRows);
        m_pendingRows.clear();
        Gauge1->setMaxValue(table->RecordCount() - 1);
        search(*table);
    } catch (const std::exception &e) {
        failure = qb::errorText(e);
    }
    const QString back = endSearch(table, mark, frozen);
    if (failure.isEmpty())
        failure = back;
    if (!failure.isEmpty())
        qb::messageBoxes().showError(this, failure);
}

void TFormFind::addPendingRows()
{
    if (m_pendingRows.isEmpty())
        return;
    ListView1->addTopLevelItems(m_pendingRows);
    m_pendingRows.clear();
}

void TFormFind::setLiveViewsPainted(bool painted)
{
    for (QWidget *w : std::initializer_list<QWidget *> {ListView1, Label3, Gauge1})
        w->setUpdatesEnabled(painted);
}

void TFormFind::search(TTable &table)
{
    QString needle;
    qb::NeedleFinder finder;
    QString recordText;
    LookAhead ahead;
    // The texts follow the locale the search started with.
    qb::FieldTextWriter texts;
    // The fields whose texts are searched, made again when the "where" text or the
    // table's view changes (a table opened again may have other fields).
    QString fieldsFor;
    quint64 fieldsOfView = 0;
    QList<int> fields;
    // One clock for both intervals: it is read once per record.
    QElapsedTimer clock;
    clock.start();
    qint64 lastRepaint = 0;
    qint64 lastEvents = 0;
    bool firstRecord = true;
    setLiveViewsPainted(false);
    while (!table.Eof()) {
        // Pending events (Cancel, typing, closing) are let through at the first record
        // and then at least every few milliseconds; the live views take part in the
        // repaint only now and then.
        const qint64 now = clock.elapsed();
        const bool repaint = now - lastRepaint >= kRepaintIntervalMs;
        if (repaint) {
            addPendingRows();
            setLiveViewsPainted(true);
            lastRepaint = now;
        }
        if (firstRecord || repaint || now - lastEvents >= kEventsIntervalMs) {
            QCoreApplication::processEvents();
            lastEvents = now;
            firstRecord = false;
        }
        if (repaint)
            setLiveViewsPainted(false);
        if (m_cancel)
            return;

        // The inputs are read again for every record, so that a change made while
        // the search runs applies from the next record on.
        const bool matchCase = CBmatchcase->isChecked();
        if (matchCase)
            needle = Findwhat->text();
        else
            qb::lowerAsciiInto(Findwhat->text(), needle);

        const QString where = CBwhere->currentText();
        if (fields.isEmpty() || where != fieldsFor || table.viewGeneration() != fieldsOfView) {
            fields.clear();
            if (where == AllColumns) {
                for (const TField *f : table.Fields()) {
                    if (f->DataType() != ftGraphic)
                        fields.append(f->Index());
                }
            } else {
                fields.append(table.FieldByName(where)->Index());
            }
            fieldsFor = where;
            fieldsOfView = table.viewGeneration();
        }
        if (needle != finder.needle())
            finder.setNeedle(needle);
        const int row = table.currentRow();
        std::optional<bool> found = ahead.holds(table, row, needle, matchCase, fields);
        if (!found && row >= 0 && table.rowCount() - row >= kLookAheadFrom) {
            ahead.make(table, row, needle, matchCase, fields, texts.locale());
            found = ahead.holds(table, row, needle, matchCase, fields);
        }
        if (!found)
            found = recordHolds(table, row, fields, matchCase, finder, texts, recordText);
        if (*found) {
            auto *item = new QTreeWidgetItem(QStringList {
                table.FieldByName(u"FileName"_s)->AsString(),
                table.FieldByName(u"UploadDate"_s)->AsString(),
                table.FieldByName(u"FileSize"_s)->AsString(),
                table.FieldByName(u"AuthorName"_s)->AsString(),
            });
            item->setFlags(Qt::ItemIsSelectable | Qt::ItemIsEnabled | Qt::ItemIsEditable);
            m_pendingRows.append(item);
            ++m_hits;
            setFoundText(u"Found : "_s + QString::number(m_hits));
        }

        table.Next();
        Gauge1->AddProgress(1);
    }
}

QString TFormFind::endSearch(TTable *table, TBookmark &mark, bool frozen)
{
    QString failure;
    try {
        table->GotoBookmark(mark);
    } catch (const std::exception &e) {
        failure = qb::errorText(e);
    }
    table->FreeBookmark(mark);
    addPendingRows();
    setLiveViewsPainted(true);
    OKBtn->setEnabled(true);
    CancelBtn->setEnabled(false);
    if (frozen)
        table->EnableControls();
    Gauge1->setProgress(0);
    m_searching = false;
    return failure;
}

void TFormFind::ListView1Click()
{
    if (m_searching)
        return;
    try {
        const QList<QTreeWidgetItem *> selected = ListView1->selectedItems();
        if (selected.isEmpty() || !DM1 || !DM1->Table1)
            return;
        DM1->Table1->Locate(
            u"FileName"_s, selected.first()->text(qb::FindFilename), loCaseInsensitive);
    } catch (...) {
        // A hit whose file is gone or filtered away: nothing to show.
    }
}

void TFormFind::ListView1ColumnClick(int column)
{
    if (column < 0 || column >= int(m_sortAscending.size()))
        return;
    const bool ascending = m_sortAscending[size_t(column)];
    addPendingRows();

    QTreeWidgetItem *current = ListView1->currentItem();
    const QList<QTreeWidgetItem *> selected = ListView1->selectedItems();
    QList<QTreeWidgetItem *> items = ListView1->invisibleRootItem()->takeChildren();
    QStringList texts;
    texts.reserve(items.size());
    for (const QTreeWidgetItem *item : std::as_const(items))
        texts.append(item->text(column));
    QList<QTreeWidgetItem *> sorted;
    sorted.reserve(items.size());
    for (qsizetype i : qb::findSortOrder(texts, column, ascending))
        sorted.append(items[i]);
    ListView1->addTopLevelItems(sorted);
    if (current)
        ListView1->setCurrentItem(current, 0, QItemSelectionModel::NoUpdate);
    for (QTreeWidgetItem *item : selected)
        item->setSelected(true);

    m_sortAscending[size_t(column)] = !ascending;
}
