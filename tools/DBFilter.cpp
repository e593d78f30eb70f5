/*
 * Runs a modal dialog in which the user builds a filter of one condition, or two joined by AND or
 * OR, and applies it to a table. TDBFilter::Execute() keeps the table in a pointer shared by this
 * code while the dialog is open, and the dialog's handlers reach it through dataset(). Showing the
 * dialog loads the table's options and field names. Choices then unlock each other in order:
 * field, operator, value, link, second condition. updateApply() runs after these steps to decide
 * whether Apply is enabled, and ApplyFilter() turns the boxes' texts into an expression for the
 * table.
 */
#include "tools/DBFilter.h"

#include "platform/tables/FrozenAtMark.h"
#include "platform/widgets/GuardedConnect.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/ResourceLookup.h"
#include "platform/widgets/WindowLook.h"
#include "tools/FilterExpression.h"
#include "tools/FlatButton.h"
#include "tools/UsedValues.h"

#include <QApplication>
#include <QCheckBox>
#include <QFocusEvent>
#include <QFrame>
#include <QKeyEvent>
#include <QLabel>
#include <QLayout>
#include <QLineEdit>
#include <QListView>
#include <QScopeGuard>
#include <QScreen>
#include <QStyle>
#include <QToolButton>

#include <stdexcept>

using namespace Qt::StringLiterals;

namespace {

// The data set of the open filter dialog: set by TDBFilter::Execute for the time the
// dialog is open, read by all the dialog's handlers.
QPointer<TTable> g_filterDataset;
// Kept apart from the pointer, which turns null by itself if the table is destroyed while the
// dialog is still open; the flag still tells that a dialog is running.
bool g_filterOpen = false;

// A text the longest a line edit takes.
constexpr int kNoLengthLimit = 32767;

QLabel *headLabel(QWidget *parent, const QString &text, QRect place, QWidget *buddy)
{
    auto *label = new QLabel(text, parent);
    label->setGeometry(place);
    label->setBuddy(buddy);
    return label;
}

QComboBox *fieldList(QWidget *parent, const QString &name, QRect place)
{
    auto *box = new QComboBox(parent);
    box->setObjectName(name);
    box->setEditable(false);
    box->setGeometry(place);
    return box;
}

qb::DropDownComboBox *operatorList(QWidget *parent, const QString &name, QRect place)
{
    auto *box = new qb::DropDownComboBox(parent);
    box->setObjectName(name);
    box->setEditable(false);
    box->setGeometry(place);
    // fieldChange() enables the box once a field is chosen; the operators are filled in only when
    // the list drops down.
    box->setEnabled(false);
    return box;
}

qb::ValueComboBox *valueBox(QWidget *parent, const QString &name, QRect place)
{
    auto *box = new qb::ValueComboBox(parent);
    box->setObjectName(name);
    box->setGeometry(place);
    // Stays disabled until an operator is chosen.
    box->setEnabled(false);
    return box;
}

QToolButton *listButton(QWidget *parent, const QString &name, const QString &hint, QRect place)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(u"..."_s);
    button->setGeometry(place);
    // A click must not take the focus from the value box: that would count as leaving it and run
    // the value check before the list is filled.
    button->setFocusPolicy(Qt::NoFocus);
    button->setEnabled(false);
    // A hint "short|long": the short part is the tooltip, the long part the status tip.
    const qsizetype bar = hint.indexOf(u'|');
    button->setToolTip(bar < 0 ? hint : hint.left(bar));
    button->setStatusTip(bar < 0 ? hint : hint.mid(bar + 1));
    return button;
}

// Empties a value box's list and its text, without running its change handler.
void emptyValueBox(QComboBox *box)
{
    // The dialog listens to textEdited and activated, which Qt emits for the user's actions only,
    // so callers have to run updateApply() themselves.
    box->clear();
    box->setEditText(QString());
}

} // namespace

// Null while no filter dialog is open, and also once the table has been destroyed.
TTable *FilterDataset()
{
    return g_filterDataset;
}

// ---------------------------------------------------------------- the boxes

