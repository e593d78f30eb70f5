#include "catalog/CatalogHost.h"
#include "catalog/DM1.h"
#include "check/CheckFileDialog.h"
#include "platform/shell/Shell.h"
#include "platform/tables/PxWriter.h"
#include "platform/widgets/DirectoryEdit.h"
#include "platform/widgets/GifImage.h"
#include "platform/widgets/MessageBoxes.h"
#include "tests/support/OpenFileLimit.h"
#include "tests/support/RecordingMessageBoxes.h"
#include "tests/support/RecordingShell.h"

#include <QDir>
#include <QFile>
#include <QGroupBox>
#include <QLineEdit>
#include <QListWidget>
#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QTemporaryDir>
#include <QTimer>
#include <QToolButton>
#include <QWindow>
#include <QtTest>

#include <atomic>
#include <fcntl.h>
#include <memory>
#include <stdexcept>
#include <sys/stat.h>
#include <unistd.h>

using namespace Qt::StringLiterals;
using Shown = qb::RecordingMessageBoxes::Shown;

namespace {

// Bounds of the steps that wait for the worker thread.
constexpr int ScanTimeout = 20000;

// Compared with the recorded message as a whole, so it has to equal the dialog's wording to the
// letter.
const QString NoMatch = u"No match found!"_s;

// The data module's window services, which the dialog does not use.
class QuietHost final : public CatalogHost
{
public:
    // The path is handed in with a trailing slash by init().
    explicit QuietHost(QString exePath)
        : m_exePath(std::move(exePath))
    { }
    QString exePath() const override { return m_exePath; }
    void hideSplash() override { }
    void showMessage(const QString &) override { }
    void runUpdateCommand() override { }
    void syncPositionGauge(TTable *) override { }
    bool mirrorChecked() const override { return false; }
    void setMirrorCaption(const QString &) override { }

private:
    QString m_exePath;
};

// Writes a files table FILES.DB into folder with one record per name.
bool writeFilesTable(const QString &folder, const QStringList &names)
{
    // The tests locate records by FileName; Description is filled with the same text in each
    // record.
    auto writer = qb::PxWriter::create(folder + u"/FILES.DB"_s,
        {qb::PxField {u"FileName"_s, qb::PxType::Alpha, 80, 0},
            qb::PxField {u"Description"_s, qb::PxType::Alpha, 40, 0}});
    // Failures come back as a bool because QVERIFY returns without a value and so fits void
    // functions; openCatalog() wraps the call in one.
    if (!writer.ok())
        return false;
    for (const QString &name : names) {
        if (!(*writer)->append({qb::Value::text(name), qb::Value::text(u"A file"_s)}).ok())
            return false;
    }
    // The result of finish() decides too: a table whose records were appended but not finished
    // counts as a failure.
    return (*writer)->finish().ok();
}

// Makes empty files (and their folders) below root; "name/" makes an empty folder.
bool buildTree(const QString &root, const QStringList &entries)
{
    // For "a/b/c/x.zip" the folders a/b/c are made first, then the empty file x.zip in them.
    // Folders that already exist are no error, so entries may share parents and come in any order.
    for (const QString &entry : entries) {
        const QString path = root + u'/' + entry;
        if (entry.endsWith(u'/')) {
            if (!QDir().mkpath(path))
                return false;
            // A folder entry has no file part, so the file creation below is left out for it.
            continue;
        }
        if (!QDir().mkpath(QFileInfo(path).path()))
            return false;
        // The file is closed when this object goes out of scope at the end of the round, so even a
        // tree of thousands of entries uses one descriptor at a time here.
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            return false;
    }
    return true;
}

// Returns copies in row order, so a result can still be compared after the next scan has emptied
// and refilled the list.
QStringList itemTexts(const QListWidget *list)
{
    QStringList texts;
    for (int i = 0; i < list->count(); ++i)
        texts << list->item(i)->text();
    return texts;
}

// Every file below root in the order a walk reports them.
QStringList walkOrder(const QString &root)
{
    // The handler fills this local by reference and it is returned right after Execute(), so the
    // function relies on Execute() running the walk to its end before it returns.
    QStringList order;
    qb::TFileIterator walk;
    walk.setRootFolder(root);
    walk.setOnAddFile([&order](qb::TFileIterator *, const QString &name, const qb::TFileInfo &) {
        order << name;
    });
    walk.Execute();
    return order;
}

// Runs an action inside the event that puts the watched widget on screen, once.
class CloseOnShow final : public QObject
{
public:
    // The action runs in the middle of the widget's event delivery, which is a moment that a test
    // waiting in an event loop could not hit by itself.
    explicit CloseOnShow(std::function<void()> action)
        : m_action(std::move(action))
    { }
    // Lets the test wait until the action has run.
    bool fired = false;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        // The flag is set before the action is called, so a further show event caused by the
        // action itself cannot start it again.
        if (event->type() == QEvent::Show && !fired) {
            fired = true;
            m_action();
        }
        // The event is passed on rather than swallowed, so the watched widget still handles being
        // shown.
        return QObject::eventFilter(watched, event);
    }

private:
    std::function<void()> m_action;
};

// Cuts the last part off a path: "/t/a/x.zip" gives "/t/a", with no trailing slash. Opened folders
// are cleaned to the same form before they are compared with it.
QString folderOf(const QString &path)
{
    return QFileInfo(path).absolutePath();
}

} // namespace

// QtTest calls init() before and cleanup() after each test function, and again for each data row,
// so tests share no catalog, tree or recorded calls. The usual order within a test is
// openCatalog(), buildTree(), makeDialog(), then scan().
class TestCheckFileDialog : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void layoutAndCaption();
    void captionShowsTheName_data();
    void captionShowsTheName();
    void listsMatchingFiles_data();
    void listsMatchingFiles();
    void scansEndingWithNoMatch_data();
    void scansEndingWithNoMatch();
    void rootWithTrailingSlash();
    void emptyFolderBoxDoesNothing();
    void clickOpensTheFolder();
    void arrowKeysOpenEachItem();
    void closedFilesTable();
    void handlerErrorReachesErrorBox();
    void closingMidScan_data();
    void closingMidScan();
    void commandCreatesShowsAndReleases();
    void deepCopyUnderALowOpenFileLimit();
    void unopenedFolderIsNamed();
    void namesThatAreNotUtf8();
    void progressAndStop();

