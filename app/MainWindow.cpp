#include "app/MainWindow.h"

#include "app/AboutBox.h"
#include "app/AppShell.h"
#include "app/DownloadedFiles.h"
#include "app/FileMarks.h"
#include "app/MirrorHealthPanel.h"
#include "app/SplashForm.h"
#include "catalog/DM1.h"
#include "catalog/NewFiles.h"
#include "check/CheckFileDialog.h"
#include "net/CollectSelected.h"
#include "net/DownloadDialog.h"
#include "net/UpdateDialog.h"
#include "platform/tables/FieldText.h"
#include "platform/widgets/DBGrid.h"
#include "platform/widgets/DBLookupListBox.h"
#include "platform/widgets/DBMemo.h"
#include "platform/widgets/DBPos.h"
#include "platform/widgets/DBText.h"
#include "platform/widgets/DecorativeControls.h"
#include "platform/widgets/DirectoryEdit.h"
#include "platform/widgets/FormStorage.h"
#include "platform/widgets/GuardedConnect.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/PageControl.h"
#include "platform/widgets/ResourceLookup.h"
#include "platform/widgets/RxDBLookupCombo.h"
#include "platform/widgets/SpeedBar.h"
#include "platform/widgets/WindowLook.h"
#include "report/CatalogReport.h"
#include "tools/DBFilter.h"
#include "tools/DBSortit.h"
#include "tools/FormFind.h"

#include <QAction>
#include <QApplication>
#include <QCloseEvent>
#include <QDir>
#include <QFileInfo>
#include <QFontMetrics>
#include <QFrame>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMenuBar>
#include <QPainter>
#include <QPainterPath>
#include <QScopeGuard>
#include <QScreen>
#include <QShortcut>
#include <QSplitter>
#include <QStandardPaths>
#include <QStatusBar>
#include <QTabWidget>
#include <QUrl>
#include <QVBoxLayout>

#include <stdexcept>

TForm1 *Form1 = nullptr;

namespace {

const QColor kBlue(0, 0, 255);
const QColor kRed(255, 0, 0);
const QColor kFuchsia(255, 0, 255);

QString quillCaption()
{
    return QStringLiteral("Quillbase 1.2 (Tarnwick-Mervale)");
}

// The download folder until one is stored: the user's download folder when it exists,
// else the home folder.
QString defaultDownloadFolder()
{
    const QString downloads = QStandardPaths::writableLocation(QStandardPaths::DownloadLocation);
    if (!downloads.isEmpty() && QFileInfo(downloads).isDir())
        return downloads;
    return QDir::homePath();
}

} // namespace

QStringList fileGridFields()
{
    return {QStringLiteral("FileName"), QStringLiteral("FileType"), QStringLiteral("D10"),
        QStringLiteral("D20"), QStringLiteral("D30"), QStringLiteral("C10"),
        QStringLiteral("FileVersion"), QStringLiteral("UploadDate"), QStringLiteral("FileSize"),
        QStringLiteral("DSP_support"), QStringLiteral("WithSource"), QStringLiteral("WithDemo"),
        QStringLiteral("Condition"), QStringLiteral("FileURL"), QStringLiteral("AuthorName"),
        QStringLiteral("D10a"), QStringLiteral("D20a"), QStringLiteral("D30a"),
        QStringLiteral("C10a")};
}

TForm1::TForm1(const QString &home, const AppSettings &settings, QWidget *parent)
    : QMainWindow(parent)
    , m_home(home)
    , m_settings(settings)
{
    setObjectName(QStringLiteral("Form1"));
    FormStorage1 = std::make_unique<qb::TFormStorage>(this);
    DBFilter1 = new TDBFilter(this);
    DBFilter1->setObjectName(QStringLiteral("DBFilter1"));
    DBSortit1 = new TDBSortit(this);
    DBSortit1->setObjectName(QStringLiteral("DBSortit1"));
    buildMenus();
    auto *client = new QWidget(this);
    client->setObjectName(QStringLiteral("client"));
    auto *column = new QVBoxLayout(client);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    buildSpeedBar();
    column->addWidget(SpeedBar1);
    buildPages();
    column->addWidget(PageControl1, 1);
    setCentralWidget(client);
    statusBar()->setSizeGripEnabled(true);
    buildMarksAndLooks();

    // A client area of 535 x 368, centred until a stored placement applies.
    client->setMinimumSize(300, 200);
    resize(535, 368 + menuBar()->sizeHint().height() + statusBar()->sizeHint().height());
    qb::centerOnScreen(this);
    registerStoredProperties();
    appShell().setMailProgram(m_settings.mailProgram);
}

TForm1::~TForm1()
{
    // Settings are saved when the window closes; otherwise when it goes, once they
    // were restored.
    if (!m_saved && FormStorage1->restoredOnce())
        FormStorage1->SaveFormPlacement();
    if (Form1 == this)
        Form1 = nullptr;
    if (MainServices == this)
        MainServices = nullptr;
}

// ---------------------------------------------------------------- layout