namespace qb {

void DropDownComboBox::showPopup()
{
    // The handler fills the list, so it has to run before the base class opens the popup; an empty
    // list would not open at all.
    emit dropDown();
    QComboBox::showPopup();
}

ValueComboBox::ValueComboBox(QWidget *parent)
    : QComboBox(parent)
{
    setEditable(true);
    // Without this, Enter would add the typed text to the list of used values.
    setInsertPolicy(QComboBox::NoInsert);
    // The default completer of an editable box would extend the user's typing with texts from the
    // list.
    setCompleter(nullptr);
    // The box keeps its place and size whatever it lists: a list of used values may
    // hold a hundred thousand texts, which are then neither measured nor laid out one
    // by one.
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    if (auto *list = qobject_cast<QListView *>(view()))
        list->setUniformItemSizes(true);
    lineEdit()->installEventFilter(this);
    // -1 marks the width as unknown. Changes to the list only drop the old width; measuring waits
    // until the list is next opened, so filling it costs no measuring.
    const auto forget = [this] { m_textsWidth = -1; };
    connect(model(), &QAbstractItemModel::rowsInserted, this, forget);
    connect(model(), &QAbstractItemModel::rowsRemoved, this, forget);
    connect(model(), &QAbstractItemModel::modelReset, this, forget);
    connect(model(), &QAbstractItemModel::dataChanged, this, forget);
}

// The width is that of the widest text plus the extras, but at least the box's own width and at
// most what the screen holds. With a box of 113 and extras of 20, a widest text of 300 gives 320,
// while one of 40 gives 60 and so 113.
int ValueComboBox::popupWidth()
{
    if (m_textsWidth < 0) {
        // Each text measured once per change of the list: a scan of a large table
        // lists many thousand values, and opening the list must stay quick.
        const QFontMetrics metrics(view()->font());
        int widest = 0;
        for (int i = 0; i < count(); ++i)
            widest = std::max(widest, metrics.horizontalAdvance(itemText(i)));
        m_textsWidth = widest;
    }
    // The item's margins and focus frame, the list's frame and, when the list
    // scrolls, its scroll bar.
    QStyle *s = view()->style();
    // With a focus margin of 2 and a frame of 1 this makes 2 * 3 + 2 * 1 + 8 = 16 pixels.
    int extra = 2 * (s->pixelMetric(QStyle::PM_FocusFrameHMargin, nullptr, view()) + 1)
        + 2 * s->pixelMetric(QStyle::PM_DefaultFrameWidth, nullptr, view()) + 8;
    if (count() > maxVisibleItems())
        extra += s->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, view());
    int width = std::max(this->width(), m_textsWidth + extra);
    if (const QScreen *screen = this->screen()) {
        // The list's window adds its own frame around the list.
        const QWidget *popup = view()->window();
        int frame = 0;
        // If the list sat in the same window as the box, the frame found here would be the
        // dialog's and must not be subtracted.
        if (popup != window()) {
            if (const auto *f = qobject_cast<const QFrame *>(popup))
                frame += 2 * f->frameWidth();
            if (const QLayout *l = popup->layout())
                frame += l->contentsMargins().left() + l->contentsMargins().right();
        }
        width = std::min(width, screen->availableGeometry().width() - frame);
    }
    return width;
}

void ValueComboBox::showPopup()
{
    // Set before the popup opens, so that the base class places it with this width, and set anew
    // each time, so that a list with shorter texts gets narrower again.
    view()->setMinimumWidth(popupWidth());
    QComboBox::showPopup();
    // A list wider than the room right of the box opens further left, within the
    // screen.
    QWidget *popup = view()->window();
    const QScreen *screen = this->screen();
    if (!screen || popup == window())
        return;
    const QRect room = screen->availableGeometry();
    // QRect::right() is the last pixel inside, hence the + 1. On a screen from 0 to 999, a popup
    // 400 wide at 800 would end at 1199; it moves to 999 + 1 - 400 = 600 and ends at 999. The left
    // edge of the screen wins if both cannot be kept.
    if (popup->geometry().right() > room.right())
        popup->move(std::max(room.left(), room.right() + 1 - popup->width()), popup->y());
}

