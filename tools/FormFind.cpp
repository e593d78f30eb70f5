#include "tools/FormFind.h"

#include "catalog/DM1.h"
#include "platform/tables/FieldText.h"
#include "platform/widgets/Gauge.h"
#include "platform/widgets/GuardedConnect.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/ResourceLookup.h"
#include "platform/widgets/WindowLook.h"
#include "tools/FindResults.h"
#include "tools/FindText.h"
#include "tools/FlatButton.h"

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
#include <QStyle>
#include <QStyledItemDelegate>
#include <QTreeView>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <system_error>
#include <thread>
#include <utility>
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

// The result list: besides what a tree view does, it tells when a key moved its
// current row (an arrow key, Page Down, Home ...), so that the grid can follow.
class ResultView final : public QTreeView
{
public:
    using QTreeView::QTreeView;
    std::function<void()> keyMoved;

protected:
    void keyPressEvent(QKeyEvent *event) override
    {
        const int before = currentIndex().row();
        QTreeView::keyPressEvent(event);
        if (keyMoved && currentIndex().isValid() && currentIndex().row() != before)
            keyMoved();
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
// The layout's widths of the result columns, the least each keeps.
constexpr std::array<int, 4> kColumnWidths {100, 55, 55, 100};
// A list is laid out again by its view at each batch of new hits: a batch joins it
// only when it adds half to it, or a second after the last one, so that the layouts
// cost a constant share of each hit however many there are.
constexpr qsizetype kBatchShare = 2;
constexpr qint64 kBatchIntervalMs = 1000;

// Whether a record's text holds the needle, with the find dialog's rules: the texts of
// `fields` joined, lowered unless the case must match.
bool recordHolds(const TTable &table, int row, const QList<int> &fields, bool matchCase,
    const qb::NeedleFinder &finder, qb::FieldTextWriter &texts, QString &recordText)
{
    recordText.resize(0); // keeps its capacity for the next record
    table.appendRowTexts(row, std::span<const int>(fields.constData(), size_t(fields.size())),
        recordText, {}, texts);
    if (!matchCase)
        qb::lowerAsciiFrom(recordText, 0);
    return finder.foundIn(recordText);
}

// The fields of a hit's four texts, in the order of the result columns.
const std::array<QString, 4> &resultFields()
{
    static const std::array<QString, 4> names {
        u"FileName"_s, u"UploadDate"_s, u"FileSize"_s, u"AuthorName"_s};
    return names;
}

// Where the hits of a search over `table` take their texts from; none when the table
// lacks a result field (the first hit then fails with the engine's message) or its
// opened file cannot be shared.
std::shared_ptr<const qb::FindHitSource> hitSource(const TTable &table, const QLocale &locale)
{
    std::array<int, 4> fields {};
    for (size_t c = 0; c < fields.size(); ++c) {
        const TField *f = table.FindField(resultFields()[c]);
        if (!f)
            return nullptr;
        fields[c] = f->Index();
    }
    return qb::FindHitSource::of(table, fields, locale);
}

} // namespace

// The width of a text in one font, from the advances of its characters, which are
// measured once each: a guess that lets the list fit its columns without laying out
// the text of every hit. It is exact but for kerning, which only narrows a text.
class TFormFind::TextWidths
{
public:
    // Measures in the list's present font; a change of font starts afresh.
    void useFontOf(const QWidget &list)
    {
        if (list.font() == m_font)
            return;
        m_font = list.font();
        m_metrics = QFontMetrics(m_font);
        m_latin.fill(-1);
        m_others.clear();
    }

    int width(QStringView text)
    {
        const QFontMetrics &metrics = m_metrics;
        int w = 0;
        for (const QChar c : text) {
            const char16_t u = c.unicode();
            if (u < m_latin.size()) {
                int &a = m_latin[u];
                if (a < 0)
                    a = metrics.horizontalAdvance(c);
                w += a;
            } else {
                auto it = m_others.find(u);
                if (it == m_others.end())
                    it = m_others.insert(u, metrics.horizontalAdvance(c));
                w += *it;
            }
        }
        return w;
    }

private:
    QFont m_font;
    QFontMetrics m_metrics {QFont()};
    std::array<int, 0x250> m_latin = [] {
        std::array<int, 0x250> a {};
        a.fill(-1);
        return a;
    }();
    QHash<char16_t, int> m_others;
};

// The search works out on several threads at once which of the next rows hold the
// needle, and the texts of their hits; the scan then walks them one by one as before.
// A stretch holds for the inputs and the view it was made with: any change, and the
// scan makes a new one from the record it is at. While a stretch is made, the scan
// waits for it (a few milliseconds), so nothing changes the table meanwhile.
//
// The threads live as long as the dialog and take the stretch's rows in small
// chunks, the scan's own thread with them: on a busy machine a thread that is not
// running holds up no more than its chunk.
class TFormFind::LookAhead
{
public:
    static constexpr int Rows = 8192;
    static constexpr int ChunkRows = 256;
    static constexpr int Chunks = Rows / ChunkRows;