private:
    // Writes FILES.DB with these names and makes `current` the current record.
    void openCatalog(const QStringList &names, const QString &current);
    std::unique_ptr<TForm3> makeDialog();
    // Starts a scan of folder and waits until the dialog shows its end.
    void scan(TForm3 &dialog, const QString &folder);
    // Valid between init() and cleanup(). It has no trailing slash, so callers add the separator
    // themselves.
    QString root() const { return m_tree->path(); }

    // The catalog and the searched tree live in separate temporary folders, so FILES.DB does not
    // turn up among the files a scan walks.
    std::unique_ptr<QTemporaryDir> m_home;
    std::unique_ptr<QTemporaryDir> m_tree;
    // The data module is given a raw pointer to this host, so the host has to outlive m_dm.
    std::unique_ptr<QuietHost> m_host;
    std::unique_ptr<TDM1> m_dm;
    // Held by value and reused by each test: m_shell is built on a reference to it, and init()
    // empties it instead of replacing it.
    qb::RecordingShell m_backend;
    std::unique_ptr<qb::Shell> m_shell;
    qb::RecordingMessageBoxes m_boxes;
};

// Builds the fixture from the bottom up: folders, host, data module, then the shell and the
// message boxes. A failed check here keeps QtTest from running the test function itself.
void TestCheckFileDialog::init()
{
    m_home = std::make_unique<QTemporaryDir>();
    m_tree = std::make_unique<QTemporaryDir>();
    QVERIFY(m_home->isValid());
    QVERIFY(m_tree->isValid());
    QVERIFY(QDir(m_home->path()).mkdir(u"DB"_s));
    m_host = std::make_unique<QuietHost>(m_home->path() + u'/');
    m_dm = std::make_unique<TDM1>(m_host.get());
    // The dialog's constructor takes just a shell, so it is through this global that it reaches
    // the files table. It has to be set before a dialog is created.
    DM1 = m_dm.get();
    m_backend.clear();
    m_shell = std::make_unique<qb::Shell>(m_backend);
    // Assigning a fresh object also drops an onShown handler left by an earlier test, whose
    // captured locals are gone by now. The address registered on the next line stays the same
    // throughout.
    m_boxes = qb::RecordingMessageBoxes();
    qb::setMessageBoxes(&m_boxes);
}

// Takes the fixture down in the reverse direction, users before the things they use. QtTest calls
// it after a failed test as well.
void TestCheckFileDialog::cleanup()
{
    qb::setMessageBoxes(nullptr);
    // Objects released with deleteLater() wait for an event loop. Their deletion is forced here,
    // while the data module and the shell still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    // The data module goes before the host it points to, and before the temporary folder that
    // holds its table is removed.
    m_dm.reset();
    DM1 = nullptr;
    m_shell.reset();
    m_host.reset();
    m_tree.reset();
    m_home.reset();
}

// Has to run before makeDialog(), because the caption and the sought name are taken from the
// record that is current when the dialog comes up.
void TestCheckFileDialog::openCatalog(const QStringList &names, const QString &current)
{
    const QString folder = m_dm->catalogFolder();
    QVERIFY(writeFilesTable(folder, names));
    m_dm->Table1->setDatabaseName(folder);
    m_dm->Table1->Open();
    // Locate() moves the table to the record. Reading the field back then proves that the name
    // came through the table unchanged, with its accents and letter case.
    QVERIFY(m_dm->Table1->Locate(u"FileName"_s, current));
    QCOMPARE(m_dm->Table1->FieldByName(u"FileName"_s)->Text(), current);
}

// The dialog is shown at once because tests ask isVisible(), which is false for a child of a
// hidden window. The caller owns the dialog, and its destruction at the end of the test comes
// before cleanup().
std::unique_ptr<TForm3> TestCheckFileDialog::makeDialog()
{
    auto dialog = std::make_unique<TForm3>(*m_shell);
    dialog->show();
    return dialog;
}

// Fits scans that are expected to start: a filled folder box and a sought name that was read.
// Tests where "&Scan" must refuse click the button themselves, since the isScanning() check would
// fail here.
void TestCheckFileDialog::scan(TForm3 &dialog, const QString &folder)
{
    dialog.DirectoryEdit1->setText(folder);
    QTest::mouseClick(dialog.BitBtn1, Qt::LeftButton);
    // mouseClick() delivers its events before it returns, so the scanning state can be checked
    // without waiting.
    QVERIFY(dialog.isScanning());
    // The retrying check runs the event loop between attempts. Without that, nothing the walk's
    // thread queued would reach the dialog and the scan would not be seen to end.
    QTRY_VERIFY_WITH_TIMEOUT(!dialog.isScanning(), ScanTimeout);
    QVERIFY(dialog.BitBtn1->isVisible());
    QVERIFY(dialog.GIF->isHidden());
    QVERIFY(!dialog.GIF->Animate());
}

