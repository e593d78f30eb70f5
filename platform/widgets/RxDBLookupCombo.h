#pragma once

#include "platform/widgets/DataLink.h"

#include <QComboBox>

class TDataSource;

namespace qb {

// The lookup drop-down of the speed bar: it lists one field (LookupDisplay) of every
// record of a lookup data source's table, in the table's order, and binds no data
// field. Choosing an entry makes its record the current record of the lookup table
// and shows the field; with no choice it shows DisplayEmpty ("All" in the program).
// The program judges the list by DisplayText() alone.
//
// Keys with the drop-down closed: the arrow keys (and Page Up/Down, Home, End) step
// through the entries without opening it, each step a change; Escape clears the
// choice; Alt+Down, F4 and Space open it. OnChange follows every change of the
// choice, whether by key, by the drop-down or by the program, and never a load.
//
// When the lookup table reopens (a catalog update) or its rows change, the entries
// are read again: a choice whose text is still listed stays chosen and its record is
// made current again, one that is gone falls back to DisplayEmpty; either way a
// choice that was shown is announced by OnChange once the event loop runs, so that
// the program restates its restriction from the new records. While the table is
// closed the entries stay as they were.
//
// The data source is not owned. GUI thread only.
class TRxDBLookupCombo : public QComboBox
{
    Q_OBJECT

public:
    explicit TRxDBLookupCombo(QWidget *parent = nullptr);

    TDataSource *LookupSource() const { return m_link.dataSource(); }
    void setLookupSource(TDataSource *source);
    QString LookupDisplay() const { return m_lookupDisplay; }
    void setLookupDisplay(const QString &field);

    QString DisplayEmpty() const { return placeholderText(); }
    void setDisplayEmpty(const QString &text);

    // Rows the drop-down shows at a time, and its width in pixels (at least the
    // control's own width; 0: the control's width).
    int DropDownCount() const { return maxVisibleItems(); }
    void setDropDownCount(int rows) { setMaxVisibleItems(rows); }
    int DropDownWidth() const { return m_dropDownWidth; }
    void setDropDownWidth(int width);

    void setHint(const QString &hint) { setToolTip(hint); }
    QString Hint() const { return toolTip(); }

    // The text shown: the chosen entry's, or DisplayEmpty.
    QString DisplayText() const;
    // No entry is chosen.
    bool isEmptyChoice() const { return currentIndex() < 0; }
    // Clears the choice (a change when there was one).
    void ClearValue() { setCurrentIndex(-1); }
    // Clears the choice without OnChange: for the program restating the list after
    // its own change elsewhere.
    void ClearValueQuietly();

    void showPopup() override;

signals:
    void OnChange();

protected:
    void keyPressEvent(QKeyEvent *event) override;

private:
    void reload();
    void chosen(int index);

    DataLink m_link;
    QString m_lookupDisplay;
    int m_dropDownWidth = 0;
    bool m_loading = false;
    bool m_loaded = false;
    quint64 m_generation = 0;
};

} // namespace qb
