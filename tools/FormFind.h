#pragma once

#include "platform/tables/TTable.h"

#include <QDialog>
#include <QPointer>
#include <QStringView>

#include <array>
#include <memory>

class QCheckBox;
class QComboBox;
class QFrame;
class QLabel;
class QLineEdit;
class QToolButton;
class QTreeView;

namespace qb {
class FieldTextWriter;
class FindResultModel;
class TGauge;
} // namespace qb

// The find dialog: scans the files table (DM1->Table1) for records whose text
// contains a search string, in one field or in all fields joined, and lists the hits
// with their file name, date, size and author. Modeless and on top of other windows;
// created at start-up and alive for the whole run. Closing only hides it, so the
// inputs and the last result list survive until it is shown again.
//
// The search runs on the user-interface thread and lets pending events through once
// per record, so the dialog and the main window stay usable: Cancel (or Escape),
// Close and edits of the inputs take effect between two records. A filter or sort
// applied meanwhile starts the search over on the new view, with an empty list.
// Closing the window the dialog was created for (the main window) stops a running
// search as Cancel does. GUI thread only.
class TFormFind : public QDialog
{
    Q_OBJECT

public:
    explicit TFormFind(QWidget *parent = nullptr);
    ~TFormFind() override;

    static inline const QString AllColumns = QStringLiteral("(All columns)");

    // --- Handlers (connected through qb::runGuarded; a test may call them)
    // Each time the dialog goes from hidden to shown: refills CBwhere's list with
    // "(All columns)" and the table's field names except pictures, keeping its text.
    void FormShow();
    // The search. Does nothing for an empty search string or while a search runs.
    void OKBtnClick();
    // A key pressed in Findwhat: Enter runs the search.
    void FindwhatKeyDown(int key);
    // Sets the cancel flag and lets pending events through.
    void CancelBtnClick();
    // Hides the dialog; a running search goes on.
    void Button1Click();
    // Makes the file of the selected hit the current record of the files table (a
    // click, an arrow key or Enter on a hit). Every failure is ignored, and so is a
    // click while a search runs.
    void ListView1Click();
    // Sorts the hits by a column; each column's direction flips with every sort, the
    // first sort being descending.
    void ListView1ColumnClick(int column);

    bool searching() const { return m_searching; }
    int hitCount() const { return m_hits; }
    // The direction the next sort by this column will take.
    bool nextSortAscending(int column) const;

    // The controls, named as the layout names them.
    QFrame *Bevel1;
    QLabel *Label1;
    QLineEdit *Findwhat;
    QLabel *Label2;
    QComboBox *CBwhere;
    QLabel *Label4;
    QCheckBox *CBmatchcase;
    QLabel *Label3;
    QToolButton *OKBtn;
    QToolButton *CancelBtn;
    QToolButton *Button1;
    QTreeView *ListView1;
    QFrame *Panel1;
    qb::TGauge *Gauge1;

protected:
    void showEvent(QShowEvent *event) override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    // Escape cancels a running search; when none runs, it closes the dialog.
    void keyPressEvent(QKeyEvent *event) override;

private:
    class LookAhead;
    class TextWidths;

    void setFoundText(const QString &text);
    void showHitCount();
    void search(TTable &table);
    void setLiveViewsPainted(bool painted);
    // Hits join the result list in batches, when the live views are repainted and
    // when the search ends: adding rows one by one would lay out the list each time.
    void addPendingRows();
    // Notes the widths of the texts of the hit just added, by the characters'
    // advances, so that the list need not make them again to fit its columns.
    void noteHitWidths(const std::array<QStringView, 4> &texts);
    // Widens the columns that the texts of the rows just shown do not fit; the
    // layout's widths are the least they keep.
    void fitColumns();
    void resetColumns();
    // Step 6 of the search: back to the marked record, buttons, views and gauge as
    // they were. Returns the message of a failure to go back, if any.
    QString endSearch(TTable *table, TBookmark &mark, bool frozen);

    bool m_cancel = false;
    bool m_searching = false;
    bool m_centred = false;
    int m_hits = 0;
    qb::FindResultModel *m_results = nullptr;
    // The look-ahead's threads, started by the first search and kept while the dialog
    // lives, with the date texts they made.
    std::unique_ptr<LookAhead> m_lookAhead;
    // The widest text of each column so far, as measured for fitColumns, and the
    // widest of the hits not yet shown, with its row.
    struct PendingWidth
    {
        int width = 0;
        qsizetype row = -1;
    };
    std::array<int, 4> m_textWidths {};
    std::array<PendingWidth, 4> m_widestPending {};
    std::unique_ptr<TextWidths> m_widths;
    std::unique_ptr<qb::FieldTextWriter> m_texts;
    // The window the dialog belongs to (the main window); its closing stops a search.
    QPointer<QWidget> m_ownerWindow;
    std::array<bool, 4> m_sortAscending {};
};

// The one find dialog of the program, created at start-up by the main window.
extern TFormFind *FormFind;