void TForm1::buildMenus()
{
    File1 = menuBar()->addMenu(QStringLiteral("&File"));
    File1->setObjectName(QStringLiteral("File1"));
    Update1 = File1->addAction(QStringLiteral("&Update DB"));
    UpdateForced1 = File1->addAction(QStringLiteral("Update DB, &fetch even if unchanged"));
    Preview1 = File1->addAction(QStringLiteral("P&review"));
    Print1 = File1->addAction(QStringLiteral("&Print"));
    SavePdf1 = File1->addAction(QStringLiteral("Save as P&DF..."));
    File1->addSeparator();
    Exit1 = File1->addAction(QStringLiteral("&Exit"));

    Tools1 = menuBar()->addMenu(QStringLiteral("&Tools"));
    Tools1->setObjectName(QStringLiteral("Tools1"));
    Find1 = Tools1->addAction(QStringLiteral("&Find.."));
    Filter1 = Tools1->addAction(QStringLiteral("Fi&lter.."));
    Sort1 = Tools1->addAction(QStringLiteral("&Sort.."));
    Tools1->addSeparator();
    Download1 = Tools1->addAction(QStringLiteral("&Download"));
    Checkfile1 = Tools1->addAction(QStringLiteral("&Check filename"));
    Tools1->addSeparator();
    NewFiles1 = Tools1->addAction(QStringLiteral("&New files"));
    NewFiles1->setCheckable(true);

    Help1 = menuBar()->addAction(QStringLiteral("&About"));

    const struct
    {
        QAction *action;
        const char *name;
        QKeySequence keys;
        void (TForm1::*handler)();
    } commands[] = {
        {Update1, "Update1", QKeySequence(Qt::Key_F5), &TForm1::Update1Click},
        {UpdateForced1, "UpdateForced1", QKeySequence(Qt::SHIFT | Qt::Key_F5),
            &TForm1::UpdateForced1Click},
        {Preview1, "Preview1", QKeySequence(), &TForm1::Preview1Click},
        {Print1, "Print1", QKeySequence(Qt::CTRL | Qt::Key_P), &TForm1::Print1Click},
        {SavePdf1, "SavePdf1", QKeySequence(), &TForm1::SavePdf1Click},
        {Exit1, "Exit1", QKeySequence(), &TForm1::Exit1Click},
        {Find1, "Find1", QKeySequence(Qt::CTRL | Qt::Key_F), &TForm1::Find1Click},
        {Filter1, "Filter1", QKeySequence(Qt::CTRL | Qt::Key_L), &TForm1::Filter1Click},
        {Sort1, "Sort1", QKeySequence(), &TForm1::Sort1Click},
        {Download1, "Download1", QKeySequence(Qt::CTRL | Qt::Key_D), &TForm1::Download1Click},
        {Checkfile1, "Checkfile1", QKeySequence(), &TForm1::Checkfile1Click},
        {NewFiles1, "NewFiles1", QKeySequence(Qt::CTRL | Qt::Key_N), &TForm1::NewFiles1Click},
        {Help1, "Help1", QKeySequence(), &TForm1::Help1Click},
    };
    for (const auto &c : commands) {
        c.action->setObjectName(QLatin1String(c.name));
        if (!c.keys.isEmpty())
            c.action->setShortcut(c.keys);
        const auto handler = c.handler;
        qb::connectGuarded(c.action, &QAction::triggered, this, handler);
    }

    // The file grid's pop-up menu shares the Tools menu's commands.
    PopupMenu1 = new QMenu(this);
    PopupMenu1->setObjectName(QStringLiteral("PopupMenu1"));
    const struct
    {
        const char *name;
        const char *text;
        void (TForm1::*handler)();
    } popup[] = {
        {"Find2", "&Find..", &TForm1::Find1Click},
        {"Filter2", "Fi&lter..", &TForm1::Filter1Click},
        {"Sort2", "&Sort..", &TForm1::Sort1Click},
        {"Download2", "&Download", &TForm1::Download1Click},
        {"Checkfilename1", "&Check filename", &TForm1::Checkfile1Click},
    };
    for (const auto &p : popup) {
        QAction *a = PopupMenu1->addAction(QLatin1String(p.text));
        a->setObjectName(QLatin1String(p.name));
        const auto handler = p.handler;
        qb::connectGuarded(a, &QAction::triggered, this, handler);
    }

    // "New files" goes with the commands that change what the grid shows.
    NewFiles2 = new QAction(QStringLiteral("&New files"), PopupMenu1);
    QAction *download2 = PopupMenu1->findChild<QAction *>(QStringLiteral("Download2"));
    PopupMenu1->insertAction(download2, NewFiles2);
    NewFiles2->setObjectName(QStringLiteral("NewFiles2"));
    NewFiles2->setCheckable(true);
    qb::connectGuarded(NewFiles2, &QAction::triggered, this, &TForm1::NewFiles1Click);

    PopupMenu2 = new QMenu(this);
    PopupMenu2->setObjectName(QStringLiteral("PopupMenu2"));
    Gotolocation1 = PopupMenu2->addAction(QStringLiteral("Goto location"));
    Gotolocation1->setObjectName(QStringLiteral("Gotolocation1"));
    SendEmail1 = PopupMenu2->addAction(QStringLiteral("Send E-mail"));
    SendEmail1->setObjectName(QStringLiteral("SendEmail1"));
    qb::connectGuarded(Gotolocation1, &QAction::triggered, this, &TForm1::Gotolocation1Click);
    qb::connectGuarded(SendEmail1, &QAction::triggered, this, &TForm1::SendEmail1Click);
    PopupMenu2->addSeparator();
    Testmirrors1 = PopupMenu2->addAction(QStringLiteral("&Test mirrors"));
    Testmirrors1->setObjectName(QStringLiteral("Testmirrors1"));
    qb::connectGuarded(Testmirrors1, &QAction::triggered, this, &TForm1::Testmirrors1Click);
}

namespace {
// The speed bar's buttons: their section (0 "File", 1 "Tools"), name, picture, hint and
// command.
struct SpeedButtonItem
{
    int section;
    const char *name;
    const char *glyph;
    const char *hint;
    void (TForm1::*handler)();
};
const SpeedButtonItem speedButtons[] = {
    {0, "SpeedItem1", "UpdateDB", "Update DB|", &TForm1::Update1Click},
    {0, "SpeedItem2", "Print", "Print|", &TForm1::Print1Click},
    {0, "SpeedItem3", "Preview", "Preview|", &TForm1::Preview1Click},
    {1, "SpeedItem4", "Find", "Find|", &TForm1::Find1Click},
    {1, "SpeedItem5", "Filter", "Filter|", &TForm1::Filter1Click},
    {1, "SpeedItem6", "Sort", "Sort|", &TForm1::Sort1Click},
    {1, "SpeedItem7", "Download", "Download|", &TForm1::Download1Click},
    {1, "SpeedItem8", "CheckFile", "Check filename|", &TForm1::Checkfile1Click},
};
} // namespace

QFont TForm1::positionFont()
{
    QFont arial(QStringLiteral("Arial"));
    arial.setPixelSize(11);
    return arial;
}

void TForm1::lookUpFonts()
{
    // A text in each: what Qt finds for the letters of the grid and of the position
    // strip is then kept for the window to come.
    for (const QFont &font : {qb::msSansSerif(), positionFont()})
        QFontMetrics(font).horizontalAdvance(QStringLiteral("15/2345 Delphi"));
}

void TForm1::decodePicturesAhead()
{
    QStringList glyphs;
    for (const SpeedButtonItem &b : speedButtons)
        glyphs.append(QLatin1String(b.glyph));
    qb::loadResourceIconsAhead(glyphs);
}