bool ValueComboBox::eventFilter(QObject *watched, QEvent *event)
{
    // Covers the case that the line edit itself holds the focus; focusOutEvent() covers the box.
    // The event is passed on in either case, so the line edit still handles it.
    if (watched == lineEdit() && event->type() == QEvent::FocusOut)
        focusLeft(static_cast<QFocusEvent *>(event)->reason());
    return QComboBox::eventFilter(watched, event);
}

void ValueComboBox::focusOutEvent(QFocusEvent *event)
{
    // The base class finishes first, because a listener to exited() may open a message and move
    // the focus back here.
    QComboBox::focusOutEvent(event);
    focusLeft(event->reason());
}

void ValueComboBox::focusLeft(Qt::FocusReason reason)
{
    // Opening the box's own list, or another window taking over (a message box, a
    // switch to another program), is not leaving the box.
    if (reason == Qt::PopupFocusReason || reason == Qt::ActiveWindowFocusReason
        || reason == Qt::MenuBarFocusReason)
        return;
    // Qt has already set the new focus widget when the old one is told. Focus passing between the
    // box and its own line edit is no exit.
    QWidget *now = QApplication::focusWidget();
    if (now && (now == this || isAncestorOf(now)))
        return;
    // While the dialog is closing, a wrong value must not raise a message any more.
    if (!window()->isVisible())
        return;
    emit exited();
}

} // namespace qb

// ---------------------------------------------------------------- TDBFilter

TDBFilter::TDBFilter(QObject *parent)
    : QObject(parent)
{ }

TDBFilter::~TDBFilter() = default;

// Returns when the dialog is closed. Throws std::logic_error if a filter dialog is already open or
// no data set was given; both checks come before any shared state is touched, so a refused call
// leaves the open dialog's table in place.
void TDBFilter::Execute()
{
    if (g_filterOpen)
        throw std::logic_error("A filter dialog is already open");
    if (!m_dataset)
        throw std::logic_error("The filter has no data set");
    g_filterOpen = true;
    g_filterDataset = m_dataset;
    // Created before the dialog and so run after its destructor: the dialog has its table for its
    // whole life, and the state is reset even if building or running it throws.
    const auto reset = qScopeGuard([] {
        g_filterDataset = nullptr;
        g_filterOpen = false;
    });
    // A parent that is not a widget gives a null pointer here, and the dialog then has no parent
    // window.
    TDBFilterdialog dialog(qobject_cast<QWidget *>(parent()));
    qb::runModal(&dialog);
}

// ---------------------------------------------------------------- TDBFilterdialog