void TestCheckFileDialog::layoutAndCaption()
{
    // The sought record is the second one, so a dialog that simply took the first record of the
    // table would fail.
    openCatalog({u"Other.zip"_s, u"RxLib275.ZIP"_s}, u"RxLib275.ZIP"_s);
    const auto dialog = makeDialog();

    QCOMPARE(dialog->windowTitle(), u"Check file name - RxLib275.ZIP"_s);
    QCOMPARE(dialog->soughtName(), u"RxLib275.ZIP"_s);
    QVERIFY(m_boxes.shown.isEmpty());
    QCOMPARE(dialog->size(), QSize(311, 166));
    // Equal minimum and maximum sizes are what makes the window fixed in size.
    QCOMPARE(dialog->minimumSize(), dialog->maximumSize());
    // family() gives the name that was asked for, not the font the system found for it, so this
    // holds on machines without that font.
    QCOMPARE(dialog->font().family(), u"arial"_s);
    QCOMPARE(dialog->font().pixelSize(), 11);

    QCOMPARE(dialog->GroupBox1->title(), u"Select path"_s);
    QCOMPARE(dialog->GroupBox1->geometry(), QRect(0, 0, 223, 43));
    QCOMPARE(dialog->DirectoryEdit1->parentWidget(), dialog->GroupBox1);
    QCOMPARE(dialog->DirectoryEdit1->geometry(), QRect(7, 15, 209, 21));
    QCOMPARE(dialog->DirectoryEdit1->Text(), QDir::homePath());
    QCOMPARE(dialog->DirectoryEdit1->mode(), qb::TDirectoryEdit::Mode::Typing);
    QCOMPARE(dialog->GroupBox2->title(), u"Files"_s);
    QCOMPARE(dialog->GroupBox2->geometry(), QRect(0, 44, 223, 117));
    QCOMPARE(dialog->ListBox1->parentWidget(), dialog->GroupBox2);
    QVERIFY(dialog->GroupBox2->contentsRect().contains(dialog->ListBox1->geometry()));
    QVERIFY(dialog->ListBox1->width() > 200);
    QCOMPARE(dialog->ListBox1->selectionMode(), QAbstractItemView::ExtendedSelection);
    QCOMPARE(dialog->ListBox1->count(), 0);
    QCOMPARE(dialog->BitBtn1->text(), u"&Scan"_s);
    QCOMPARE(dialog->BitBtn1->geometry(), QRect(232, 15, 75, 55));
    QCOMPARE(dialog->BitBtn4->text(), u"&Close"_s);
    QCOMPARE(dialog->BitBtn4->geometry(), QRect(232, 95, 75, 55));
    QVERIFY(!dialog->BitBtn1->icon().isNull());
    QVERIFY(!dialog->BitBtn4->icon().isNull());

    // The animation: loaded, its own size, at its place, hidden and still until a scan.
    QCOMPARE(dialog->GIF->pictureName().toUpper(), u"SCAN"_s);
    QCOMPARE(dialog->GIF->frameCount(), 5);
    // The animation lies within the area of the "&Scan" button: x runs from 253 to 287 inside 232
    // to 307, y from 22 to 57 inside 15 to 70. It takes the button's place during a scan.
    QCOMPARE(dialog->GIF->geometry(), QRect(QPoint(253, 22), QSize(34, 35)));
    QVERIFY(dialog->GIF->isHidden());
    QVERIFY(!dialog->GIF->Animate());

    // Items are 14 pixels high.
    dialog->ListBox1->addItem(u"/a/b"_s);
    // Two items are needed to measure the spacing: the second starts at 14, just below the first
    // one's 14 pixels, so there is no gap between rows.
    dialog->ListBox1->addItem(u"/a/c"_s);
    QCOMPARE(dialog->ListBox1->visualItemRect(dialog->ListBox1->item(1)).height(), 14);
    QCOMPARE(dialog->ListBox1->visualItemRect(dialog->ListBox1->item(1)).top(), 14);
}

void TestCheckFileDialog::captionShowsTheName_data()
{
    QTest::addColumn<QString>("name");
    QTest::newRow("plain") << u"RxLib275.ZIP"_s;
    QTest::newRow("accents and spaces") << u"Çà et là 2.zip"_s;
    // Qt treats "[*]" in a window title as the place of the modified mark and drops it from the
    // shown text, while a doubled "[*][*]" stands for one literal "[*]". Set unescaped,
    // "a[*]b.zip" would appear as "ab.zip" and the next row's name as "[*].zip".
    QTest::newRow("the unsaved-changes mark") << u"a[*]b.zip"_s;
    QTest::newRow("a mark twice") << u"[*][*].zip"_s;
}

void TestCheckFileDialog::captionShowsTheName()
{
    QFETCH(QString, name);
    openCatalog({u"Other.zip"_s, name}, name);
    const auto dialog = makeDialog();
    // The native window exists once the dialog has been shown. Its title is the text after Qt has
    // resolved the marks, which windowTitle() would not reveal.
    QVERIFY(dialog->windowHandle());
    QCOMPARE(dialog->windowHandle()->title(), u"Check file name - "_s + name);
    QCOMPARE(dialog->soughtName(), name);
}

void TestCheckFileDialog::listsMatchingFiles_data()
{
    QTest::addColumn<QString>("sought");
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QStringList>("expected"); // relative to the root, in any order

    QTest::newRow("capitals find small letters")
        << u"RXLIB275.ZIP"_s << QStringList {u"rxlib275.zip"_s, u"other.zip"_s}
        << QStringList {u"rxlib275.zip"_s};
    // The second file is the sought name short of its last letter, so a comparison by prefix would
    // wrongly list it.
    QTest::newRow("small letters find capitals")
        << u"rxlib275.zip"_s << QStringList {u"RXLIB275.ZIP"_s, u"rxlib275.zi"_s}
        << QStringList {u"RXLIB275.ZIP"_s};
    // The .bak file and the x in front of the name catch a comparison by prefix, suffix or part.
    // The entry "e/f/" adds an empty folder to the walk.
    QTest::newRow("several folders, full paths")
        << u"RxLib275.ZIP"_s
        << QStringList {u"RxLib275.ZIP"_s, u"a/rxlib275.zip"_s, u"a/b/c/RXLIB275.zip"_s,
               u"d/RxLib275.ZIP"_s, u"d/RxLib275.ZIP.bak"_s, u"d/xRxLib275.ZIP"_s, u"e/other.zip"_s,
               u"e/f/"_s}
        << QStringList {u"RxLib275.ZIP"_s, u"a/rxlib275.zip"_s, u"a/b/c/RXLIB275.zip"_s,
               u"d/RxLib275.ZIP"_s};
    // A dot folder is left out with its whole subtree, at the root as well as further down.
    QTest::newRow("not in a dot folder")
        << u"RxLib275.ZIP"_s
        << QStringList {u".cache/RxLib275.ZIP"_s, u".cache/deep/rxlib275.zip"_s,
               u"kept/RxLib275.ZIP"_s, u"kept/.hidden/RXLIB275.ZIP"_s}
        << QStringList {u"kept/RxLib275.ZIP"_s};
    // The dot rule is about folders: a file whose own name starts with a dot is compared like the
    // others.
    QTest::newRow("a dot file is found")
        << u".Config.ZIP"_s << QStringList {u".config.zip"_s, u"config.zip"_s}
        << QStringList {u".config.zip"_s};
    // A folder with the sought name is not a match itself, nor is another file inside it, but the
    // walk still enters it.
    QTest::newRow("only the name part is compared")
        << u"RxLib275.ZIP"_s
        << QStringList {u"RxLib275.ZIP/readme.txt"_s, u"RxLib275.ZIP/RxLib275.ZIP"_s}
        << QStringList {u"RxLib275.ZIP/RxLib275.ZIP"_s};
    // Letters A to Z match in either case, while É has to be the same character. So "ÉCLAIR.ZIP"
    // matches "Éclair.zip", and "éclair.zip" does not, although just its first letter differs.
    QTest::newRow("letters outside A to Z match exactly")
        << u"Éclair.zip"_s
        << QStringList {u"éclair.zip"_s, u"a/Éclair.zip"_s, u"b/ÉCLAIR.ZIP"_s, u"c/éCLAIR.zip"_s}
        << QStringList {u"a/Éclair.zip"_s, u"b/ÉCLAIR.ZIP"_s};
    // The Kelvin sign becomes "k" in Unicode's small letters, the long s "s" when folded.
    QTest::newRow("no Unicode folding")
        << u"kiss.zip"_s << QStringList {u"\u212Aiss.zip"_s, u"ki\u017Fs.zip"_s, u"x/KISS.zip"_s}
        << QStringList {u"x/KISS.zip"_s};
}