void TForm1::buildSpeedBar()
{
    SpeedBar1 = new qb::TSpeedBar(this);
    SpeedBar1->setObjectName(QStringLiteral("SpeedBar1"));
    SpeedBar1->setFixedHeight(qb::TSpeedBar::BarHeight);
    const int sections[] = {SpeedBar1->addSection(QStringLiteral("File")),
        SpeedBar1->addSection(QStringLiteral("Tools"))};
    for (const SpeedButtonItem &b : speedButtons) {
        qb::TSpeedButton *button = SpeedBar1->addButton(sections[b.section], QLatin1String(b.name),
            qb::loadResourceIcon(QLatin1String(b.glyph)), QLatin1String(b.hint));
        const auto handler = b.handler;
        qb::connectGuarded(button, &QAbstractButton::clicked, this, handler);
    }

    // The directory and category lists, right of the buttons.
    RxDBLookupCombo2 = new qb::TRxDBLookupCombo(SpeedBar1);
    RxDBLookupCombo2->setObjectName(QStringLiteral("RxDBLookupCombo2"));
    RxDBLookupCombo2->setAccessibleName(QStringLiteral("Archive directory"));
    RxDBLookupCombo2->setLookupDisplay(QStringLiteral("Info"));
    RxDBLookupCombo2->setDropDownCount(8);
    RxDBLookupCombo2->setDropDownWidth(250);
    SpeedBar1->placeWidget(RxDBLookupCombo2, 228, 145);
    RxDBLookupCombo1 = new qb::TRxDBLookupCombo(SpeedBar1);
    RxDBLookupCombo1->setObjectName(QStringLiteral("RxDBLookupCombo1"));
    RxDBLookupCombo1->setAccessibleName(QStringLiteral("Category"));
    RxDBLookupCombo1->setLookupDisplay(QStringLiteral("Name"));
    RxDBLookupCombo1->setDropDownCount(8);
    RxDBLookupCombo1->setDropDownWidth(200);
    RxDBLookupCombo1->setEnabled(false);
    SpeedBar1->placeWidget(RxDBLookupCombo1, 382, 145);
    for (qb::TRxDBLookupCombo *c : {RxDBLookupCombo2, RxDBLookupCombo1}) {
        c->setDisplayEmpty(allText());
        c->setHint(QStringLiteral("Push ESCAPE for All"));
    }
    qb::connectGuarded(
        RxDBLookupCombo2, &qb::TRxDBLookupCombo::OnChange, this, &TForm1::RxDBLookupCombo2Change);
    qb::connectGuarded(
        RxDBLookupCombo1, &qb::TRxDBLookupCombo::OnChange, this, &TForm1::RxDBLookupCombo1Change);
}

void TForm1::buildPages()
{
    PageControl1 = new qb::TPageControl(this);
    PageControl1->setObjectName(QStringLiteral("PageControl1"));
    TabSheet1 = buildFilesPage();
    TabSheet2 = buildMoreInfoPage();
    TabSheet3 = buildOptionsPage();
    PageControl1->addTab(TabSheet1, QStringLiteral("Quill-Files"));
    PageControl1->addTab(TabSheet2, QStringLiteral("More info"));
    PageControl1->addTab(TabSheet3, QStringLiteral("Options"));
    PageControl1->setCurrentWidget(TabSheet1);
    qb::connectGuarded(
        PageControl1, &QTabWidget::currentChanged, this, &TForm1::PageControl1Change);
}

QWidget *TForm1::buildFilesPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet1"));
    auto *layout = new QVBoxLayout(page);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    DBGrid1 = new qb::TDBGrid(page);
    DBGrid1->setObjectName(QStringLiteral("DBGrid1"));
    DBGrid1->setAccessibleName(QStringLiteral("Files"));
    QList<qb::TColumn> columns;
    for (const QString &f : fileGridFields()) {
        qb::TColumn c;
        c.FieldName = f;
        c.Title = f;
        if (f == u"FileName")
            c.Color = kBlue;
        columns << c;
    }
    DBGrid1->setColumns(columns);
    DBGrid1->setOptions(qb::dgTitles | qb::dgIndicator | qb::dgColumnResize | qb::dgColLines
        | qb::dgRowLines | qb::dgRowSelect | qb::dgMultiSelect);
    DBGrid1->setPopupMenu(PopupMenu1);
    layout->addWidget(DBGrid1, 1);

    DBMemo1 = new qb::TDBMemo(page);
    DBMemo1->setObjectName(QStringLiteral("DBMemo1"));
    DBMemo1->setAccessibleName(QStringLiteral("Description"));
    DBMemo1->setDataField(QStringLiteral("Description"));
    DBMemo1->setTextColor(kRed);
    DBMemo1->setFixedHeight(83);
    layout->addWidget(DBMemo1);

    auto *strip = new QFrame(page);
    strip->setObjectName(QStringLiteral("Panel1"));
    strip->setFrameStyle(QFrame::Panel | QFrame::Sunken);
    strip->setFixedHeight(17);
    auto *stripLayout = new QHBoxLayout(strip);
    stripLayout->setContentsMargins(1, 1, 1, 1);
    DBPos1 = new qb::TDBPos(strip);
    DBPos1->setObjectName(QStringLiteral("DBPos1"));
    DBPos1->setAccessibleName(QStringLiteral("Record position"));
    DBPos1->setFont(positionFont());
    DBPos1->setForeColor(kRed);
    stripLayout->addWidget(DBPos1);
    layout->addWidget(strip);
    return page;
}

