#pragma once

#include "catalog/CatalogHost.h"
#include "catalog/Program.h"
#include "catalog/Restriction.h"
#include "platform/settings/AppSettings.h"
#include "platform/widgets/DBGridModel.h"

#include <QIcon>
#include <QMainWindow>

#include <memory>

class QAction;
class QLabel;
class QLineEdit;
class QMenu;
class QShortcut;
class QSplitter;
class MirrorHealthPanel;
class QTabWidget;
class QGroupBox;
class TDM1;
class TDBFilter;
class TDBSortit;
class DownloadedFiles;
class FileMarks;

namespace qb {
class TBWCCRadioButton;
class TDBGrid;
class TDBLookupListBox;
class TDBMemo;
class TDBPos;
class TDBText;
class TDirectoryEdit;
class TFormStorage;
class TRxDBLookupCombo;
class TSpeedBar;
class TSpeedButton;
} // namespace qb

// The main window: the catalog on three pages ("Quill-Files", "More info",
// "Options"), every command of the program in the main menu, the speed bar and two
// pop-up menus, and the settings kept in Qb.ini.
//
// Created first at start-up; the data module is created after it and bound to its
// controls with bindCatalog(). GUI thread only.
class TForm1 : public QMainWindow,
               public CatalogHost,
               public MainWindowServices,
               public RestrictionLists
{
    Q_OBJECT

public:
    // `home` is the program's folder (ExePath without its separator).
    TForm1(const QString &home, const AppSettings &settings, QWidget *parent = nullptr);
    ~TForm1() override;

    // Connects the controls to the data module's data sources.
    void bindCatalog(TDM1 *dm);
    // Has the pictures of the speed bar's buttons decoded on a thread of its own for the
    // next window to be made: the start has them decoded while it goes on.
    static void decodePicturesAhead();
    // Looks up the fonts the window sets its texts in, on any thread once the stand-ins
    // are installed: what Qt finds is kept for every thread (FontconfigWarmUp).
    static void lookUpFonts();
    // The record position strip's font: Arial, 11 pixels high.
    static QFont positionFont();

    // --- Handlers, named as the program's design names them.
    void FormCreate();
    void FormShow();
    void FormClose();
    void PageControl1Change();

    void Update1Click();
    // Shift+F5: the update dialog, fetching the catalog even if it has not changed.
    void UpdateForced1Click();
    void Preview1Click();
    void Print1Click();
    // File > Save as PDF: the report of the current file, saved as a PDF file.
    void SavePdf1Click();
    void Exit1Click();
    void Find1Click();
    void Filter1Click();
    void Sort1Click();
    void Download1Click();
    void Checkfile1Click();
    // "New files": restricts the grid to the files that the last catalog update added
    // or changed (on top of the lists and a filter), or, when it already does, shows
    // all files again. The status bar says how many are new and changed since when.
    void NewFiles1Click();
    void Help1Click();

    void DBText2Click();
    void DBText5Click();
    void Gotolocation1Click();
    void SendEmail1Click();
    // Mirror grid pop-up "Test mirrors": asks the primary site and every mirror of the
    // list for the catalog archive's headers and shows the results under the grid;
    // chosen again while the test runs (or Escape on the page), it stops the test.
    void Testmirrors1Click();
    void DBLookupListBox1DblClick();
    void BWCCRadioButton1Click();
    void BWCCRadioButton2Click();
    // The primary site's field was left or confirmed: a good address becomes the
    // primary site and is stored in Qb.ini; a bad one is marked and said in the
    // status bar, and the site stays as it was.
    void primarySiteEdited();

    void RxDBLookupCombo2Change();
    void RxDBLookupCombo1Change();

    // --- MainWindowServices
    void odrediti() override;
    QString downloadFolderText() const override;

    // --- CatalogHost
    QString exePath() const override;
    void hideSplash() override;
    void showMessage(const QString &text) override;
    void runUpdateCommand() override;
    void syncPositionGauge(TTable *table) override;
    bool mirrorChecked() const override;
    void setMirrorCaption(const QString &caption) override;

    // --- RestrictionLists
    QString directoryText() const override;
    QString categoryText() const override;
    void setCategoryListEnabled(bool enabled) override;
    void clearCategoryChoice() override;

    const AppSettings &settings() const { return m_settings; }
    // The primary archive site's base URL.
    QString primarySiteBaseUrl() const { return m_settings.primarySite; }
    // The field of the "Options" page that sets it.
    QLineEdit *primarySiteEdit() const { return m_primarySiteEdit; }

    // The files marked in the file grid, kept across filters, orders, restrictions
    // and catalog updates; the status bar says how many and how large.
    FileMarks *fileMarks() const { return m_marks; }
    // The download folder's files, for the grid's downloaded and changed pictures.
    DownloadedFiles *downloadedFiles() const { return m_downloaded; }
    // The status bar's text about the marks ("" with none).
    QString marksStatusText() const;

    // --- Components
    QMenu *File1 = nullptr;
    QMenu *Tools1 = nullptr;
    QAction *Update1 = nullptr, *Preview1 = nullptr, *Print1 = nullptr, *Exit1 = nullptr;
    QAction *SavePdf1 = nullptr;
    QAction *Find1 = nullptr, *Filter1 = nullptr, *Sort1 = nullptr, *Download1 = nullptr,
            *Checkfile1 = nullptr;
    QAction *Help1 = nullptr;
    QAction *UpdateForced1 = nullptr;
    QAction *NewFiles1 = nullptr, *NewFiles2 = nullptr; // Tools menu, grid pop-up
    QMenu *PopupMenu1 = nullptr; // the file grid's
    QMenu *PopupMenu2 = nullptr; // the mirror grid's
    QAction *Gotolocation1 = nullptr, *SendEmail1 = nullptr, *Testmirrors1 = nullptr;

    qb::TSpeedBar *SpeedBar1 = nullptr;
    qb::TRxDBLookupCombo *RxDBLookupCombo2 = nullptr; // directories
    qb::TRxDBLookupCombo *RxDBLookupCombo1 = nullptr; // categories

    QTabWidget *PageControl1 = nullptr;
    QWidget *TabSheet1 = nullptr, *TabSheet2 = nullptr, *TabSheet3 = nullptr;
    qb::TDBGrid *DBGrid1 = nullptr;
    qb::TDBMemo *DBMemo1 = nullptr;
    qb::TDBPos *DBPos1 = nullptr;
    qb::TDBText *DBText1 = nullptr, *DBText2 = nullptr, *DBText3 = nullptr, *DBText4 = nullptr,
                *DBText5 = nullptr, *DBText6 = nullptr;
    qb::TDBLookupListBox *DBLookupListBox1 = nullptr;
    qb::TBWCCRadioButton *BWCCRadioButton1 = nullptr; // "Poland"
    qb::TBWCCRadioButton *BWCCRadioButton2 = nullptr; // "Mirror"
    qb::TDirectoryEdit *DownDir = nullptr;
    qb::TDBGrid *DBGrid2 = nullptr;
    // The mirror test's results, under the mirror grid (made when first asked for).
    MirrorHealthPanel *mirrorHealth() const;
    std::unique_ptr<qb::TFormStorage> FormStorage1;
    TDBFilter *DBFilter1 = nullptr;
    TDBSortit *DBSortit1 = nullptr;

protected:
    void showEvent(QShowEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    void buildMenus();
    void buildSpeedBar();
    void buildPages();
    QWidget *buildFilesPage();
    QWidget *buildMoreInfoPage();
    QWidget *buildOptionsPage();
    void registerStoredProperties();
    void showLinkRefusal(const QString &reason);
    // True when the table is open; else says why it is not (no catalog installed yet,
    // or the table failed at start) and returns false.
    bool catalogTableReady(TTable *table);
    QString unavailableText(const TTable *table) const;
    static QString notInstalledText();

    QString m_home;
    AppSettings m_settings;
    TDM1 *m_dm = nullptr;
    QLineEdit *m_primarySiteEdit = nullptr;
    void buildMirrorHealth();
    QSplitter *m_mirrorSplitter = nullptr;
    MirrorHealthPanel *m_mirrorHealth = nullptr;
    QShortcut *m_stopMirrorTest = nullptr;
    bool m_saved = false;
    void buildMarksAndLooks();
    void showMarksStatus();
    void marksDropped(int count);
    qb::TRowLook lookOfFileRow(int row) const;
    FileMarks *m_marks = nullptr;
    DownloadedFiles *m_downloaded = nullptr;
    QLabel *m_marksLabel = nullptr;
    mutable QIcon m_downloadedPicture, m_changedPicture; // drawn when first shown
};

// The main window of the program.
extern TForm1 *Form1;

// The column fields of the file grid, in order.
QStringList fileGridFields();