    LookAhead()
    {
        const int helpers = std::clamp(int(std::thread::hardware_concurrency()), 1, 8) - 1;
        try {
            for (int i = 0; i < helpers; ++i)
                m_threads.emplace_back([this, i] { serve(i + 1); });
        } catch (const std::system_error &) {
            // No more threads to be had: those started and this one do the work.
        }
        m_writers.resize(m_threads.size() + 1);
    }

    ~LookAhead()
    {
        {
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_wake.notify_all();
        for (std::thread &t : m_threads)
            t.join();
    }

    LookAhead(const LookAhead &) = delete;
    LookAhead &operator=(const LookAhead &) = delete;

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

    // The four result texts of a hit that holds() answered for, when the stretch made
    // them.
    bool hitTexts(int row, std::array<QStringView, 4> &texts) const
    {
        if (!m_withTexts || row < m_first || row >= m_first + int(m_hits.size()))
            return false;
        const size_t r = size_t(row - m_first);
        if (!m_hits[r])
            return false;
        const HitText &h = m_texts[r];
        const QStringView all(m_buffers[r / ChunkRows]);
        qsizetype at = h.at;
        for (size_t c = 0; c < texts.size(); ++c) {
            texts[c] = all.sliced(at, h.lengths[c]);
            at += h.lengths[c];
        }
        return true;
    }

    // Works out the stretch from `first` on; with `hitFields`, the threads also write
    // the four result texts of every hit, while its record is at hand.
    void make(const TTable &table, int first, const QString &needle, bool matchCase,
        const QList<int> &fields, const QLocale &locale, const std::array<int, 4> *hitFields)
    {
        // The stretch is set up under the lock, so that a helper that wakes late for
        // the last stretch sees this one whole or not at all.
        std::unique_lock lock(m_mutex);
        m_first = first;
        m_generation = table.viewGeneration();
        m_needle = needle;
        m_matchCase = matchCase;
        m_fields = fields;
        m_withTexts = hitFields != nullptr;
        if (hitFields)
            m_hitFields = *hitFields;
        const int count = std::max(0, std::min(Rows, table.rowCount() - first));
        m_hits.assign(size_t(count), 0);
        m_texts.resize(size_t(count));
        // Each thread keeps its writer, and with it the date texts it made, from
        // stretch to stretch and search to search: formatting a date costs more than
        // the rest of a record.
        for (auto &w : m_writers) {
            if (!w || !(w->locale() == locale))
                w = std::make_unique<qb::FieldTextWriter>(locale);
        }
        m_table = &table;
        m_count = count;
        m_chunks = (count + ChunkRows - 1) / ChunkRows;
        m_nextChunk.store(0);
        ++m_job;
        lock.unlock();
        m_wake.notify_all();
        work(0);
        // Every chunk is taken: wait for those still being worked out by others.
        lock.lock();
        m_done.wait(lock, [this] { return m_busy == 0; });
        m_table = nullptr;
    }

private:
    struct HitText
    {
        quint32 at = 0;
        std::array<quint16, 4> lengths {};
    };

    // A helper thread: waits for each new stretch and works on it.
    void serve(int index)
    {
        quint64 seen = 0;
        for (;;) {
            {
                std::unique_lock lock(m_mutex);
                m_wake.wait(lock, [&] { return m_stop || m_job != seen; });
                if (m_stop)
                    return;
                seen = m_job;
                // A thread that wakes after every chunk was taken stays out of it.
                if (m_nextChunk.load() >= m_chunks)
                    continue;
                ++m_busy;
            }
            work(index);
            {
                std::lock_guard lock(m_mutex);
                --m_busy;
            }
            m_done.notify_all();
        }
    }

    // Takes chunks of the stretch until none is left. Called on the scan's thread and
    // on the helpers, with the thread's own writer.
    void work(int thread)
    {
        const TTable &table = *m_table;
        qb::NeedleFinder finder;
        finder.setNeedle(m_needle);
        qb::FieldTextWriter &texts = *m_writers[size_t(thread)];
        QString recordText;
        for (int chunk = m_nextChunk.fetch_add(1); chunk < m_chunks;
             chunk = m_nextChunk.fetch_add(1)) {
            QString &buffer = m_buffers[size_t(chunk)];
            buffer.resize(0);
            const int end = std::min(m_count, (chunk + 1) * ChunkRows);
            for (int r = chunk * ChunkRows; r < end; ++r) {
                const int row = m_first + r;
                const bool hit
                    = recordHolds(table, row, m_fields, m_matchCase, finder, texts, recordText);
                m_hits[size_t(r)] = hit;
                if (!hit || !m_withTexts)
                    continue;
                HitText &h = m_texts[size_t(r)];
                h.at = quint32(buffer.size());
                std::array<qsizetype, 4> ends {};
                table.appendRowTexts(row, m_hitFields, buffer, ends, texts);
                // Each text is kept up to the list's longest: the longer ones are cut
                // and those after them move up.
                qsizetype kept = h.at;
                qsizetype start = h.at;
                for (size_t c = 0; c < h.lengths.size(); ++c) {
                    const qsizetype n
                        = std::min<qsizetype>(ends[c] - start, qb::FindResultModel::MaxTextLength);
                    if (kept != start) {
                        QChar *chars = buffer.data();
                        std::copy(chars + start, chars + start + n, chars + kept);
                    }
                    kept += n;
                    start = ends[c];
                    h.lengths[c] = quint16(n);
                }
                buffer.resize(kept);
            }
        }
    }

    // The stretch, written by make() before the helpers are woken and read by them.
    const TTable *m_table = nullptr;
    int m_first = 0;
    int m_count = 0;
    int m_chunks = 0;
    quint64 m_generation = 0;
    QString m_needle;
    bool m_matchCase = false;
    QList<int> m_fields;
    bool m_withTexts = false;
    std::array<int, 4> m_hitFields {};
    // What the threads work out: a flag per row, and the texts of each hit in the
    // buffer of its chunk.
    std::vector<char> m_hits;
    std::vector<HitText> m_texts;
    std::array<QString, Chunks> m_buffers;
    std::atomic<int> m_nextChunk {0};

    std::vector<std::unique_ptr<qb::FieldTextWriter>> m_writers; // one per thread
    std::vector<std::thread> m_threads;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::condition_variable m_done;
    quint64 m_job = 0;
    int m_busy = 0;
    bool m_stop = false;
};

TFormFind::TFormFind(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"FormFind"_s);
    setWindowTitle(u"Find"_s);
    m_widths = std::make_unique<TextWidths>();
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
    // "C&lose": Alt+C is Cancel's, which is enabled while a search runs.
    Button1 = qb::makeFlatButton(this, u"Button1"_s, u"C&lose"_s,
        style()->standardIcon(QStyle::SP_DialogCloseButton), {246, 69, 75, 23});