QWidget *TForm1::buildMoreInfoPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet2"));
    auto *row = new QHBoxLayout(page);
    auto *left = new QVBoxLayout;
    left->setSpacing(2);
    const struct
    {
        const char *caption;
        const char *field;
        qb::TDBText **text;
        const char *name;
    } items[] = {
        {"Author Name", "AuthorName", &DBText1, "DBText1"},
        {"URL", "URL", &DBText2, "DBText2"},
        {"Page Title", "PageTitle", &DBText3, "DBText3"},
        {"Contact", "Contact", &DBText4, "DBText4"},
        {"Contact-EMAIL", "Contact-EMAIL", &DBText5, "DBText5"},
        {"Category", "Name", &DBText6, "DBText6"},
    };
    for (const auto &it : items) {
        auto *caption = new QLabel(QLatin1String(it.caption), page);
        auto *text = new qb::TDBText(page);
        text->setObjectName(QLatin1String(it.name));
        text->setDataField(QLatin1String(it.field));
        text->setAccessibleName(QLatin1String(it.caption));
        caption->setBuddy(text);
        *it.text = text;
        left->addWidget(caption);
        left->addWidget(text);
        left->addSpacing(4);
    }
    left->addStretch(1);
    for (qb::TDBText *t : {DBText1, DBText3, DBText4, DBText6})
        t->setTextColor(kRed);
    for (qb::TDBText *t : {DBText2, DBText5}) {
        t->setTextColor(kFuchsia);
        t->setLink(true);
    }
    qb::connectGuarded(DBText2, &qb::TDBText::clicked, this, &TForm1::DBText2Click);
    qb::connectGuarded(DBText5, &qb::TDBText::clicked, this, &TForm1::DBText5Click);
    row->addLayout(left, 1);

    auto *right = new QVBoxLayout;
    auto *caption = new QLabel(QStringLiteral("Other files of this author:"), page);
    caption->setWordWrap(true);
    DBLookupListBox1 = new qb::TDBLookupListBox(page);
    DBLookupListBox1->setObjectName(QStringLiteral("DBLookupListBox1"));
    DBLookupListBox1->setAccessibleName(QStringLiteral("Other files of this author"));
    DBLookupListBox1->setListField(QStringLiteral("FileName"));
    caption->setBuddy(DBLookupListBox1);
    right->addWidget(caption);
    right->addWidget(DBLookupListBox1, 1);
    auto *rightColumn = new QWidget(page);
    rightColumn->setLayout(right);
    rightColumn->setFixedWidth(139);
    right->setContentsMargins(0, 0, 0, 0);
    row->addWidget(rightColumn);
    qb::connectGuarded(DBLookupListBox1, &qb::TDBLookupListBox::doubleClicked, this,
        &TForm1::DBLookupListBox1DblClick);
    return page;
}

QWidget *TForm1::buildOptionsPage()
{
    auto *page = new QWidget;
    page->setObjectName(QStringLiteral("TabSheet3"));
    auto *layout = new QVBoxLayout(page);

    auto *site = new QGroupBox(QStringLiteral("Site and location for downloading"), page);
    site->setObjectName(QStringLiteral("GroupBox1"));
    auto *siteLayout = new QVBoxLayout(site);
    BWCCRadioButton1 = new qb::TBWCCRadioButton(QStringLiteral("Poland"), site);
    BWCCRadioButton1->setObjectName(QStringLiteral("BWCCRadioButton1"));
    BWCCRadioButton1->setChecked(true);
    BWCCRadioButton2 = new qb::TBWCCRadioButton(QStringLiteral("Mirror"), site);
    BWCCRadioButton2->setObjectName(QStringLiteral("BWCCRadioButton2"));
    BWCCRadioButton2->setMinimumWidth(277);
    BWCCRadioButton1->setAccessibleName(QStringLiteral("Download from the primary site"));
    BWCCRadioButton2->setAccessibleName(QStringLiteral("Download from the chosen mirror"));
    // The primary site's base URL, beside the button that chooses it.
    auto *primaryRow = new QHBoxLayout;
    primaryRow->addWidget(BWCCRadioButton1);
    auto *primaryLabel = new QLabel(QStringLiteral("Primary &site:"), site);
    primaryRow->addWidget(primaryLabel);
    m_primarySiteEdit = new QLineEdit(m_settings.primarySite, site);
    m_primarySiteEdit->setObjectName(QStringLiteral("m_primarySiteEdit"));
    m_primarySiteEdit->setAccessibleName(QStringLiteral("Base URL of the primary site"));
    m_primarySiteEdit->setToolTip(
        QStringLiteral("The http:// or https:// address under which the primary site keeps "
                       "off-line/dsp_db.zip and ftp/"));
    primaryLabel->setBuddy(m_primarySiteEdit);
    primaryRow->addWidget(m_primarySiteEdit, 1);
    siteLayout->addLayout(primaryRow);
    siteLayout->addWidget(BWCCRadioButton2);
    qb::connectGuarded(
        m_primarySiteEdit, &QLineEdit::editingFinished, this, &TForm1::primarySiteEdited);
    qb::connectGuarded(
        BWCCRadioButton1, &QAbstractButton::clicked, this, &TForm1::BWCCRadioButton1Click);
    qb::connectGuarded(
        BWCCRadioButton2, &QAbstractButton::clicked, this, &TForm1::BWCCRadioButton2Click);

    DownDir = new qb::TDirectoryEdit(site);
    DownDir->setObjectName(QStringLiteral("DownDir"));
    DownDir->setAccessibleName(QStringLiteral("Download folder"));
    DownDir->setMode(qb::TDirectoryEdit::Mode::DialogOnly);
    DownDir->setAllowCreate(true);
    DownDir->setDialogTitle(QStringLiteral("Folder for downloaded files"));
    DownDir->setText(QDir::toNativeSeparators(defaultDownloadFolder()));
    auto *folderLabel = new QLabel(QStringLiteral("&Download folder:"), site);
    folderLabel->setBuddy(DownDir);
    siteLayout->addWidget(folderLabel);
    siteLayout->addWidget(DownDir);
    layout->addWidget(site);

    auto *mirrors = new QGroupBox(QStringLiteral("Mirrors of DSP"), page);
    mirrors->setObjectName(QStringLiteral("GroupBox2"));
    auto *mirrorLayout = new QVBoxLayout(mirrors);
    DBGrid2 = new qb::TDBGrid(mirrors);
    DBGrid2->setObjectName(QStringLiteral("DBGrid2"));
    DBGrid2->setAccessibleName(QStringLiteral("Mirrors"));
    DBGrid2->setOptions(
        qb::dgTitles | qb::dgRowLines | qb::dgColLines | qb::dgRowSelect | qb::dgColumnResize);
    DBGrid2->setPopupMenu(PopupMenu2);
    // The mirror test's results go under the grid, once there are any; the panel that
    // shows them is made when first needed (mirrorHealth()).
    m_mirrorSplitter = new QSplitter(Qt::Vertical, mirrors);
    m_mirrorSplitter->setObjectName(QStringLiteral("MirrorSplitter"));
    m_mirrorSplitter->setChildrenCollapsible(false);
    m_mirrorSplitter->addWidget(DBGrid2);
    mirrorLayout->addWidget(m_mirrorSplitter);
    layout->addWidget(mirrors, 1);

    m_stopMirrorTest = new QShortcut(QKeySequence(Qt::Key_Escape), page);
    m_stopMirrorTest->setContext(Qt::WidgetWithChildrenShortcut);
    m_stopMirrorTest->setEnabled(false); // Escape means nothing here while no test runs
    return page;
}