void TestCheckFileDialog::listsMatchingFiles()
{
    QFETCH(QString, sought);
    QFETCH(QStringList, tree);
    QFETCH(QStringList, expected);
    // The sought record stands between two others, so neither the first nor the last record of the
    // table would do.
    openCatalog({u"First.zip"_s, sought, u"Last.zip"_s}, sought);
    QVERIFY(buildTree(root(), tree));
    const auto dialog = makeDialog();

    scan(*dialog, root());

    const QStringList listed = itemTexts(dialog->ListBox1);
    QStringList expectedPaths;
    for (const QString &relative : expected)
        expectedPaths << root() + u'/' + relative;
    // The expected paths are written in no special order, so both sides are sorted for this
    // comparison. The unsorted list is kept for the check of the order below.
    QStringList sortedListed = listed;
    sortedListed.sort();
    expectedPaths.sort();
    QCOMPARE(sortedListed, expectedPaths);

    // In the order the walk found them.
    QStringList inWalkOrder;
    // The order of a folder's entries is up to the file system and cannot be written down in the
    // test. A second walk over the unchanged tree supplies it, reduced to the expected matches.
    for (const QString &path : walkOrder(root())) {
        if (expectedPaths.contains(path))
            inWalkOrder << path;
    }
    QCOMPARE(listed, inWalkOrder);

    // A scan that found something says nothing.
    QVERIFY(m_boxes.shown.isEmpty());
    // Filling the list must not count as selecting an item, which would open a folder.
    QVERIFY(m_backend.requests().isEmpty());
}

void TestCheckFileDialog::scansEndingWithNoMatch_data()
{
    QTest::addColumn<QStringList>("tree");
    QTest::addColumn<QString>("folder"); // relative to the root

    // An empty folder column stands for the root itself.
    QTest::newRow("empty folder") << QStringList {} << QString();
    QTest::newRow("other names only")
        << QStringList {u"a/RxLib275.ZIP.bak"_s, u"b/RxLib275.zap"_s, u"RxLib275"_s} << QString();
    QTest::newRow("only in dot folders")
        << QStringList {u".a/RxLib275.ZIP"_s, u"b/.c/RxLib275.ZIP"_s} << QString();
    // The root does hold a match in this row and the next, so the message shows that the scan did
    // not fall back to a parent folder.
    QTest::newRow("missing folder") << QStringList {u"RxLib275.ZIP"_s} << u"no such folder"_s;
    QTest::newRow("a file, not a folder") << QStringList {u"RxLib275.ZIP"_s} << u"RxLib275.ZIP"_s;
}

void TestCheckFileDialog::scansEndingWithNoMatch()
{
    QFETCH(QStringList, tree);
    QFETCH(QString, folder);
    openCatalog({u"RxLib275.ZIP"_s}, u"RxLib275.ZIP"_s);
    QVERIFY(buildTree(root(), tree));
    const auto dialog = makeDialog();
    // A row put there by hand shows that a scan clears the list even when it finds nothing to add.
    dialog->ListBox1->addItem(u"left from before"_s);

    // The message comes once the scan is shown as over.
    bool idleWhenShown = false;
    // Runs at the moment the message is shown and notes the state of the dialog then. The flag
    // stays false if no message comes or if the scan still looks busy.
    m_boxes.onShown = [&](const Shown &) {
        idleWhenShown = dialog->BitBtn1->isVisible() && dialog->GIF->isHidden();
    };
    scan(*dialog, folder.isEmpty() ? root() : root() + u'/' + folder);

    QCOMPARE(dialog->ListBox1->count(), 0);
    QCOMPARE(m_boxes.shown.size(), 1);
    QCOMPARE(m_boxes.shown[0].kind, Shown::Message);
    QCOMPARE(m_boxes.shown[0].text, NoMatch);
    QVERIFY(idleWhenShown);
}

void TestCheckFileDialog::rootWithTrailingSlash()
{
    openCatalog({u"RxLib275.ZIP"_s}, u"RxLib275.ZIP"_s);
    QVERIFY(buildTree(root(), {u"RxLib275.ZIP"_s, u"sub/rxlib275.zip"_s}));
    const auto dialog = makeDialog();

    scan(*dialog, root());
    QStringList plain = itemTexts(dialog->ListBox1);
    // One match lies directly in the root and one in a subfolder, since a trailing slash affects
    // how both paths are put together.
    QCOMPARE(plain.size(), 2);

    // A second scan of the same dialog starts from an empty list.
    scan(*dialog, root() + u'/');
    QStringList slashed = itemTexts(dialog->ListBox1);
    // Sorting goes by character code, so "RxLib275.ZIP" comes before "sub", as capitals precede
    // small letters. The expected list below is written in that order.
    plain.sort();
    slashed.sort();
    QCOMPARE(slashed, plain);
    QCOMPARE(slashed, (QStringList {root() + u"/RxLib275.ZIP"_s, root() + u"/sub/rxlib275.zip"_s}));
    for (const QString &path : slashed)
        QVERIFY2(!path.contains(u"//"_s), qPrintable(path));
    QVERIFY(m_boxes.shown.isEmpty());
}