    auto *view = new ResultView(this);
    ListView1 = view;
    ListView1->setObjectName(u"ListView1"_s);
    ListView1->setGeometry(0, 102, 335, 112);
    m_results = new qb::FindResultModel(this);
    ListView1->setModel(m_results);
    ListView1->setRootIsDecorated(false);
    ListView1->setItemsExpandable(false);
    ListView1->setUniformRowHeights(true);
    ListView1->setAllColumnsShowFocus(true);
    ListView1->setSelectionMode(QAbstractItemView::SingleSelection);
    ListView1->setSelectionBehavior(QAbstractItemView::SelectRows);
    ListView1->setEditTriggers(
        QAbstractItemView::SelectedClicked | QAbstractItemView::EditKeyPressed);
    ListView1->setItemDelegate(new FirstColumnEditing(ListView1));
    ListView1->setSortingEnabled(false);
    QHeaderView *header = ListView1->header();
    header->setStretchLastSection(false);
    header->setSectionsMovable(false);
    header->setSectionsClickable(true);
    resetColumns();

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

    qb::connectGuarded(OKBtn, &QToolButton::clicked, this, &TFormFind::OKBtnClick);
    qb::connectGuarded(CancelBtn, &QToolButton::clicked, this, &TFormFind::CancelBtnClick);
    qb::connectGuarded(Button1, &QToolButton::clicked, this, &TFormFind::Button1Click);
    // A click, a key that moves to another hit, and Enter on a hit all make its file
    // the grid's current record.
    qb::connectGuarded(ListView1, &QTreeView::clicked, this, &TFormFind::ListView1Click);
    qb::connectGuarded(ListView1, &QTreeView::activated, this, &TFormFind::ListView1Click);
    view->keyMoved = [this] { qb::runGuarded(this, [this] { ListView1Click(); }); };
    qb::connectGuarded(
        header, &QHeaderView::sectionClicked, this, &TFormFind::ListView1ColumnClick);
}

TFormFind::~TFormFind()
{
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
        qb::centerOnScreen(this);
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

void TFormFind::keyPressEvent(QKeyEvent *event)
{
    if (m_searching && event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        event->accept();
        qb::runGuarded(this, [this] { CancelBtnClick(); });
        return;
    }
    QDialog::keyPressEvent(event);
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
    const quint64 viewAtStart = table->viewGeneration();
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
        m_results->restart(hitSource(*table, QLocale()));
        resetColumns();
        Gauge1->setMaxValue(table->RecordCount() - 1);
        search(*table);
    } catch (const std::exception &e) {
        failure = qb::errorText(e);
    }
    // A filter applied during the search may have hidden the record of before: the
    // grid then stays where the new view put it, as it would without a search.
    const bool viewChanged = table->viewGeneration() != viewAtStart;
    const QString back = endSearch(table, mark, frozen);
    if (failure.isEmpty() && !viewChanged)
        failure = back;
    if (!failure.isEmpty())
        qb::messageBoxes().showError(this, failure);
}

void TFormFind::showHitCount()
{
    setFoundText(u"Found : "_s + QString::number(m_hits));
}

void TFormFind::addPendingRows()
{
    m_results->publish();
    fitColumns();
}

void TFormFind::resetColumns()
{
    m_textWidths.fill(0);
    m_widestPending.fill({});
    QHeaderView *header = ListView1->header();
    for (int i = 0; i < int(kColumnWidths.size()); ++i)
        header->resizeSection(i, kColumnWidths[size_t(i)]);
}

void TFormFind::noteHitWidths(const std::array<QStringView, 4> &texts)
{
    const qsizetype row = m_results->hitCount() - 1;
    for (size_t c = 0; c < texts.size(); ++c) {
        const QStringView shown = texts[c].first(
            std::min<qsizetype>(texts[c].size(), qb::FindResultModel::MaxTextLength));
        const int w = m_widths->width(shown);
        if (w > std::max(m_textWidths[c], m_widestPending[c].width))
            m_widestPending[c] = {w, row};
    }
}

void TFormFind::fitColumns()
{
    QHeaderView *header = ListView1->header();
    for (int c = 0; c < qb::FindResultModel::Columns; ++c) {
        // Only the widest text of the new rows by the characters' advances is
        // measured as the list draws it, margins included.
        const PendingWidth widest = std::exchange(m_widestPending[size_t(c)], PendingWidth {});
        if (widest.row < 0 || widest.row >= m_results->rowCount()
            || widest.width <= m_textWidths[size_t(c)])
            continue;
        m_textWidths[size_t(c)] = widest.width;
        const QSize drawn = ListView1->sizeHintForIndex(m_results->index(int(widest.row), c));
        // Two pixels more, for a text that kerning made narrower than its neighbour.
        const int needed = std::max(drawn.width(), widest.width) + 2;
        if (needed > header->sectionSize(c))
            header->resizeSection(c, std::max(needed, kColumnWidths[size_t(c)]));
    }
    // The texts of the next hits are measured in the list's font of now.
    m_widths->useFontOf(*ListView1);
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
    if (!m_lookAhead)
        m_lookAhead = std::make_unique<LookAhead>();
    LookAhead &ahead = *m_lookAhead;
    // The texts follow the locale the search started with. The writer is kept from
    // search to search with the date texts it made, unless the locale changed.
    if (!m_texts || !(m_texts->locale() == QLocale()))
        m_texts = std::make_unique<qb::FieldTextWriter>();
    qb::FieldTextWriter &texts = *m_texts;
    m_widths->useFontOf(*ListView1);
    // The fields whose texts are searched, made again when the "where" text or the
    // table's view changes (a table opened again may have other fields).
    QString fieldsFor;
    quint64 fieldsOfView = 0;
    QList<int> fields;
    // The fields of a hit's four texts, looked up at the first hit of each view.
    std::array<int, 4> hitFields {};
    std::optional<quint64> hitFieldsOfView;
    QString hitText;
    // The view the scan walks: when a filter or a sort changes it (or the table is
    // opened again), the records come in another set and order, and the search
    // starts over on them with an empty list, so that no record is listed twice.
    quint64 scannedView = table.viewGeneration();
    // One clock for both intervals: it is read once per record.
    QElapsedTimer clock;
    clock.start();
    qint64 lastRepaint = 0;
    qint64 lastEvents = 0;
    qint64 lastBatch = 0;
    bool firstRecord = true;
    setLiveViewsPainted(false);
    while (!table.Eof()) {
        // Pending events (Cancel, typing, closing) are let through at the first record
        // and then at least every few milliseconds; the live views take part in the
        // repaint only now and then.
        const qint64 now = clock.elapsed();
        const bool repaint = now - lastRepaint >= kRepaintIntervalMs;
        if (repaint) {
            const qsizetype shown = m_results->rowCount();
            if (m_results->pending() * kBatchShare >= shown
                || now - lastBatch >= kBatchIntervalMs) {
                addPendingRows();
                lastBatch = now;
            }
            showHitCount();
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

        if (table.viewGeneration() != scannedView) {
            scannedView = table.viewGeneration();
            m_results->restart(hitSource(table, texts.locale()));
            resetColumns();
            m_hits = 0;
            showHitCount();
            Gauge1->setMaxValue(table.RecordCount() - 1);
            Gauge1->setProgress(0);
            table.First();
            if (table.Eof())
                return;
        }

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
            // The result fields, when the table has them all; otherwise the first hit
            // looks them up itself and fails with the engine's message.
            std::array<int, 4> aheadFields {};
            bool haveFields = true;
            for (size_t c = 0; c < aheadFields.size(); ++c) {
                const TField *f = table.FindField(resultFields()[c]);
                haveFields = haveFields && f;
                aheadFields[c] = f ? f->Index() : -1;
            }
            ahead.make(table, row, needle, matchCase, fields, texts.locale(),
                haveFields ? &aheadFields : nullptr);
            // The stretch read the descriptions of thousands of records once: their
            // pages need not stay in the program's memory for the rest of the search.
            table.releaseReadMemos();
            found = ahead.holds(table, row, needle, matchCase, fields);
        }
        // The look-ahead's texts are those of this row only when its answer is.
        const bool answeredAhead = found.has_value();
        if (!found)
            found = recordHolds(table, row, fields, matchCase, finder, texts, recordText);
        if (*found) {
            // The four texts of the hit, from the look-ahead or read here: the list
            // keeps only the record, unless it has no source, and the texts serve to
            // fit the columns.
            std::array<QStringView, 4> made;
            if (!answeredAhead || !ahead.hitTexts(row, made)) {
                if (hitFieldsOfView != table.viewGeneration()) {
                    for (size_t c = 0; c < hitFields.size(); ++c)
                        hitFields[c] = table.FieldByName(resultFields()[c])->Index();
                    hitFieldsOfView = table.viewGeneration();
                }
                hitText.resize(0);
                std::array<qsizetype, 5> ends {};
                table.appendRowTexts(row, hitFields, hitText, std::span(ends).subspan(1), texts);
                const QStringView all(hitText);
                for (size_t c = 0; c < made.size(); ++c)
                    made[c] = all.sliced(ends[c], ends[c + 1] - ends[c]);
            }
            if (m_results->source())
                m_results->addHit(table.rowKeyAt(row));
            else
                m_results->addHit(made);
            noteHitWidths(made);
            ++m_hits;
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
    showHitCount();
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
        const QModelIndexList selected = ListView1->selectionModel()->selectedRows();
        if (selected.isEmpty() || !DM1 || !DM1->Table1)
            return;
        DM1->Table1->Locate(u"FileName"_s,
            m_results->text(selected.first().row(), qb::FindFilename), loCaseInsensitive);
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
    m_results->sortByColumn(column, ascending);
    m_sortAscending[size_t(column)] = !ascending;
}