MirrorHealthPanel *TForm1::mirrorHealth() const
{
    // Hidden until the first test: no part of the window's first showing.
    if (!m_mirrorHealth)
        const_cast<TForm1 *>(this)->buildMirrorHealth();
    return m_mirrorHealth;
}

void TForm1::buildMirrorHealth()
{
    m_mirrorHealth = new MirrorHealthPanel(m_mirrorSplitter);
    m_mirrorSplitter->addWidget(m_mirrorHealth);
    connect(m_stopMirrorTest, &QShortcut::activated, m_mirrorHealth, &MirrorHealthPanel::stop);
    connect(m_mirrorHealth, &MirrorHealthPanel::runningChanged, this, [this](bool running) {
        m_stopMirrorTest->setEnabled(running);
        Testmirrors1->setText(
            running ? QStringLiteral("S&top testing mirrors") : QStringLiteral("&Test mirrors"));
    });
    connect(m_mirrorHealth, &MirrorHealthPanel::statusText, this,
        [this](const QString &text) { statusBar()->showMessage(text); });
    connect(m_mirrorHealth, &MirrorHealthPanel::mirrorChosen, this, [this](const QString &url) {
        qb::runGuarded(this, [this, url] {
            // The list may have changed since the test (a catalog update).
            if (m_dm && m_dm->Table5->Active()
                && m_dm->Table5->Locate(QStringLiteral("URL"), url)) {
                DBGrid2->setFocus();
                return;
            }
            statusBar()->showMessage(QStringLiteral("That mirror is no longer in the list"));
        });
    });
}

void TForm1::registerStoredProperties()
{
    FormStorage1->addStoredBool(
        QStringLiteral("BWCCRadioButton1.Checked"),
        [this] { return BWCCRadioButton1->isChecked(); },
        [this](bool v) { BWCCRadioButton1->setChecked(v); });
    FormStorage1->addStoredBool(
        QStringLiteral("BWCCRadioButton2.Checked"),
        [this] { return BWCCRadioButton2->isChecked(); },
        [this](bool v) { BWCCRadioButton2->setChecked(v); });
    FormStorage1->addStoredText(
        QStringLiteral("DownDir.Text"), [this] { return DownDir->Text(); },
        [this](const QString &v) {
            // An empty stored text keeps the folder the window starts with.
            if (!v.trimmed().isEmpty())
                DownDir->setText(v);
        });
    FormStorage1->addStoredText(
        QStringLiteral("BWCCRadioButton2.Caption"), [this] { return BWCCRadioButton2->Caption(); },
        [this](const QString &v) { BWCCRadioButton2->setCaption(v); });
}

void TForm1::bindCatalog(TDM1 *dm)
{
    m_dm = dm;
    DBFilter1->setDataset(dm->Table1);
    DBSortit1->setTable(dm->Table1);
    DBGrid1->setDataSource(dm->DataSource1);
    DBMemo1->setDataSource(dm->DataSource1);
    DBPos1->setDataset(dm->Table1);
    // Shown at once: with no catalog no move of the table follows to show it.
    try {
        DBPos1->SyncWithDataset();
    } catch (const EDBEngineError &) { }
    for (qb::TDBText *t : {DBText1, DBText2, DBText3, DBText4, DBText5})
        t->setDataSource(dm->DataSource2);
    DBText6->setDataSource(dm->DataSource3);
    DBLookupListBox1->setListSource(dm->DataSource6);
    DBGrid2->setDataSource(dm->DataSource5);
    RxDBLookupCombo2->setLookupSource(dm->DataSource8);
    RxDBLookupCombo1->setLookupSource(dm->DataSource7);
    // The indexes the sort noted and added belong to the files the update replaced.
    connect(dm, &TDM1::catalogReplaced, this, [] { TDBSortit::forgetCatalogIndexes(); });
    // Closing the files table (for an update) lifts its record set: the command follows.
    connect(dm->Table1, &TTable::activeChanged, this, [this] {
        const bool on = m_dm && m_dm->Table1->hasRecordSet();
        NewFiles1->setChecked(on);
        NewFiles2->setChecked(on);
    });
}

// ---------------------------------------------------------------- marks and looks

namespace {

// Byte counts with the user's digit grouping, grouped also where the locale's
// default omits it (as the C locale does).
QString groupedNumber(qint64 n)
{
    QLocale locale;
    locale.setNumberOptions(locale.numberOptions() & ~QLocale::OmitGroupSeparator);
    return locale.toString(n);
}

// The grid's two pictures, drawn rather than loaded so that they scale with the row.
QIcon drawnPicture(bool downloaded)
{
    QIcon icon;
    for (const int side : {16, 32}) {
        QPixmap pixmap(side, side);
        pixmap.fill(Qt::transparent);
        QPainter p(&pixmap);
        p.setRenderHint(QPainter::Antialiasing);
        const qreal u = side / 16.0;
        if (downloaded) {
            // A green check mark.
            QPen pen(QColor(0, 150, 0), 2.5 * u, Qt::SolidLine, Qt::RoundCap, Qt::RoundJoin);
            p.setPen(pen);
            QPainterPath tick;
            tick.moveTo(3 * u, 8.5 * u);
            tick.lineTo(6.5 * u, 12 * u);
            tick.lineTo(13 * u, 4 * u);
            p.drawPath(tick);
        } else {
            // An orange disc with a white exclamation mark.
            p.setPen(Qt::NoPen);
            p.setBrush(QColor(230, 120, 0));
            p.drawEllipse(QRectF(1 * u, 1 * u, 14 * u, 14 * u));
            p.setBrush(Qt::white);
            p.drawRoundedRect(QRectF(7 * u, 3.5 * u, 2 * u, 6 * u), u, u);
            p.drawEllipse(QRectF(7 * u, 10.8 * u, 2 * u, 2 * u));
        }
        p.end();
        icon.addPixmap(pixmap);
        icon.addPixmap(pixmap, QIcon::Selected);
    }
    return icon;
}

const QString kLegend = QStringLiteral(
    "(Green check: downloaded. Orange mark: changed in the archive since it was downloaded.)");

} // namespace