void TestCheckFileDialog::emptyFolderBoxDoesNothing()
{
    openCatalog({u"RxLib275.ZIP"_s}, u"RxLib275.ZIP"_s);
    QVERIFY(buildTree(root(), {u"RxLib275.ZIP"_s}));
    const auto dialog = makeDialog();
    // A real scan fills the list first; on an empty list, clearing it by mistake would go
    // unnoticed.
    scan(*dialog, root());
    const QStringList before = itemTexts(dialog->ListBox1);
    QCOMPARE(before.size(), 1);

    dialog->DirectoryEdit1->setText(QString());
    QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton);
    QVERIFY(!dialog->isScanning());
    // Gives anything the click might have queued a chance to arrive before the state is compared.
    QCoreApplication::processEvents();
    QCOMPARE(itemTexts(dialog->ListBox1), before);
    QVERIFY(dialog->BitBtn1->isVisible());
    QVERIFY(dialog->GIF->isHidden());
    QVERIFY(m_boxes.shown.isEmpty());
}

void TestCheckFileDialog::clickOpensTheFolder()
{
    openCatalog({u"RxLib275.ZIP"_s}, u"RxLib275.ZIP"_s);
    // The folder with a space in its name checks that the path survives being turned into a URL.
    QVERIFY(buildTree(root(), {u"a/RxLib275.ZIP"_s, u"b b/RxLib275.ZIP"_s, u"c/d/RxLib275.ZIP"_s}));
    const auto dialog = makeDialog();
    scan(*dialog, root());
    QCOMPARE(dialog->ListBox1->count(), 3);

    // Each click has to land on a row that is not current yet, since a click on the current one
    // opens nothing. Row 2 comes last and is the one clicked again after the loop.
    for (int row : {1, 0, 2}) {
        m_backend.clear();
        QListWidget *list = dialog->ListBox1;
        const QString path = list->item(row)->text();
        // A list takes its mouse events on the viewport, and visualItemRect() gives positions in
        // the viewport's coordinates.
        QTest::mouseClick(
            list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(row)).center());
        QCOMPARE(list->currentRow(), row);
        // One folder window, on the folder that holds the file; nothing is started.
        QCOMPARE(m_backend.requests().size(), 1);
        const qb::RecordingShell::Request request = m_backend.requests().first();
        QCOMPARE(request.kind, qb::RecordingShell::Request::OpenUrl);
        QVERIFY(request.url.isLocalFile());
        // The URL may end in a slash; cleanPath() removes it so that it can be compared with
        // folderOf().
        QCOMPARE(QDir::cleanPath(request.url.toLocalFile()), folderOf(path));
    }

    // A click on the item already selected changes nothing and opens nothing.
    m_backend.clear();
    QListWidget *list = dialog->ListBox1;
    QTest::mouseClick(
        list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(2)).center());
    QVERIFY(m_backend.requests().isEmpty());
}

void TestCheckFileDialog::arrowKeysOpenEachItem()
{
    openCatalog({u"RxLib275.ZIP"_s}, u"RxLib275.ZIP"_s);
    QVERIFY(buildTree(root(),
        {u"a/RxLib275.ZIP"_s, u"b/RxLib275.ZIP"_s, u"c/RxLib275.ZIP"_s, u"d/RxLib275.ZIP"_s}));
    const auto dialog = makeDialog();
    scan(*dialog, root());
    QListWidget *list = dialog->ListBox1;
    const QStringList paths = itemTexts(list);
    QCOMPARE(paths.size(), 4);

    QTest::mouseClick(
        list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    // With the click on row 0, the keys visit rows 1, 2 and 3, then 2 by Up and 0 by Home. That
    // makes six requests for rows 0, 1, 2, 3, 2, 0, one for each change of the current item.
    for (int i = 0; i < 3; ++i)
        QTest::keyClick(list, Qt::Key_Down);
    QTest::keyClick(list, Qt::Key_Up);
    QTest::keyClick(list, Qt::Key_Home);

    QStringList opened;
    for (const auto &request : m_backend.requests()) {
        QCOMPARE(request.kind, qb::RecordingShell::Request::OpenUrl);
        opened << QDir::cleanPath(request.url.toLocalFile());
    }
    QCOMPARE(opened,
        (QStringList {folderOf(paths[0]), folderOf(paths[1]), folderOf(paths[2]),
            folderOf(paths[3]), folderOf(paths[2]), folderOf(paths[0])}));

    // The list emptied by the next scan opens nothing.
    m_backend.clear();
    // Row 0 is current when this scan clears the list, so the removal changes the current item
    // without a user having chosen anything.
    scan(*dialog, root());
    QCOMPARE(list->count(), 4);
    QVERIFY(m_backend.requests().isEmpty());

    // Without a current item there is nothing to open.
    list->setCurrentRow(-1);
    dialog->ListBox1Click();
    QVERIFY(m_backend.requests().isEmpty());
}

void TestCheckFileDialog::closedFilesTable()
{
    openCatalog({u"RxLib275.ZIP"_s}, u"RxLib275.ZIP"_s);
    m_dm->Table1->Close();
    QString engineMessage;
    // The same read the dialog depends on is provoked here first, to learn the engine's own text
    // instead of repeating it in the test. The message stays empty if nothing is thrown, which the
    // check below catches.
    try {
        m_dm->Table1->FieldByName(u"FileName"_s)->Text();
    } catch (const EDBEngineError &e) {
        engineMessage = e.message();
    }
    QVERIFY(!engineMessage.isEmpty());
    QVERIFY(buildTree(root(), {u"RxLib275.ZIP"_s}));

    const auto dialog = makeDialog();
    QCOMPARE(m_boxes.shown.size(), 1);
    QCOMPARE(m_boxes.shown[0].kind, Shown::Error);
    QCOMPARE(m_boxes.shown[0].text, engineMessage);
    QCOMPARE(dialog->windowTitle(), u"Check filename"_s);
    QVERIFY(!dialog->soughtNameRead());
    // The animation is not loaded when the name could not be read.
    QVERIFY(dialog->GIF->isEmpty());

    // An empty folder box still does nothing.
    dialog->DirectoryEdit1->setText(QString());
    // No second message appears, which shows that the empty folder box is checked before the
    // missing name.
    dialog->BitBtn1Click();
    QCOMPARE(m_boxes.shown.size(), 1);

    // A scan says there is nothing to look for, and walks nothing.
    dialog->DirectoryEdit1->setText(root());
    QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton);
    QVERIFY(!dialog->isScanning());
    QVERIFY(dialog->iterator->IsIdle());
    QCOMPARE(m_boxes.shown.size(), 2);
    QCOMPARE(m_boxes.shown[1].kind, Shown::Message);
    QCOMPARE(m_boxes.shown[1].text, TForm3::NoNameMessage);
    // Leaves time for a walk started by mistake to deliver rows or a second message.
    QTest::qWait(50);
    QCOMPARE(dialog->ListBox1->count(), 0);
    QCOMPARE(m_boxes.shown.size(), 2);
    QVERIFY(dialog->BitBtn1->isVisible());
}

