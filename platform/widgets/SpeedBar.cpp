#include "platform/widgets/SpeedBar.h"

#include <QKeyEvent>
#include <QPainter>

namespace qb {

namespace {

constexpr int LeftMargin = 4;
constexpr int SectionGap = 9; // between the last button of a section and the next one

} // namespace

TSpeedButton::TSpeedButton(QWidget *parent)
    : QToolButton(parent)
{
    setAutoRaise(true);
    setFocusPolicy(Qt::TabFocus);
    setToolButtonStyle(Qt::ToolButtonIconOnly);
    setIconSize(QSize(16, 16));
}

void TSpeedButton::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        animateClick();
        event->accept();
        return;
    }
    QToolButton::keyPressEvent(event);
}

TSpeedBar::TSpeedBar(QWidget *parent)
    : QWidget(parent)
{
    setFixedHeight(BarHeight);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(tr("Speed bar"));
}

int TSpeedBar::addSection(const QString &caption)
{
    m_sections.append(Section {caption, {}});
    layoutButtons();
    return int(m_sections.size()) - 1;
}

QString TSpeedBar::sectionCaption(int section) const
{
    return (section >= 0 && section < m_sections.size()) ? m_sections[section].caption : QString();
}

QList<TSpeedButton *> TSpeedBar::sectionButtons(int section) const
{
    return (section >= 0 && section < m_sections.size()) ? m_sections[section].buttons
                                                         : QList<TSpeedButton *>();
}

QString TSpeedBar::shortHint(const QString &hint)
{
    const qsizetype bar = hint.indexOf(u'|');
    return bar < 0 ? hint : hint.left(bar);
}

QString TSpeedBar::longHint(const QString &hint)
{
    const qsizetype bar = hint.indexOf(u'|');
    return bar < 0 ? hint : hint.mid(bar + 1);
}

TSpeedButton *TSpeedBar::addButton(
    int section, const QString &objectName, const QIcon &glyph, const QString &hint)
{
    if (section < 0 || section >= m_sections.size())
        return nullptr;
    auto *button = new TSpeedButton(this);
    button->setObjectName(objectName);
    button->setIcon(glyph);
    const QString shortText = shortHint(hint);
    button->setText(shortText);
    button->setToolTip(shortText);
    button->setStatusTip(longHint(hint));
    button->setAccessibleName(shortText);
    if (glyph.isNull())
        button->setToolButtonStyle(Qt::ToolButtonTextOnly);
    m_sections[section].buttons.append(button);
    layoutButtons();
    button->show();
    return button;
}

void TSpeedBar::layoutButtons()
{
    m_ruleXs.clear();
    int x = LeftMargin;
    const int y = (BarHeight - ButtonSize) / 2;
    bool first = true;
    for (const Section &section : std::as_const(m_sections)) {
        if (section.buttons.isEmpty())
            continue;
        if (!first) {
            m_ruleXs.append(x + SectionGap / 2 - 1);
            x += SectionGap;
        }
        first = false;
        for (TSpeedButton *button : section.buttons) {
            const int w = button->toolButtonStyle() == Qt::ToolButtonTextOnly
                ? std::max(ButtonSize, button->sizeHint().width())
                : ButtonSize;
            button->setGeometry(x, y, w, ButtonSize);
            x += w;
        }
    }
    // Tab goes through the buttons from left to right.
    QWidget *previous = nullptr;
    for (const Section &section : std::as_const(m_sections)) {
        for (TSpeedButton *button : section.buttons) {
            if (previous)
                setTabOrder(previous, button);
            previous = button;
        }
    }
    update();
}

int TSpeedBar::buttonsRight() const
{
    int right = LeftMargin;
    for (const Section &section : m_sections) {
        for (const TSpeedButton *button : section.buttons)
            right = std::max(right, button->geometry().right() + 1);
    }
    return right;
}

void TSpeedBar::placeWidget(QWidget *widget, int left, int width)
{
    widget->setParent(this);
    const int h = std::min(BarHeight - 4, std::max(widget->sizeHint().height(), ButtonSize - 4));
    widget->setGeometry(left, (BarHeight - h) / 2, width, h);
    widget->show();
}

QSize TSpeedBar::sizeHint() const
{
    int right = buttonsRight();
    for (const QObject *child : children()) {
        if (const auto *w = qobject_cast<const QWidget *>(child); w && !w->isWindow())
            right = std::max(right, w->geometry().right() + 1);
    }
    return {right + LeftMargin, BarHeight};
}

void TSpeedBar::paintEvent(QPaintEvent *)
{
    QPainter p(this);
    const QPalette pal = palette();
    QLinearGradient face(0, 0, 0, height());
    face.setColorAt(0, pal.color(QPalette::Button).lighter(106));
    face.setColorAt(1, pal.color(QPalette::Button).darker(104));
    p.fillRect(rect(), face);
    // A light line on top and a dark one at the bottom set the bar off from the menu and
    // the pages.
    p.setPen(pal.color(QPalette::Light));
    p.drawLine(0, 0, width() - 1, 0);
    p.setPen(pal.color(QPalette::Mid));
    p.drawLine(0, height() - 1, width() - 1, height() - 1);
    for (int x : std::as_const(m_ruleXs)) {
        p.setPen(pal.color(QPalette::Mid));
        p.drawLine(x, 5, x, height() - 6);
        p.setPen(pal.color(QPalette::Light));
        p.drawLine(x + 1, 5, x + 1, height() - 6);
    }
}

} // namespace qb