void TForm1::buildMarksAndLooks()
{
    m_marks = new FileMarks(DBGrid1, this);
    m_marksLabel = new QLabel(statusBar());
    m_marksLabel->setObjectName(QStringLiteral("marksLabel"));
    statusBar()->addPermanentWidget(m_marksLabel);
    connect(m_marks, &FileMarks::changed, this, &TForm1::showMarksStatus);
    connect(m_marks, &FileMarks::dropped, this, &TForm1::marksDropped);

    m_downloaded = new DownloadedFiles(this);
    m_downloaded->setFolder(DownDir->Text());
    connect(DownDir, &qb::TDirectoryEdit::textChanged, m_downloaded,
        [this](const QString &folder) { m_downloaded->setFolder(folder); });
    connect(m_downloaded, &DownloadedFiles::changed, DBGrid1->gridModel(),
        &qb::DBGridModel::rowLooksChanged);
    DBGrid1->gridModel()->setRowLooks(0, [this](int row) { return lookOfFileRow(row); });
}

QString TForm1::marksStatusText() const
{
    const int count = m_marks->count();
    if (count == 0)
        return {};
    const QString bytes = groupedNumber(m_marks->totalBytes());
    QString text = count == 1
        ? QStringLiteral("1 file marked, %1 bytes").arg(bytes)
        : QStringLiteral("%1 files marked, %2 bytes").arg(groupedNumber(count), bytes);
    if (const int hidden = m_marks->hiddenCount(); hidden > 0) {
        text += hidden == 1 ? QStringLiteral("; 1 not shown, downloaded too")
                            : QStringLiteral("; %1 not shown, downloaded too").arg(hidden);
    }
    return text;
}

void TForm1::showMarksStatus()
{
    m_marksLabel->setText(marksStatusText());
}

void TForm1::marksDropped(int count)
{
    statusBar()->showMessage(count == 1
            ? QStringLiteral("1 mark dropped: its file is gone from the catalog")
            : QStringLiteral("%1 marks dropped: their files are gone from the catalog")
                  .arg(groupedNumber(count)));
}

qb::TRowLook TForm1::lookOfFileRow(int row) const
{
    // No folder listing, no read of the row.
    if (!m_dm || m_downloaded->isEmpty())
        return {};
    TTable *files = m_dm->Table1;
    const TField *name = files->FindField(QStringLiteral("FileName"));
    if (!name)
        return {};
    const qint64 local = m_downloaded->sizeOf(files->rowText(row, name->Index()));
    if (local < 0)
        return {};
    qint64 catalog = -1;
    if (const TField *size = files->FindField(QStringLiteral("FileSize"))) {
        try {
            const qb::Value v = files->rowValue(row, size->Index());
            if (v.kind() == qb::Value::Kind::Integer)
                catalog = v.intValue();
            else if (v.kind() == qb::Value::Kind::Float)
                catalog = qint64(v.realValue());
        } catch (const EDBEngineError &) { }
    }
    // The pictures are drawn when a row first shows one.
    if (catalog < 0 || catalog == local) {
        if (m_downloadedPicture.isNull())
            m_downloadedPicture = drawnPicture(true);
        return {m_downloadedPicture,
            QStringLiteral("Downloaded: the download folder holds this file (%1 bytes).\n")
                    .arg(groupedNumber(local))
                + kLegend};
    }
    if (m_changedPicture.isNull())
        m_changedPicture = drawnPicture(false);
    return {m_changedPicture,
        QStringLiteral("Changed in the archive: the copy in the download folder has %1 bytes, "
                       "the catalog gives %2 bytes.\n")
                .arg(groupedNumber(local), groupedNumber(catalog))
            + kLegend};
}

// ---------------------------------------------------------------- life cycle

void TForm1::FormCreate()
{
    // 1. The hand cursor for the link texts.
    registerHandCursor();
    DBText2->setCursor(handCursor());
    DBText5->setCursor(handCursor());
    // 2. The caption.
    setWindowTitle(quillCaption());
    // 3. The program's folder.
    ExePath = QDir::toNativeSeparators(QDir(m_home).absolutePath());
    if (!ExePath.endsWith(QDir::separator()))
        ExePath += QDir::separator();
    // 4. The download list.
    SelectedFiles.clear();
    // 5. The settings file.
    FormStorage1->setIniFileName(ExePath + QStringLiteral("Qb.ini"));
    MainServices = this;
}

void TForm1::FormShow()
{
    const qb::TFormStorage::Outcome restored = FormStorage1->RestoreFormPlacement();
    if (!restored.ok)
        statusBar()->showMessage(restored.message);
}

void TForm1::showEvent(QShowEvent *event)
{
    QMainWindow::showEvent(event);
    if (!event->spontaneous())
        qb::runGuarded(this, [this] { FormShow(); });
}

void TForm1::closeEvent(QCloseEvent *event)
{
    // A mirror test ends with the window: no request outlives it.
    if (m_mirrorHealth)
        m_mirrorHealth->stop();
    const qb::TFormStorage::Outcome saved = FormStorage1->SaveFormPlacement();
    m_saved = saved.ok;
    if (!saved.ok)
        qb::messageBoxes().showError(this, saved.message);
    FormClose();
    event->accept();
}

void TForm1::FormClose()
{
    // Removes the indexes that sorting added during the run; failures are ignored.
    // The author's other files hold the files table open too, which would keep the
    // table from being reopened for exclusive use: they close first.
    try {
        if (m_dm)
            m_dm->Table6->Close();
        DBSortit1->DropSortIndexes();
    } catch (...) { }
}

bool TForm1::catalogTableReady(TTable *table)
{
    if (table->Active())
        return true;
    qb::messageBoxes().showMessage(this, unavailableText(table));
    return false;
}

QString TForm1::unavailableText(const TTable *table) const
{
    if (!m_dm->Table1->Active())
        return notInstalledText();
    // The table failed at start (which was said then): name it rather than the field.
    return QStringLiteral("%1 could not be opened, so this is not available.\n"
                          "Choose Update DB in the File menu to download the catalog again.")
        .arg(table->TableName());
}