void TestCheckFileDialog::handlerErrorReachesErrorBox()
{
    openCatalog({u"RxLib275.ZIP"_s}, u"RxLib275.ZIP"_s);
    QVERIFY(buildTree(root(), {u"a/RxLib275.ZIP"_s, u"b/RxLib275.ZIP"_s}));
    const auto dialog = makeDialog();
    TForm3 *form = dialog.get();
    // Atomic because the walk calls its handlers off the main thread, while the test reads the
    // count on it.
    std::atomic<int> added {0};
    dialog->iterator->setOnAddFile(
        [form, &added](qb::TFileIterator *sender, const QString &name, const qb::TFileInfo &info) {
            // The dialog's own handler runs before the throw, so the first file is still listed
            // even though the walk then fails.
            form->iteratorAddFile(sender, name, info);
            if (++added == 1)
                throw std::runtime_error("The disk went away.");
        });

    scan(*dialog, root());
    // The walk ended at the first file; its end is shown, then the error.
    QCOMPARE(added.load(), 1);
    QCOMPARE(dialog->ListBox1->count(), 1);
    // The error may arrive after the scan already shows as over, so it is waited for. One message
    // in total also means that no "No match found!" came with it.
    QTRY_COMPARE_WITH_TIMEOUT(m_boxes.shown.size(), 1, ScanTimeout);
    QCOMPARE(m_boxes.shown[0].kind, Shown::Error);
    QCOMPARE(m_boxes.shown[0].text, u"The disk went away."_s);
}

void TestCheckFileDialog::closingMidScan_data()
{
    QTest::addColumn<QString>("when");
    QTest::addColumn<QString>("how");

    // "slowed": each file takes the walk a millisecond, and the dialog closes once the
    // animation is on screen; "at once": right after "&Scan", before anything the walk
    // queued has arrived; "on the animation": inside the event that puts it on screen.
    QTest::newRow("slowed, Close button") << u"slowed"_s << u"button"_s;
    QTest::newRow("slowed, Escape") << u"slowed"_s << u"escape"_s;
    QTest::newRow("slowed, destroyed") << u"slowed"_s << u"destroy"_s;
    QTest::newRow("at once, Close button") << u"at once"_s << u"button"_s;
    QTest::newRow("at once, destroyed") << u"at once"_s << u"destroy"_s;
    QTest::newRow("on the animation, Close button") << u"on the animation"_s << u"button"_s;
}

void TestCheckFileDialog::closingMidScan()
{
    QFETCH(QString, when);
    QFETCH(QString, how);
    openCatalog({u"RxLib275.ZIP"_s}, u"RxLib275.ZIP"_s);
    // 40 folders of 150 files, a match in each.
    QStringList tree;
    // This makes 40 × 150 + 40 = 6040 files. At a millisecond each, a slowed walk needs at least
    // six seconds, long enough for the dialog to be closed while it is under way.
    for (int f = 0; f < 40; ++f) {
        for (int i = 0; i < 150; ++i)
            tree << u"f%1/file%2.txt"_s.arg(f).arg(i);
        tree << u"f%1/RxLib275.ZIP"_s.arg(f);
    }
    QVERIFY(buildTree(root(), tree));

    auto dialog = makeDialog();
    TForm3 *form = dialog.get();
    std::atomic<int> queried {0};
    const bool slowed = when == u"slowed";
    // Replaces the dialog's query handler but passes the decision on to it, so matching works as
    // usual. It uses the form and a local counter, so it must not be called once the test has
    // moved on.
    dialog->iterator->setOnAddFileQuery(
        [form, &queried, slowed](qb::TFileIterator *sender, const QString &name,
            const qb::TFileInfo &info, bool &canAdd) {
            ++queried;
            if (slowed)
                QThread::msleep(1);
            form->iteratorAddFileQuery(sender, name, info, canAdd);
        });
    // In the "destroy" case the dialog is deleted directly while its walk may be running, without
    // being closed first.
    const auto close = [&] {
        if (how == u"button")
            QTest::mouseClick(form->BitBtn4, Qt::LeftButton);
        else if (how == u"escape")
            QTest::keyClick(form, Qt::Key_Escape);
        else
            dialog.reset();
    };
    CloseOnShow closeOnShow(close);
    if (when == u"on the animation")
        dialog->GIF->installEventFilter(&closeOnShow);

    // Turns null by itself when the dialog is destroyed, so the check further down does not touch
    // a deleted object.
    QPointer<QDialog> alive(dialog.get());
    dialog->DirectoryEdit1->setText(root());
    // Called directly, with no event loop before the "at once" close, so whatever the walk has
    // queued by then is still undelivered.
    dialog->BitBtn1Click();
    QVERIFY(dialog->isScanning());
    if (slowed) {
        QTRY_VERIFY_WITH_TIMEOUT(dialog->GIF->isVisible(), ScanTimeout);
        QVERIFY(dialog->GIF->Animate());
        QVERIFY(dialog->BitBtn1->isHidden());
        close();
    } else if (when == u"at once") {
        close();
    } else {
        QTRY_VERIFY_WITH_TIMEOUT(closeOnShow.fired, ScanTimeout);
    }

    if (how == u"destroy") {
        QVERIFY(!alive);
    } else {
        // The dialog is idle as soon as the close has been handled: these checks run without
        // waiting, so closing has to stop the walk before it returns.
        QVERIFY(dialog->isHidden());
        QVERIFY(!dialog->isScanning());
        // The walk has stopped; the dialog is idle and nothing of the walk is to come.
        QVERIFY(dialog->iterator->IsIdle());
        QVERIFY(dialog->GIF->isHidden());
        QVERIFY(!dialog->GIF->Animate());
        // isHidden() tells whether the button itself was hidden. isVisible() would be false here
        // in any case, because the dialog around it is closed.
        QVERIFY(!dialog->BitBtn1->isHidden());
        // How many matches got listed depends on timing, so the test just requires that the number
        // no longer changes.
        const int listed = dialog->ListBox1->count();
        QTest::qWait(100);
        QCOMPARE(dialog->ListBox1->count(), listed);
        QVERIFY(dialog->GIF->isHidden());
        dialog.reset();
    }
    // Read after the dialog is gone. An equal count after the pause below shows that the walk's
    // thread no longer calls the handler.
    const int atClose = queried.load();
    if (slowed)
        QVERIFY2(atClose < tree.size(), "the walk ran to its end before the dialog closed");
    // What the walk queued for the dialog is dropped with it: no message, no crash.
    QTest::qWait(100);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QCOMPARE(queried.load(), atClose);
    QVERIFY(m_boxes.shown.isEmpty());
}

