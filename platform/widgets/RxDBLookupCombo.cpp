#include "platform/widgets/RxDBLookupCombo.h"

#include "platform/tables/TTable.h"

#include <QAbstractItemView>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QPointer>
#include <QProxyStyle>

namespace qb {

namespace {

// Styles that drop a combo box's list over it like a menu (Fusion among them) show
// every entry and ignore the number of rows; this one keeps the list below the box
// with DropDownCount rows and a scroll bar.
class ListPopupStyle : public QProxyStyle
{
public:
    using QProxyStyle::QProxyStyle;
    int styleHint(StyleHint hint, const QStyleOption *option, const QWidget *widget,
        QStyleHintReturn *returnData) const override
    {
        if (hint == QStyle::SH_ComboBox_Popup)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, returnData);
    }
};

} // namespace

TRxDBLookupCombo::TRxDBLookupCombo(QWidget *parent)
    : QComboBox(parent)
{
    // One style for every list: each new one would make a base style of its own.
    static QPointer<ListPopupStyle> listStyle;
    if (!listStyle) {
        listStyle = new ListPopupStyle();
        listStyle->setParent(QCoreApplication::instance());
    }
    setStyle(listStyle);
    setEditable(false);
    setInsertPolicy(QComboBox::NoInsert);
    setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
    setMinimumContentsLength(4);
    // The empty text is a state of the list like any entry: show it in the normal
    // text colour, not greyed as a hint.
    QPalette pal = palette();
    for (const auto group : {QPalette::Active, QPalette::Inactive, QPalette::Disabled})
        pal.setColor(group, QPalette::PlaceholderText, pal.color(group, QPalette::ButtonText));
    setPalette(pal);
    connect(this, &QComboBox::currentIndexChanged, this, &TRxDBLookupCombo::chosen);
    connect(&m_link, &DataLink::stateChange, this, [this] {
        if (m_link.active())
            reload();
        else
            m_loaded = false;
    });
    connect(&m_link, &DataLink::dataChange, this, [this] {
        const TTable *t = m_link.table();
        if (t && t->Active() && (!m_loaded || t->viewGeneration() != m_generation))
            reload();
    });
}

void TRxDBLookupCombo::setLookupSource(TDataSource *source)
{
    m_link.setDataSource(source);
}

void TRxDBLookupCombo::setLookupDisplay(const QString &field)
{
    if (field == m_lookupDisplay)
        return;
    m_lookupDisplay = field;
    if (m_link.active())
        reload();
}

void TRxDBLookupCombo::setDisplayEmpty(const QString &text)
{
    setPlaceholderText(text);
}

void TRxDBLookupCombo::setDropDownWidth(int width)
{
    m_dropDownWidth = std::max(0, width);
}

QString TRxDBLookupCombo::DisplayText() const
{
    return currentIndex() < 0 ? placeholderText() : currentText();
}

void TRxDBLookupCombo::ClearValueQuietly()
{
    const bool loading = m_loading;
    m_loading = true;
    setCurrentIndex(-1);
    m_loading = loading;
}

void TRxDBLookupCombo::showPopup()
{
    view()->setMinimumWidth(std::max(m_dropDownWidth, width()));
    QComboBox::showPopup();
}

void TRxDBLookupCombo::reload()
{
    TTable *t = m_link.table();
    const bool hadChoice = currentIndex() >= 0;
    const QString choice = hadChoice ? currentText() : QString();
    const int field = m_link.fieldIndex(m_lookupDisplay);

    m_loading = true;
    clear();
    if (t && t->Active() && field >= 0) {
        QStringList texts;
        texts.reserve(t->rowCount());
        for (int row = 0; row < t->rowCount(); ++row)
            texts << t->rowText(row, field);
        addItems(texts);
    }
    const int again = hadChoice ? findText(choice, Qt::MatchExactly | Qt::MatchCaseSensitive) : -1;
    setCurrentIndex(again);
    m_loading = false;
    m_loaded = t && t->Active();
    m_generation = m_loaded ? t->viewGeneration() : 0;

    if (again >= 0) {
        try {
            t->moveToRow(again);
        } catch (const EDBEngineError &) { }
    }
    if (hadChoice)
        QMetaObject::invokeMethod(this, &TRxDBLookupCombo::OnChange, Qt::QueuedConnection);
}

void TRxDBLookupCombo::chosen(int index)
{
    if (m_loading)
        return;
    TTable *t = m_link.table();
    if (index >= 0 && t && t->Active() && index < t->rowCount()) {
        try {
            t->moveToRow(index);
        } catch (const EDBEngineError &) { }
    }
    emit OnChange();
}

void TRxDBLookupCombo::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape && event->modifiers() == Qt::NoModifier) {
        // Only reached with the drop-down closed: the open list takes its own keys.
        if (currentIndex() >= 0) {
            setCurrentIndex(-1);
            event->accept();
        } else {
            event->ignore();
        }
        return;
    }
    QComboBox::keyPressEvent(event);
}

} // namespace qb