QString TForm1::notInstalledText()
{
    return QStringLiteral("The catalog is not installed yet.\n"
                          "Choose Update DB in the File menu to download it.");
}

void TForm1::PageControl1Change()
{
    if (!m_dm)
        return;
    if (PageControl1->currentWidget() == TabSheet2) {
        // Without a catalog there are no other files of an author to list.
        if (!m_dm->Table1->Active()) {
            qb::messageBoxes().showMessage(this, notInstalledText());
            return;
        }
        m_dm->Table6->Open();
    } else {
        m_dm->Table6->Close();
    }
}

// ---------------------------------------------------------------- commands

void TForm1::Update1Click()
{
    showUpdateDialog(this);
}

void TForm1::NewFiles1Click()
{
    if (!m_dm || !catalogTableReady(m_dm->Table1))
        return;
    TTable *files = m_dm->Table1;
    if (files->hasRecordSet()) {
        files->setRecordSet(nullptr);
        statusBar()->clearMessage();
    } else {
        const qb::Result<qb::catalog::NewSinceLastUpdate> news
            = qb::catalog::compareWithPreviousKeys(m_dm->catalogFolder(), files->TableName());
        if (!news) {
            NewFiles1->setChecked(false);
            NewFiles2->setChecked(false);
            qb::messageBoxes().showMessage(
                this, QStringLiteral("What is new cannot be told: %1").arg(news.error().message));
            return;
        }
        files->setRecordSet(std::make_shared<const std::vector<quint32>>(news->records()));
        statusBar()->showMessage(qb::catalog::newFilesStatusText(*news));
    }
    NewFiles1->setChecked(files->hasRecordSet());
    NewFiles2->setChecked(files->hasRecordSet());
}

void TForm1::UpdateForced1Click()
{
    showUpdateDialog(this, true);
}

void TForm1::Preview1Click()
{
    if (m_dm)
        runCatalogReport(*m_dm, ReportAction::Preview, QString(), this);
}

void TForm1::Print1Click()
{
    if (m_dm)
        runCatalogReport(*m_dm, ReportAction::Print, QString(), this);
}

void TForm1::SavePdf1Click()
{
    if (m_dm)
        SaveReportPdfAs(*m_dm, this);
}

void TForm1::Exit1Click()
{
    close();
}

void TForm1::Find1Click()
{
    // Made once the start is done; asked for sooner, made now.
    if (!FormFind)
        FormFind = new TFormFind(this);
    FormFind->show();
    FormFind->raise();
    FormFind->activateWindow();
}

void TForm1::Filter1Click()
{
    DBFilter1->Execute();
}

void TForm1::Sort1Click()
{
    // The author's other files (the "More info" page) hold the files table open in this
    // program, which would keep the sort from reopening it for exclusive use and bring
    // the message that somebody else has it open. They close for the sort and open again.
    const bool otherFilesOpen = m_dm && m_dm->Table6->Active();
    if (otherFilesOpen)
        m_dm->Table6->Close();
    try {
        DBSortit1->Execute();
    } catch (...) {
        if (otherFilesOpen)
            m_dm->Table6->Open();
        throw;
    }
    if (otherFilesOpen)
        m_dm->Table6->Open();
}

void TForm1::Download1Click()
{
    SelectedRowKeys.clear();
    SelectedFiles.clear();
    if (!m_dm) {
        qb::messageBoxes().showMessage(
            this, QStringLiteral("Select first file(s) for downloading!"));
        return;
    }
    TTable *files = m_dm->Table1;
    // Marked files that the filter hides are fetched too: the filter is set aside
    // for the run (the dialog finds each file's record in the table) and put back
    // afterwards, with the file that was current.
    const bool setAside = m_marks->hiddenCount() > 0 && files->Active() && files->Filtered();
    TBookmark current;
    if (setAside) {
        current = files->GetBookmark();
        files->setFiltered(false);
    }
    const auto putBack = qScopeGuard([&] {
        if (!setAside)
            return;
        try {
            files->setFiltered(true);
            files->GotoBookmark(current);
        } catch (const EDBEngineError &) {
            // The file that was current is filtered out: the first one shown stays.
        }
        files->FreeBookmark(current);
    });
    QList<TRowKey> keys;
    for (const TRowKey key : m_marks->keys()) {
        if (files->rowOfRowKey(key) >= 0)
            keys << key;
    }
    CollectSelected(files, QStringLiteral("FileName"), keys, SelectedFiles);
    SelectedRowKeys = keys; // entry for entry with SelectedFiles
    if (SelectedFiles.isEmpty()) {
        qb::messageBoxes().showMessage(
            this, QStringLiteral("Select first file(s) for downloading!"));
        return;
    }
    showDownloadDialog(this);
    // What arrived shows in the grid at once, without waiting for the folder's notice.
    m_downloaded->relist();
}

void TForm1::Checkfile1Click()
{
    showCheckFileDialog(this, appShell());
}

void TForm1::Help1Click()
{
    if (!AboutBox)
        AboutBox = new TAboutBox(m_settings.makerPage, m_settings.makerEMail, this);
    TAboutBox *box = AboutBox;
    qb::runModal(box);
    box->deleteLater();
    AboutBox = nullptr;
}

// ---------------------------------------------------------------- links and site choice

void TForm1::showLinkRefusal(const QString &reason)
{
    statusBar()->showMessage(reason, 10000);
}

void TForm1::DBText2Click()
{
    if (!catalogTableReady(m_dm->Table2))
        return;
    const QString url = m_dm->Table2->FieldByName(QStringLiteral("URL"))->AsString();
    const qb::ShellResult r = appShell().openWebAddress(url);
    if (!r.ok)
        showLinkRefusal(r.reason);
}

void TForm1::DBText5Click()
{
    if (!catalogTableReady(m_dm->Table2))
        return;
    const QString address = m_dm->Table2->FieldByName(QStringLiteral("Contact-EMAIL"))->AsString();
    const qb::ShellResult r
        = RunProgram(QStringLiteral("netscape"), QStringLiteral("mailto:") + address, QString());
    if (!r.ok)
        showLinkRefusal(r.reason);
}