void TestCheckFileDialog::commandCreatesShowsAndReleases()
{
    openCatalog({u"First.zip"_s, u"RxLib275.ZIP"_s}, u"RxLib275.ZIP"_s);
    QVERIFY(!Form3);
    QWidget owner;

    QPointer<TForm3> shown;
    QString caption;
    bool modal = false;
    // showCheckFileDialog() does not return until the dialog is closed. The timer is set
    // beforehand so that it fires inside the dialog's own event loop, where it can look at Form3
    // and then close it.
    QTimer::singleShot(0, &owner, [&] {
        shown = Form3;
        if (!Form3)
            return;
        caption = Form3->windowTitle();
        modal = Form3->isModal() && Form3->isVisible();
        Form3->BitBtn4Click();
    });
    showCheckFileDialog(&owner, *m_shell);
    QVERIFY(!Form3);
    // The global is cleared on return, yet the object still exists: its deletion is posted, not
    // done on the spot.
    QVERIFY(shown);
    QCOMPARE(shown->parentWidget(), &owner);
    QCOMPARE(caption, u"Check file name - RxLib275.ZIP"_s);
    QVERIFY(modal);
    // Released once the queued messages are handled.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!shown);

    // The next use builds a fresh dialog for the record current then.
    QVERIFY(m_dm->Table1->Locate(u"FileName"_s, u"First.zip"_s));
    // The timer fires once, so the second use needs its own.
    QTimer::singleShot(0, &owner, [&] {
        shown = Form3;
        if (!Form3)
            return;
        caption = Form3->windowTitle();
        Form3->BitBtn4Click();
    });
    showCheckFileDialog(&owner, *m_shell);
    QVERIFY(!Form3);
    QCOMPARE(caption, u"Check file name - First.zip"_s);
}

void TestCheckFileDialog::deepCopyUnderALowOpenFileLimit()
{
    // A copy 300 folders down, with a few dozen descriptors to spare: the walk reaches it.
    openCatalog({u"RxLib275.ZIP"_s}, u"RxLib275.ZIP"_s);
    QString bottom;
    // One-letter names keep the path short: 300 levels add 600 characters to the root.
    for (int level = 0; level < 300; ++level)
        bottom += u"d/"_s;
    bottom += u"rxlib275.zip"_s;
    QVERIFY(buildTree(root(), {u"near/RxLib275.ZIP"_s, bottom}));
    const auto dialog = makeDialog();
    {
        // With 40 descriptors for 300 levels, a walk that kept one open for each level would run
        // out on the way down. The dialog is built before the limit applies, and the limit ends
        // with this block.
        const qb::test::OpenFileLimit limit(40);
        QVERIFY(limit.lowered());
        scan(*dialog, root());
    }
    QCOMPARE(itemTexts(dialog->ListBox1).size(), 2);
    QVERIFY(itemTexts(dialog->ListBox1).contains(root() + u'/' + bottom));
    QVERIFY(m_boxes.shown.isEmpty());
    // The root, the folder "near" and the 300 nested folders make 302.
    QCOMPARE(dialog->GroupBox2->title(), u"Files: 2 found in 302 folders"_s);
}

void TestCheckFileDialog::unopenedFolderIsNamed()
{
    // The walk is held as it starts, once its thread has all it needs; then the process
    // is left a single descriptor: the root is listed, but its subfolder cannot be
    // opened. The scan says which folder it could not search, and why.
    openCatalog({u"RxLib275.ZIP"_s}, u"RxLib275.ZIP"_s);
    QVERIFY(buildTree(root(), {u"sub/RxLib275.ZIP"_s, u"other.txt"_s}));
    const auto dialog = makeDialog();
    TForm3 *form = dialog.get();
    QSemaphore started;
    QSemaphore goOn;
    // The dialog's own handler runs first. Then the walk's thread reports that it has started and
    // sleeps until goOn is released, so the limit can be lowered at a known point.
    dialog->iterator->setOnActivate([&, form](QObject *sender) {
        form->iteratorActivate(sender);
        started.release();
        goOn.acquire();
    });
    dialog->DirectoryEdit1->setText(root());
    QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton);
    // This wait runs no event loop, so the walk has to get this far without help from the main
    // thread.
    QVERIFY(started.tryAcquire(1, ScanTimeout));
    {
        const qb::test::OpenFileLimit limit(1);
        QVERIFY(limit.lowered());
        goOn.release();
        // Waiting for the walk inside the block keeps the limit in force until the last folder has
        // been tried.
        QTRY_VERIFY_WITH_TIMEOUT(dialog->iterator->IsIdle(), ScanTimeout);
    }
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isScanning(), ScanTimeout);
    QCOMPARE(dialog->ListBox1->count(), 0);
    // The order counts: the result of the search comes first, then the folders that were left out
    // with the system's reason.
    QCOMPARE(m_boxes.texts(Shown::Message),
        (QStringList {NoMatch,
            u"These folders could not be opened, so they were not searched:\n"_s + root()
                + u"/sub: Too many open files"_s}));
}

