#pragma once

#include <QIcon>
#include <QList>
#include <QToolButton>
#include <QWidget>

namespace qb {

// A flat button of the speed bar: raised only under the mouse, reachable with Tab, and
// pressed with Space, Enter or Return.
class TSpeedButton : public QToolButton
{
    Q_OBJECT

public:
    explicit TSpeedButton(QWidget *parent = nullptr);

protected:
    void keyPressEvent(QKeyEvent *event) override;
};

// The speed bar under the main menu: 29 pixels high, with sections of flat buttons laid
// out from the left, a thin rule between sections, and room on the right for other
// controls placed at given positions (the directory and category lists).
//
// A button's hint follows the form "short|long": the short part (before "|") is its
// tooltip and accessible name, the long part (after it, empty in "Update DB|") its status
// tip; a hint without "|" is both. Owns its buttons. GUI thread only.
class TSpeedBar : public QWidget
{
    Q_OBJECT

public:
    static constexpr int BarHeight = 29;
    static constexpr int ButtonSize = 25;

    explicit TSpeedBar(QWidget *parent = nullptr);

    // Adds a section at the right end of the buttons; returns its index.
    int addSection(const QString &caption);
    int sectionCount() const { return int(m_sections.size()); }
    QString sectionCaption(int section) const;
    QList<TSpeedButton *> sectionButtons(int section) const;

    // Adds a button at the end of a section (nullptr for a section that does not exist).
    TSpeedButton *addButton(
        int section, const QString &objectName, const QIcon &glyph, const QString &hint);

    // Places another control on the bar at x = left with the given width, centred
    // vertically. The bar takes it as a child.
    void placeWidget(QWidget *widget, int left, int width);

    // The x position just right of the last button.
    int buttonsRight() const;

    static QString shortHint(const QString &hint);
    static QString longHint(const QString &hint);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {0, BarHeight}; }

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    struct Section
    {
        QString caption;
        QList<TSpeedButton *> buttons;
    };
    void layoutButtons();

    QList<Section> m_sections;
    QList<int> m_ruleXs;
};

} // namespace qb