TDBFilterdialog::TDBFilterdialog(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"DBFilterdialog"_s);
    setWindowTitle(u"DBFilter"_s);
    setWindowFlags(qb::fixedDialogFlags());
    setModal(true);
    // No layout is used, so all places are fixed pixels. The link box (356 + 57) and Close (333 +
    // 80) both end at 413, which leaves the same 8 pixels on the right as on the left.
    setFixedSize(421, 165);

    const QString usedValuesHint = u"Create list of used values"_s;
    CBField = fieldList(this, u"CBField"_s, {8, 20, 121, 21});
    CBOperator = operatorList(this, u"CBOperator"_s, {136, 20, 69, 21});
    Value = valueBox(this, u"Value"_s, {212, 20, 113, 21});
    Button1
        = listButton(this, u"Button1"_s, usedValuesHint + u'|' + usedValuesHint, {327, 20, 21, 21});
    CBField2 = fieldList(this, u"CBField2"_s, {8, 62, 121, 21});
    // The second condition opens up only when a link is chosen, see CBlink1Change().
    CBField2->setEnabled(false);
    CBOperator2 = operatorList(this, u"CBOperator2"_s, {136, 62, 69, 21});
    Value2 = valueBox(this, u"Value2"_s, {212, 62, 113, 21});
    Button2 = listButton(this, u"Button2"_s, usedValuesHint, {327, 62, 21, 21});

    CBlink1 = new QComboBox(this);
    CBlink1->setObjectName(u"CBlink1"_s);
    // The empty entry means "no second condition"; the handlers test for the empty text, not the
    // index. The other texts are passed as they stand to qb::filterExpression(), so they are more
    // than captions.
    CBlink1->addItems({QString(), u"AND"_s, u"OR"_s});
    CBlink1->setCurrentIndex(0);
    CBlink1->setGeometry(356, 41, 57, 21);
    CBlink1->setEnabled(false);

    // Each label ends 2 pixels above its box: 5 + 13 = 18 against 20, and 47 + 13 = 60 against 62.
    headLabel(this, u"Fields"_s, {8, 5, 121, 13}, CBField);
    headLabel(this, u"Operators"_s, {136, 5, 69, 13}, CBOperator);
    headLabel(this, u"Value"_s, {212, 5, 113, 13}, Value);
    headLabel(this, u"Fields"_s, {8, 47, 121, 13}, CBField2);
    headLabel(this, u"Operators"_s, {136, 47, 69, 13}, CBOperator2);
    headLabel(this, u"Value"_s, {212, 47, 113, 13}, Value2);
    headLabel(this, u"Link"_s, {356, 26, 57, 13}, CBlink1);

    cbCaseSensitive = new QCheckBox(u"Case Sensitive"_s, this);
    cbCaseSensitive->setObjectName(u"cbCaseSensitive"_s);
    cbCaseSensitive->setGeometry(8, 96, 121, 17);
    CBpartial = new QCheckBox(u"Partial values"_s, this);
    CBpartial->setObjectName(u"CBpartial"_s);
    CBpartial->setGeometry(136, 96, 121, 17);

    BtnApply = qb::makeFlatButton(
        this, u"BtnApply"_s, u"&Apply"_s, qb::loadResourceIcon(u"Filter"_s), {157, 132, 80, 25});
    BtnApply->setEnabled(false);
    BtnClear = qb::makeFlatButton(this, u"BtnClear"_s, u"&Remove"_s,
        style()->standardIcon(QStyle::SP_DialogResetButton), {245, 132, 80, 25});
    BtnClose = qb::makeFlatButton(this, u"BtnClose"_s, u"&Close"_s,
        style()->standardIcon(QStyle::SP_DialogCloseButton), {333, 132, 80, 25});

    // The link comes before the second row, because that row is disabled until a link is chosen
    // and Tab skips disabled boxes.
    setTabOrder(CBField, CBOperator);
    setTabOrder(CBOperator, Value);
    setTabOrder(Value, CBlink1);
    setTabOrder(CBlink1, CBField2);
    setTabOrder(CBField2, CBOperator2);
    setTabOrder(CBOperator2, Value2);
    setTabOrder(Value2, cbCaseSensitive);
    setTabOrder(cbCaseSensitive, CBpartial);
    CBField->setFocus();

    // Every handler runs guarded: a failure ends it in the standard error box. The
    // change handlers follow the user's choices and typing only.
    qb::connectGuarded(CBField, &QComboBox::activated, this, &TDBFilterdialog::CBFieldChange);
    qb::connectGuarded(CBField2, &QComboBox::activated, this, &TDBFilterdialog::CBField2Change);
    qb::connectGuarded(CBOperator, &QComboBox::activated, this, &TDBFilterdialog::CBOperatorChange);
    qb::connectGuarded(
        CBOperator2, &QComboBox::activated, this, &TDBFilterdialog::CBOperator2Change);
    qb::connectGuarded(
        CBOperator, &qb::DropDownComboBox::dropDown, this, &TDBFilterdialog::CBOperatorDropDown);
    qb::connectGuarded(
        CBOperator2, &qb::DropDownComboBox::dropDown, this, &TDBFilterdialog::CBOperator2DropDown);
    qb::connectGuarded(CBlink1, &QComboBox::activated, this, &TDBFilterdialog::CBlink1Change);
    // Both signals are needed: typing emits textEdited, picking from the list emits activated.
    qb::connectGuarded(
        Value->lineEdit(), &QLineEdit::textEdited, this, &TDBFilterdialog::ValueChange);
    qb::connectGuarded(Value, &QComboBox::activated, this, &TDBFilterdialog::ValueChange);
    qb::connectGuarded(
        Value2->lineEdit(), &QLineEdit::textEdited, this, &TDBFilterdialog::Value2Change);
    qb::connectGuarded(Value2, &QComboBox::activated, this, &TDBFilterdialog::Value2Change);
    qb::connectGuarded(Value, &qb::ValueComboBox::exited, this, &TDBFilterdialog::ValueExit);
    qb::connectGuarded(Value2, &qb::ValueComboBox::exited, this, &TDBFilterdialog::Value2Exit);
    qb::connectGuarded(Button1, &QToolButton::clicked, this, &TDBFilterdialog::Button1Click);
    qb::connectGuarded(Button2, &QToolButton::clicked, this, &TDBFilterdialog::Button2Click);
    qb::connectGuarded(
        cbCaseSensitive, &QCheckBox::clicked, this, &TDBFilterdialog::cbCaseSensitiveClick);
    qb::connectGuarded(CBpartial, &QCheckBox::clicked, this, &TDBFilterdialog::CBpartialClick);
    qb::connectGuarded(BtnApply, &QToolButton::clicked, this, &TDBFilterdialog::ApplyFilter);
    qb::connectGuarded(BtnClear, &QToolButton::clicked, this, &TDBFilterdialog::BtnClearClick);
    qb::connectGuarded(BtnClose, &QToolButton::clicked, this, &TDBFilterdialog::SBtnCloseClick);
}