void TestCheckFileDialog::namesThatAreNotUtf8()
{
    // A folder named in Latin-1 holds a copy: it is listed readably, and selecting it
    // opens that very folder.
    openCatalog({u"RxLib275.ZIP"_s}, u"RxLib275.ZIP"_s);
    // Byte E9 followed by a space, and byte FF anywhere, are not valid UTF-8. The name is built
    // and used as bytes because a QString could not carry it to the system unchanged.
    const QByteArray folder = QFile::encodeName(root()) + "/Caf\xe9 \xff";
    QCOMPARE(::mkdir(folder.constData(), 0755), 0);
    // The temporary folder's removal goes by decoded names; these go by their bytes.
    const auto remove = qScopeGuard([&] {
        ::unlink((folder + "/RxLib275.ZIP").constData());
        ::rmdir(folder.constData());
    });
    const int fd
        = ::open((folder + "/RxLib275.ZIP").constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);
    const auto dialog = makeDialog();
    scan(*dialog, root());
    // The listed text holds a real backslash, an x and two capital hex digits for each byte that
    // could not be decoded, so E9 reads as \xE9.
    QCOMPARE(
        itemTexts(dialog->ListBox1), (QStringList {root() + u"/Caf\\xE9 \\xFF/RxLib275.ZIP"_s}));

    QListWidget *list = dialog->ListBox1;
    QTest::mouseClick(
        list->viewport(), Qt::LeftButton, {}, list->visualItemRect(list->item(0)).center());
    QCOMPARE(m_backend.requests().size(), 1);
    const QUrl url = m_backend.requests().first().url;
    QCOMPARE(url.scheme(), u"file"_s);
    // The fully encoded path keeps the odd bytes as percent escapes, E9 as %E9, and decoding them
    // gives the raw bytes back. toLocalFile() would turn them into text and lose them.
    const QByteArray opened
        = QByteArray::fromPercentEncoding(url.path(QUrl::FullyEncoded).toLatin1());
    QCOMPARE(opened, folder + '/');
    struct stat st = {};
    // Asking the system with the decoded bytes proves that the URL leads to the existing folder
    // and not to a lookalike name.
    QCOMPARE(::stat(opened.constData(), &st), 0);
    QVERIFY(S_ISDIR(st.st_mode));
}

void TestCheckFileDialog::progressAndStop()
{
    // 40 folders, a copy in each; the walk is held on the second copy it finds.
    openCatalog({u"RxLib275.ZIP"_s}, u"RxLib275.ZIP"_s);
    QStringList tree;
    for (int f = 0; f < 40; ++f)
        tree << u"f%1/a.txt"_s.arg(f) << u"f%1/RxLib275.ZIP"_s.arg(f);
    QVERIFY(buildTree(root(), tree));
    const auto dialog = makeDialog();
    TForm3 *form = dialog.get();
    QSemaphore held;
    QSemaphore goOn;
    std::atomic<int> matches {0};
    std::atomic<bool> hold {true};
    dialog->iterator->setOnAddFileQuery([&, form](qb::TFileIterator *sender, const QString &name,
                                            const qb::TFileInfo &info, bool &canAdd) {
        // The dialog's handler decides first; the count goes up just for files it accepted, since
        // canAdd is tested before the increment.
        form->iteratorAddFileQuery(sender, name, info, canAdd);
        if (canAdd && ++matches == 2 && hold.load()) {
            // The walk stops inside the query for its second match, before that file is added. The
            // list therefore shows one item for as long as the test keeps the walk waiting.
            held.release();
            goOn.acquire();
        }
    });
    dialog->DirectoryEdit1->setText(root());
    QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton);
    QVERIFY(held.tryAcquire(1, ScanTimeout));

    // While it runs: the matches and the folders so far, and Stop.
    QTRY_VERIFY_WITH_TIMEOUT(dialog->ListBox1->count() == 1, ScanTimeout);
    QTRY_VERIFY_WITH_TIMEOUT(dialog->StopButton->isVisible(), ScanTimeout);
    // The root and the folder of each copy found so far have been walked at least.
    const QRegularExpression running(u"^Files: 1 found in (\\d+) folders$"_s);
    QTRY_VERIFY_WITH_TIMEOUT(running.match(dialog->GroupBox2->title()).hasMatch()
            && running.match(dialog->GroupBox2->title()).captured(1).toInt() >= 3,
        ScanTimeout);
    QVERIFY(dialog->GIF->isVisible());
    // Stop is pressed while the walk is still held, so the request is in place when it resumes.
    // The second match, already accepted, is still added, which gives the two items expected
    // below.
    QTest::mouseClick(dialog->StopButton, Qt::LeftButton);
    goOn.release();
    QTRY_VERIFY_WITH_TIMEOUT(!dialog->isScanning(), ScanTimeout);

    // The files found stay listed, the scan says it was stopped, no "No match found!".
    QCOMPARE(dialog->ListBox1->count(), 2);
    // The number of folders walked by then depends on the walk, so the pattern leaves it open.
    QVERIFY2(QRegularExpression(u"^Stopped: 2 found in \\d+ folders$"_s)
                 .match(dialog->GroupBox2->title())
                 .hasMatch(),
        qPrintable(dialog->GroupBox2->title()));
    QVERIFY(dialog->StopButton->isHidden());
    QVERIFY(dialog->BitBtn1->isVisible());
    QVERIFY(dialog->isVisible());
    QVERIFY(m_boxes.shown.isEmpty());
    QTest::qWait(50);
    QCOMPARE(dialog->ListBox1->count(), 2);

    // A whole scan ends with its counts.
    hold.store(false);
    scan(*dialog, root());
    QCOMPARE(dialog->ListBox1->count(), 40);
    // The 40 folders and the root make 41.
    QCOMPARE(dialog->GroupBox2->title(), u"Files: 40 found in 41 folders"_s);

    // The counts fit the box's title, into the millions.
    const QFontMetrics metrics(dialog->GroupBox2->font());
    for (const QString &title :
        {TForm3::progressTitle(1234, 9876543, false), TForm3::progressTitle(1234, 9876543, true)})
        QVERIFY2(
            metrics.horizontalAdvance(title) + 16 <= dialog->GroupBox2->width(), qPrintable(title));
}

// Supplies main(), which runs the private slots in the order they are declared. The class with
// Q_OBJECT is defined in this .cpp, so its moc output is included below, after the definition.
QTEST_MAIN(TestCheckFileDialog)
#include "tst_checkfiledialog.moc"
