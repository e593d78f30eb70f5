#pragma once

#include "platform/tables/TTable.h"

#include <QComboBox>
#include <QDialog>
#include <QObject>
#include <QPointer>

class QCheckBox;
class QToolButton;

namespace qb {

// A drop-down list that says when its list is about to open, so that the list can be
// filled afresh each time.
class DropDownComboBox : public QComboBox
{
    Q_OBJECT

public:
    using QComboBox::QComboBox;
    void showPopup() override;

signals:
    void dropDown();
};

// A value box: an editable combo box that says when the keyboard focus leaves it for
// another control of its window.
//
// Its drop-down list is as wide as its longest text (at least the box, at most the
// screen), so that used values are shown whole; the width is measured when the list
// opens after its texts changed.
class ValueComboBox : public QComboBox
{
    Q_OBJECT

public:
    explicit ValueComboBox(QWidget *parent = nullptr);

    void showPopup() override;
    // The width the drop-down list takes for the present texts, in pixels.
    int popupWidth();

signals:
    void exited();

protected:
    bool eventFilter(QObject *watched, QEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;

private:
    void focusLeft(Qt::FocusReason reason);

    int m_textsWidth = -1; // the widest text's width; -1 when not measured
};

} // namespace qb

class TDBFilterdialog;

// The filter component: restricts its data set to the records meeting one condition,
// or two joined by AND or OR, built in the modal dialog that Execute shows. The
// component does not own the data set. What outlives a dialog (the filter text, the
// filtered state and the options) lives on the data set.
class TDBFilter : public QObject
{
    Q_OBJECT

public:
    // The dialog is owned by `parent` when it is a widget (the main window).
    explicit TDBFilter(QObject *parent = nullptr);
    ~TDBFilter() override;

    TTable *Dataset() const { return m_dataset; }
    void setDataset(TTable *dataset) { m_dataset = dataset; }

    // Creates the dialog over Dataset, shows it modally (through qb::runModal, which a
    // test replaces to drive the dialog) and destroys it when it closes, also when an
    // error ends the modal loop. One filter dialog is open at a time; Execute while
    // one is open raises.
    void Execute();

private:
    QPointer<TTable> m_dataset;
};

// The filter dialog. Its handlers read the data set that TDBFilter::Execute hands over
// through the module's one reference (FilterDataset()), so it works only while that
// Execute runs. GUI thread only.
class TDBFilterdialog : public QDialog
{
    Q_OBJECT

public:
    explicit TDBFilterdialog(QWidget *parent = nullptr);
    ~TDBFilterdialog() override;

    // --- Handlers, named after their control and event; a test may call them. A
    // handler that clears or resets another box does not run that box's handler.
    void FormShow();
    void CBFieldChange();
    void CBField2Change();
    void CBOperatorChange();
    void CBOperator2Change();
    void CBOperatorDropDown();
    void CBOperator2DropDown();
    void CBlink1Change();
    void ValueChange();
    void Value2Change();
    void ValueExit();
    void Value2Exit();
    void Button1Click();
    void Button2Click();
    void cbCaseSensitiveClick();
    void CBpartialClick();
    void ApplyFilter();
    void BtnClearClick();
    void SBtnCloseClick();

    // The expression ApplyFilter would write for the present controls.
    QString buildExpression() const;

    QComboBox *CBField;
    qb::DropDownComboBox *CBOperator;
    qb::ValueComboBox *Value;
    QToolButton *Button1;
    QComboBox *CBlink1;
    QComboBox *CBField2;
    qb::DropDownComboBox *CBOperator2;
    qb::ValueComboBox *Value2;
    QToolButton *Button2;
    QCheckBox *cbCaseSensitive;
    QCheckBox *CBpartial;
    QToolButton *BtnApply;
    QToolButton *BtnClear;
    QToolButton *BtnClose;

protected:
    void showEvent(QShowEvent *event) override;
    // Enter applies the filter when Apply is enabled, as a dialog's default button.
    void keyPressEvent(QKeyEvent *event) override;

private:
    TTable &dataset() const;
    // Apply is enabled exactly when the conditions shown are complete: a field, an
    // operator and a value for the first, and for the second as well when a link
    // is chosen.
    void updateApply();
    void fieldChange(QComboBox *field, QComboBox *op, QComboBox *value);
    void operatorDropDown(QComboBox *field, QComboBox *op);
    void usedValues(QComboBox *field, QComboBox *value);
    void valueExit(QComboBox *field, QComboBox *value);
};

// The data set of the filter dialog that is open, or null.
TTable *FilterDataset();
