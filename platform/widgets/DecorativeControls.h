#pragma once

#include <QColor>
#include <QPushButton>
#include <QRadioButton>

namespace qb {

// A push button with a gradient face: the About box's "OK" (white text on red, bevel 2).
// It is a QPushButton, so it takes Space, becomes the dialog's default button for Enter,
// and its caption's "&" gives it an accelerator; clicked() is its click event.
class TGradButton : public QPushButton
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(QColor FaceColor READ FaceColor WRITE setFaceColor)
    Q_PROPERTY(QColor TextColor READ TextColor WRITE setTextColor)
    Q_PROPERTY(int Bevel READ Bevel WRITE setBevel)

public:
    explicit TGradButton(const QString &caption = QString(), QWidget *parent = nullptr);

    QString Caption() const { return text(); }
    void setCaption(const QString &caption);
    QColor FaceColor() const { return m_face; }
    void setFaceColor(const QColor &color);
    QColor TextColor() const { return m_textColor; }
    void setTextColor(const QColor &color);
    // The width of the raised edge in pixels (0 to 8).
    int Bevel() const { return m_bevel; }
    void setBevel(int bevel);

    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent *event) override;

private:
    QColor m_face = QColor(0xd0, 0x10, 0x10);
    QColor m_textColor = Qt::white;
    int m_bevel = 2;
};

// The bevelled radio button of the "Options" page, drawn with a diamond-shaped bevelled
// mark. Buttons with the same parent form one group in which exactly one is checked:
// checking one unchecks the others, and the checked one cannot be unchecked directly.
// clicked() is raised after the checked state has changed; setting Checked from code
// changes the state without a click. The caption is read and written as Caption.
class TBWCCRadioButton : public QRadioButton
{
    Q_OBJECT
    Q_PROPERTY(QString Caption READ Caption WRITE setCaption)
    Q_PROPERTY(bool Checked READ isChecked WRITE setChecked)

public:
    explicit TBWCCRadioButton(const QString &caption = QString(), QWidget *parent = nullptr);

    QString Caption() const { return text(); }
    void setCaption(const QString &caption);

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent *event) override;
    bool hitButton(const QPoint &pos) const override;

private:
    static constexpr int MarkSize = 15;
    static constexpr int Spacing = 6;
};

} // namespace qb