TDBFilterdialog::~TDBFilterdialog() = default;

// Throws when no table is set or it has been destroyed meanwhile; in a guarded handler this ends
// in the error box instead of a null access.
TTable &TDBFilterdialog::dataset() const
{
    TTable *table = g_filterDataset;
    if (!table)
        throw std::logic_error("The filter dialog has no data set");
    return *table;
}

void TDBFilterdialog::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for example on restoring a minimized
    // window. Loading again then would wipe the fields already chosen.
    if (!event->spontaneous())
        qb::runGuarded(this, [this] { FormShow(); });
}

void TDBFilterdialog::keyPressEvent(QKeyEvent *event)
{
    // Enter on the number pad carries the keypad modifier, which is masked out so that both keys
    // apply the filter. Enter is swallowed even while Apply is disabled, so QDialog cannot press a
    // default button; with Shift or Ctrl, and for other keys such as Escape, QDialog decides.
    const bool enter = event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter;
    if (enter && (event->modifiers() & ~Qt::KeypadModifier) == Qt::NoModifier) {
        event->accept();
        if (BtnApply->isEnabled())
            qb::runGuarded(this, [this] { ApplyFilter(); });
        return;
    }
    QDialog::keyPressEvent(event);
}

// A condition is complete with a field, an operator and a non-empty value in an enabled box.
// Without a link only the first row counts; with "AND" chosen and the second value still empty,
// Apply stays off.
void TDBFilterdialog::updateApply()
{
    const auto complete = [](const QComboBox *field, const QComboBox *op, const QComboBox *value) {
        return field->currentIndex() >= 0 && !op->currentText().isEmpty() && value->isEnabled()
            && !value->currentText().isEmpty();
    };
    const bool first = complete(CBField, CBOperator, Value);
    const bool linked = !CBlink1->currentText().isEmpty();
    BtnApply->setEnabled(first && (!linked || complete(CBField2, CBOperator2, Value2)));
}

void TDBFilterdialog::FormShow()
{
    TTable &ds = dataset();
    // The table's two options are worded the other way round from the check boxes: a set flag
    // means an unchecked box.
    CBpartial->setChecked(!ds.FilterOptions().testFlag(foNoPartialCompare));
    // setChecked() does not emit clicked, so the handler is called by hand; it writes back the
    // option just read.
    CBpartialClick();
    cbCaseSensitive->setChecked(!ds.FilterOptions().testFlag(foCaseInsensitive));
    cbCaseSensitiveClick();

    QStringList names;
    for (const TField *f : ds.Fields()) {
        if (qb::filterFieldKind(f->DataType()) != qb::FilterFieldKind::Excluded)
            names << f->FieldName();
    }
    for (QComboBox *box : {CBField, CBField2}) {
        box->clear();
        box->addItems(names);
        // Filling an empty box that is not editable selects its first entry; -1 returns it to "no
        // field chosen", which the other handlers test for.
        box->setCurrentIndex(-1);
    }
}