void TForm1::Gotolocation1Click()
{
    if (!catalogTableReady(m_dm->Table5))
        return;
    const QString url = m_dm->Table5->FieldByName(QStringLiteral("URL"))->AsString();
    const qb::ShellResult r = appShell().openWebAddress(url);
    if (!r.ok)
        showLinkRefusal(r.reason);
}

void TForm1::SendEmail1Click()
{
    if (!catalogTableReady(m_dm->Table5))
        return;
    const QString address = m_dm->Table5->FieldByName(QStringLiteral("ContactEMAIL"))->AsString();
    const qb::ShellResult r
        = RunProgram(QStringLiteral("netscape"), QStringLiteral("mailto:") + address, QString());
    if (!r.ok)
        showLinkRefusal(r.reason);
}

void TForm1::Testmirrors1Click()
{
    if (m_mirrorHealth && m_mirrorHealth->isRunning()) {
        m_mirrorHealth->stop();
        return;
    }
    TTable *mirrors = m_dm ? m_dm->Table5 : nullptr;
    const TField *urlField
        = mirrors && mirrors->Active() ? mirrors->FindField(QStringLiteral("URL")) : nullptr;
    if (!urlField) {
        statusBar()->showMessage(
            QStringLiteral("No mirror list to test: the mirror table is not open"));
        return;
    }
    // The rows are read where they stand: the current mirror (and with it the
    // "Mirror" choice) stays as it is.
    QStringList urls;
    for (int row = 0; row < mirrors->rowCount(); ++row)
        urls << mirrors->rowText(row, urlField->Index());
    mirrorHealth()->start(m_settings.primarySite, urls);
}

void TForm1::DBLookupListBox1DblClick()
{
    const QString name = m_dm->Table6->FieldByName(QStringLiteral("FileName"))->AsString();
    try {
        // A file hidden by the restriction or the filter is not found: the grid stays.
        m_dm->Table1->Locate(QStringLiteral("FileName"), name, loCaseInsensitive);
    } catch (const EDBEngineError &) { }
    PageControl1->setCurrentWidget(TabSheet1);
}

void TForm1::BWCCRadioButton1Click()
{
    if (BWCCRadioButton1->isChecked())
        BWCCRadioButton2->setCaption(QStringLiteral("Mirror"));
}

void TForm1::BWCCRadioButton2Click()
{
    if (!BWCCRadioButton2->isChecked())
        return;
    if (!m_dm->Table5->Active()) {
        // No mirrors to choose from: the primary site stays the choice.
        BWCCRadioButton1->setChecked(true);
        BWCCRadioButton2->setCaption(QStringLiteral("Mirror"));
        qb::messageBoxes().showMessage(this, unavailableText(m_dm->Table5));
        return;
    }
    BWCCRadioButton2->setCaption(m_dm->Table5->FieldByName(QStringLiteral("URL"))->AsString());
}

void TForm1::primarySiteEdited()
{
    QString error;
    const std::optional<QString> url = AppSettings::checkSiteUrl(m_primarySiteEdit->text(), &error);
    QPalette palette = m_primarySiteEdit->palette();
    palette.setColor(QPalette::Text, url ? QApplication::palette().color(QPalette::Text) : kRed);
    m_primarySiteEdit->setPalette(palette);
    if (!url) {
        // The site in use stays the last good one until the address is mended.
        statusBar()->showMessage(error);
        return;
    }
    m_primarySiteEdit->setText(*url);
    if (*url == m_settings.primarySite)
        return;
    m_settings.primarySite = *url;
    const QString failure = AppSettings::savePrimarySite(ExePath + QStringLiteral("Qb.ini"), *url);
    // A password in the address stays out of the status bar.
    const QString shown = QUrl(*url).toDisplayString(QUrl::RemovePassword);
    statusBar()->showMessage(
        failure.isEmpty() ? QStringLiteral("Primary site: %1").arg(shown) : failure);
}

void TForm1::odrediti()
{
    if (!BWCCRadioButton2->isChecked()) {
        SiteBaseURL = m_settings.primarySite;
        return;
    }
    // "Mirror" checked before any mirror row was chosen: the caption is still the
    // button's own word (or empty, from an empty mirror table), not an address. The current mirror
    // row is the one the user sees on the Options page; without one there is nothing to fetch from.
    const QString caption = BWCCRadioButton2->Caption().trimmed();
    if (caption.isEmpty() || caption == QStringLiteral("Mirror")) {
        QString url;
        if (m_dm && m_dm->Table5->Active() && !m_dm->Table5->IsEmpty())
            url = m_dm->Table5->FieldByName(QStringLiteral("URL"))->AsString().trimmed();
        if (url.isEmpty())
            throw std::runtime_error("Choose a mirror on the Options page");
        BWCCRadioButton2->setCaption(url);
    }
    SiteBaseURL = BWCCRadioButton2->Caption();
}

QString TForm1::downloadFolderText() const
{
    return DownDir->Text();
}

// ---------------------------------------------------------------- restriction

void TForm1::RxDBLookupCombo2Change()
{
    ::RxDBLookupCombo2Change(*m_dm, *this);
}

void TForm1::RxDBLookupCombo1Change()
{
    ::RxDBLookupCombo1Change(*m_dm, *this);
}

QString TForm1::directoryText() const
{
    return RxDBLookupCombo2->DisplayText();
}

QString TForm1::categoryText() const
{
    return RxDBLookupCombo1->DisplayText();
}

void TForm1::setCategoryListEnabled(bool enabled)
{
    RxDBLookupCombo1->setEnabled(enabled);
}

void TForm1::clearCategoryChoice()
{
    RxDBLookupCombo1->ClearValueQuietly();
}

// ---------------------------------------------------------------- CatalogHost

QString TForm1::exePath() const
{
    return ExePath;
}

void TForm1::hideSplash()
{
    if (Splashform)
        Splashform->hide();
}

void TForm1::showMessage(const QString &text)
{
    qb::messageBoxes().showMessage(nullptr, text);
}

void TForm1::runUpdateCommand()
{
    Update1Click();
}

void TForm1::syncPositionGauge(TTable *table)
{
    DBPos1->setDataset(table);
    DBPos1->SyncWithDataset();
}

bool TForm1::mirrorChecked() const
{
    return BWCCRadioButton2->isChecked();
}

void TForm1::setMirrorCaption(const QString &caption)
{
    BWCCRadioButton2->setCaption(caption);
}