void TDBFilterdialog::cbCaseSensitiveClick()
{
    TTable &ds = dataset();
    TFilterOptions options = ds.FilterOptions();
    // Only this flag changes; the table's other filter options are read and written back as they
    // were.
    options.setFlag(foCaseInsensitive, !cbCaseSensitive->isChecked());
    ds.setFilterOptions(options);
}

void TDBFilterdialog::CBpartialClick()
{
    TTable &ds = dataset();
    TFilterOptions options = ds.FilterOptions();
    options.setFlag(foNoPartialCompare, !CBpartial->isChecked());
    ds.setFilterOptions(options);
}

void TDBFilterdialog::fieldChange(QComboBox *field, QComboBox *op, QComboBox *value)
{
    // The old value belonged to the previous field. Emptying it first also means that the new
    // length limit has no text to cut.
    emptyValueBox(value);
    int limit = kNoLengthLimit;
    if (field->currentIndex() >= 0) {
        // A field of size 20 limits typing to 20 characters; a size of 0 or less sets no limit of
        // its own and leaves 32767.
        const int size = dataset().FieldByName(field->currentText())->Size();
        if (size > 0)
            limit = size;
    }
    value->lineEdit()->setMaxLength(limit);
    op->setEnabled(field->currentIndex() >= 0);
    // An operator the new field does not offer ("<" for a text) no longer shows.
    if (field->currentIndex() >= 0 && !op->currentText().isEmpty()
        && !qb::filterOperators(dataset().FieldByName(field->currentText())->DataType())
                .contains(op->currentText())) {
        // Changing the index from code does not emit activated, so the operator's handler does not
        // run, and the value box and its button are disabled here.
        op->setCurrentIndex(-1);
        value->setEnabled(false);
        (op == CBOperator ? Button1 : Button2)->setEnabled(false);
    }
    updateApply();
}

void TDBFilterdialog::CBFieldChange()
{
    fieldChange(CBField, CBOperator, Value);
}

void TDBFilterdialog::CBField2Change()
{
    fieldChange(CBField2, CBOperator2, Value2);
}

// A value already entered survives a change of operator; only a change of field empties it.
void TDBFilterdialog::CBOperatorChange()
{
    const bool chosen = !CBOperator->currentText().isEmpty();
    Value->setEnabled(chosen);
    Button1->setEnabled(chosen);
    updateApply();
}

void TDBFilterdialog::CBOperator2Change()
{
    const bool chosen = !CBOperator2->currentText().isEmpty();
    Value2->setEnabled(chosen);
    Button2->setEnabled(chosen);
    updateApply();
}

void TDBFilterdialog::operatorDropDown(QComboBox *field, QComboBox *op)
{
    // Read before clear(), which drops the current text. The list is built anew at each opening
    // because the operators depend on the type of the field chosen by then; if the old one is
    // missing, findText() gives -1 and none is chosen.
    const QString chosen = op->currentText();
    op->clear();
    if (field->currentIndex() >= 0)
        op->addItems(qb::filterOperators(dataset().FieldByName(field->currentText())->DataType()));
    // The operator chosen before stays chosen where the field still offers it.
    op->setCurrentIndex(op->findText(chosen, Qt::MatchExactly | Qt::MatchCaseSensitive));
    updateApply();
}

void TDBFilterdialog::CBOperatorDropDown()
{
    operatorDropDown(CBField, CBOperator);
}

void TDBFilterdialog::CBOperator2DropDown()
{
    operatorDropDown(CBField2, CBOperator2);
}

void TDBFilterdialog::ValueChange()
{
    // A link makes sense only after a first value.
    CBlink1->setEnabled(!Value->currentText().isEmpty());
    updateApply();
}

void TDBFilterdialog::Value2Change()
{
    updateApply();
}

// Choosing a link enables just the second field; its operator and value follow through their own
// handlers. Going from AND to OR keeps the second condition, while the empty link resets the whole
// row by hand, as changes made from code run no handlers.
void TDBFilterdialog::CBlink1Change()
{
    const bool linked = !CBlink1->currentText().isEmpty();
    if (linked) {
        CBField2->setEnabled(true);
    } else {
        CBField2->setCurrentIndex(-1);
        CBField2->setEnabled(false);
        CBOperator2->setCurrentIndex(-1);
        CBOperator2->setEnabled(false);
        emptyValueBox(Value2);
        Value2->setEnabled(false);
        Button2->setEnabled(false);
    }
    updateApply();
}

void TDBFilterdialog::usedValues(QComboBox *field, QComboBox *value)
{
    // Saved because clear() below also empties the edit text; what the user typed must survive
    // building the list.
    const QString text = value->currentText();
    value->clear();
    TTable &ds = dataset();
    const TField *f = ds.FieldByName(field->currentText());

    // The loop walks the table's own cursor, so the whole scan runs between creating this object
    // and its restore().
    qb::FrozenAtMark frozen(ds);
    qb::UsedValueList list;
    // Reads every record the table delivers, so the time grows with the table. The field pointer
    // is fetched once and gives the current record's value at each step. An empty table leaves an
    // empty list and the typed text.
    for (ds.First(); !ds.Eof(); ds.Next())
        list.add(f->AsString());
    value->addItems(list.sorted());
    // Filling the list may select an entry, and resetting the index clears the text, so the typed
    // text goes back in last.
    value->setCurrentIndex(-1);
    value->setEditText(text);
    frozen.restore();
}

void TDBFilterdialog::Button1Click()
{
    usedValues(CBField, Value);
}

void TDBFilterdialog::Button2Click()
{
    usedValues(CBField2, Value2);
}

// Runs when the focus leaves a value box. Without a field there is no type to check the text
// against, so nothing is reported.
void TDBFilterdialog::valueExit(QComboBox *field, QComboBox *value)
{
    if (field->currentIndex() < 0)
        return;
    const TField *f = dataset().FindField(field->currentText());
    if (!f)
        return;
    const auto problem
        = qb::filterValueProblem(field->currentText(), f->DataType(), value->currentText());
    if (!problem)
        return;
    qb::messageBoxes().beep();
    qb::messageBoxes().showMessage(this, *problem);
    // The wrong text stays in the box, and the focus returns there so that the user can correct
    // it.
    value->setFocus(Qt::OtherFocusReason);
}

void TDBFilterdialog::ValueExit()
{
    valueExit(CBField, Value);
}

void TDBFilterdialog::Value2Exit()
{
    valueExit(CBField2, Value2);
}

// Expects a complete first row, which holds while Apply is enabled, since the field is looked up
// by the text of its box.
QString TDBFilterdialog::buildExpression() const
{
    const TTable &ds = dataset();
    auto condition = [&](QComboBox *field, QComboBox *op, QComboBox *value) {
        qb::FilterCondition c;
        c.field = field->currentText();
        c.type = ds.FieldByName(c.field)->DataType();
        c.op = op->currentText();
        c.value = value->currentText();
        return c;
    };
    const QString link = CBlink1->currentText();
    const qb::FilterCondition first = condition(CBField, CBOperator, Value);
    // The second row is read only with a link: otherwise its field box is empty and there would be
    // no field name to look up.
    return qb::filterExpression(first, link,
        link.isEmpty() ? qb::FilterCondition() : condition(CBField2, CBOperator2, Value2));
}

// The dialog stays open afterwards, so the conditions can be changed and applied again.
void TDBFilterdialog::ApplyFilter()
{
    TTable &ds = dataset();
    // Off first: an expression that cannot be built or read leaves the table unfiltered.
    ds.setFiltered(false);
    ds.setFilter(buildExpression());
    ds.setFiltered(true);
}

// Only switches filtering off; the table's filter text and the choices in the dialog are left
// alone, so Apply can bring the filter back.
void TDBFilterdialog::BtnClearClick()
{
    dataset().setFiltered(false);
}

void TDBFilterdialog::SBtnCloseClick()
{
    // Ends the modal run in TDBFilter::Execute(). A filter already applied stays on the table, as
    // closing does not switch it off.
    close();
}
