#include "check/CheckFileDialog.h"

#include "catalog/DM1.h"
#include "check/NativeNames.h"
#include "platform/shell/Shell.h"
#include "platform/widgets/DirectoryEdit.h"
#include "platform/widgets/GifImage.h"
#include "platform/widgets/GuardedConnect.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/widgets/ResourceLookup.h"
#include "platform/widgets/WindowLook.h"

#include <QDir>
#include <QGroupBox>
#include <QListWidget>
#include <QLocale>
#include <QStyle>
#include <QStyledItemDelegate>
#include <QThread>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

using namespace Qt::StringLiterals;

TForm3 *Form3 = nullptr;

const QString TForm3::NoNameMessage = u"No file name to look for: the catalog is not open."_s;

namespace {

const QString NoMatchMessage = u"No match found!"_s;

// How many unopened folders the closing message names; the rest are counted.
constexpr qsizetype FolderErrorsNamed = 10;

constexpr QChar Separator = u'/';

char16_t foldAsciiLetter(char16_t c)
{
    return (c >= u'A' && c <= u'Z') ? char16_t(c + (u'a' - u'A')) : c;
}

// The comparison of a file's name with the sought name, without building either in lower
// case: it runs on the worker thread once for every file of the walk.
bool sameNameIgnoringAsciiCase(QStringView name, QStringView soughtLower)
{
    if (name.size() != soughtLower.size())
        return false;
    for (qsizetype i = 0; i < name.size(); ++i) {
        if (foldAsciiLetter(name[i].unicode()) != soughtLower[i].unicode())
            return false;
    }
    return true;
}

// Every item is 14 pixels high, as the list was designed.
class FixedHeightDelegate final : public QStyledItemDelegate
{
public:
    using QStyledItemDelegate::QStyledItemDelegate;

    QSize sizeHint(const QStyleOptionViewItem &option, const QModelIndex &index) const override
    {
        QSize size = QStyledItemDelegate::sizeHint(option, index);
        size.setHeight(14);
        return size;
    }
};

// The list of matches. Its click event is raised after every change of the selection that
// the user makes with the mouse or the keyboard, once the current position has moved too
// (the view changes the selection before it moves the current item, so the plain
// selection signal comes too early). Changes made by the program (emptying the list)
// raise nothing.
class MatchList final : public QListWidget
{
public:
    explicit MatchList(QWidget *parent)
        : QListWidget(parent)
    {
        connect(this, &QListWidget::itemSelectionChanged, this, [this] { ++m_selectionChanges; });
    }

    std::function<void()> onClick;

protected:
    void mousePressEvent(QMouseEvent *event) override
    {
        byUser([&] { QListWidget::mousePressEvent(event); });
    }
    void mouseMoveEvent(QMouseEvent *event) override
    {
        byUser([&] { QListWidget::mouseMoveEvent(event); });
    }
    void mouseReleaseEvent(QMouseEvent *event) override
    {
        byUser([&] { QListWidget::mouseReleaseEvent(event); });
    }
    void mouseDoubleClickEvent(QMouseEvent *event) override
    {
        byUser([&] { QListWidget::mouseDoubleClickEvent(event); });
    }
    void keyPressEvent(QKeyEvent *event) override
    {
        byUser([&] { QListWidget::keyPressEvent(event); });
    }

private:
    template<typename F>
    void byUser(F &&handle)
    {
        const quint64 before = m_selectionChanges;
        handle();
        if (m_selectionChanges != before && onClick)
            onClick();
    }

    quint64 m_selectionChanges = 0;
};

QToolButton *makeButton(QWidget *parent, const QString &name, const QString &text,
    const QIcon &icon, const QRect &place)
{
    auto *button = new QToolButton(parent);
    button->setObjectName(name);
    button->setText(text);
    button->setIcon(icon);
    button->setIconSize(QSize(16, 16));
    button->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    button->setAutoRaise(true);
    button->setGeometry(place);
    return button;
}

} // namespace

TForm3::TForm3(qb::Shell &shell, QWidget *parent)
    : QDialog(parent)
    , m_shell(shell)
{
    setObjectName(u"Form3"_s);
    setWindowTitle(u"Check filename"_s);
    buildLayout();

    iterator = new qb::TFileIterator(this);
    iterator->setObjectName(u"iterator"_s);
    iterator->setOptions(qb::fiPath | qb::fiDetails | qb::fiRecurseFolders);
    iterator->setOnAddFile(
        [this](qb::TFileIterator *sender, const QString &fileName, const qb::TFileInfo &info) {
            iteratorAddFile(sender, fileName, info);
        });
    iterator->setOnAddFileQuery(
        [this](qb::TFileIterator *sender, const QString &fileName, const qb::TFileInfo &info,
            bool &canAdd) { iteratorAddFileQuery(sender, fileName, info, canAdd); });
    iterator->setOnActivate([this](QObject *sender) { iteratorActivate(sender); });
    iterator->setOnTerminate([this](QObject *sender) { iteratorTerminate(sender); });
    iterator->setOnFolderError(
        [this](qb::TFileIterator *sender, const QString &folder, const QString &reason) {
            iteratorFolderError(sender, folder, reason);
        });

    m_progressTimer = new QTimer(this);
    m_progressTimer->setInterval(200);
    connect(m_progressTimer, &QTimer::timeout, this, [this] { showProgress(); });

    qb::connectGuarded(BitBtn1, &QToolButton::clicked, this, &TForm3::BitBtn1Click);
    connect(BitBtn4, &QToolButton::clicked, this, [this] { BitBtn4Click(); });
    connect(StopButton, &QToolButton::clicked, this, [this] { StopClick(); });
    static_cast<MatchList *>(ListBox1)->onClick
        = [this] { qb::runGuarded(this, [this] { ListBox1Click(); }); };

    // The dialog opens even when the sought name cannot be read; the error box says why.
    qb::runGuarded(parent, [this] { FormCreate(); });
}

TForm3::~TForm3()
{
    m_wantedSerial = 0;
    if (m_thread) {
        m_thread->Stop();
        m_thread->wait();
    }
}

void TForm3::buildLayout()
{
    setWindowFlags(qb::fixedDialogFlags());
    setFixedSize(311, 166);
    QFont font(u"arial"_s);
    font.setPixelSize(11);
    setFont(font);

    GroupBox1 = new QGroupBox(u"Select path"_s, this);
    GroupBox1->setObjectName(u"GroupBox1"_s);
    GroupBox1->setGeometry(0, 0, 223, 43);

    DirectoryEdit1 = new qb::TDirectoryEdit(GroupBox1);
    DirectoryEdit1->setObjectName(u"DirectoryEdit1"_s);
    DirectoryEdit1->setMode(qb::TDirectoryEdit::Mode::Typing);
    DirectoryEdit1->setDialogTitle(u"Select path"_s);
    DirectoryEdit1->setGeometry(7, 15, 209, 21);
    DirectoryEdit1->setText(QDir::homePath());

    GroupBox2 = new QGroupBox(u"Files"_s, this);
    GroupBox2->setObjectName(u"GroupBox2"_s);
    GroupBox2->setGeometry(0, 44, 223, 117);

    ListBox1 = new MatchList(GroupBox2);
    ListBox1->setObjectName(u"ListBox1"_s);
    ListBox1->setSelectionMode(QAbstractItemView::ExtendedSelection);
    ListBox1->setUniformItemSizes(true);
    ListBox1->setItemDelegate(new FixedHeightDelegate(ListBox1));
    ListBox1->setAccessibleName(u"Files found"_s);
    auto *filesLayout = new QVBoxLayout(GroupBox2);
    filesLayout->setContentsMargins(2, 2, 2, 2);
    filesLayout->addWidget(ListBox1);

    BitBtn1 = makeButton(this, u"BitBtn1"_s, u"&Scan"_s, qb::loadResourceIcon(u"CheckFile"_s),
        QRect(232, 15, 75, 55));
    BitBtn4 = makeButton(this, u"BitBtn4"_s, u"&Close"_s,
        style()->standardIcon(QStyle::SP_DialogCloseButton), QRect(232, 95, 75, 55));

    GIF = new qb::TGIFImage(this);
    GIF->setObjectName(u"GIF"_s);
    GIF->move(253, 22);
    GIF->setAutoSize(true);
    GIF->setLoop(true);
    GIF->setAccessibleName(u"Scanning"_s);
    GIF->hide();

    // In the free space between the animation and "&Close", while a scan runs.
    StopButton = new QToolButton(this);
    StopButton->setObjectName(u"StopButton"_s);
    StopButton->setText(u"S&top"_s);
    StopButton->setAutoRaise(true);
    StopButton->setGeometry(232, 71, 75, 22);
    StopButton->hide();

    setTabOrder(DirectoryEdit1, ListBox1);
}

void TForm3::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    if (m_centred)
        return;
    m_centred = true;
    qb::centerOnScreen(this);
}

void TForm3::FormCreate()
{
    if (!DM1)
        throw EDBEngineError(u"The catalog is not open."_s);
    const QString name = DM1->Table1->FieldByName(u"FileName"_s)->Text();
    m_soughtName = name;
    m_soughtLower = lowerAsciiLetters(name);
    m_soughtNameRead = true;
    // A "[*]" in a caption is the toolkit's mark for unsaved changes and would vanish;
    // doubled, it shows as it is.
    setWindowTitle(u"Check file name - "_s + QString(name).replace(u"[*]"_s, u"[*][*]"_s));
    GIF->loadFromResource(u"SCAN"_s);
}

bool TForm3::isScanning() const
{
    return m_scanRunning;
}

void TForm3::BitBtn1Click()
{
    const QString folder = DirectoryEdit1->Text();
    if (folder.isEmpty() || isScanning())
        return;
    if (!m_soughtNameRead) {
        qb::messageBoxes().showMessage(this, NoNameMessage);
        return;
    }
    // The last scan has ended (its end has been shown), but its thread may still be
    // returning; it is gone before the iterator is set up again.
    if (m_thread)
        m_thread->wait();

    ListBox1->clear();
    iterator->setRootFolder(folder);
    m_stopped = false;
    m_folderErrors.clear();

    const quint64 serial = m_scanSerial.load() + 1;
    m_scanSerial.store(serial);
    m_wantedSerial = serial;
    m_scanRunning = true;
    GroupBox2->setTitle(progressTitle(0, 0, false));
    m_progressTimer->start();
    auto *thread = new qb::TFileIteratorThread(true, iterator);
    m_thread = thread;
    // Both arrive after everything the walk queued, since the worker raises them last.
    connect(
        thread, &qb::TFileIteratorThread::walkFailed, this, [this, serial](const QString &message) {
            if (serial == m_wantedSerial)
                qb::messageBoxes().showError(this, message);
        });
    connect(thread, &QThread::finished, this, [this, serial] {
        // A walk refused at its start raises no terminate event: the dialog becomes idle here.
        if (serial == m_wantedSerial && m_scanRunning) {
            m_scanRunning = false;
            m_progressTimer->stop();
            showIdle();
        }
    });
    thread->Resume();
}

void TForm3::iteratorActivate(QObject *)
{
    onUiThread([this] {
        BitBtn1->hide();
        GIF->setAnimate(true);
        GIF->show();
        StopButton->show();
    });
}

void TForm3::iteratorAddFileQuery(
    qb::TFileIterator *, const QString &FileName, const qb::TFileInfo &, bool &CanAdd)
{
    CanAdd = m_soughtNameRead && sameNameIgnoringAsciiCase(namePart(FileName), m_soughtLower);
}

void TForm3::iteratorAddFile(qb::TFileIterator *, const QString &FileName, const qb::TFileInfo &)
{
    onUiThread([this, FileName] {
        auto *item = new QListWidgetItem(qb::displayName(FileName));
        item->setData(NameRole, FileName);
        ListBox1->addItem(item);
        showProgress();
    });
}

void TForm3::iteratorFolderError(qb::TFileIterator *, const QString &Folder, const QString &Reason)
{
    onUiThread(
        [this, line = qb::displayName(Folder) + u": "_s + Reason] { m_folderErrors << line; });
}

void TForm3::iteratorTerminate(QObject *Sender)
{
    // Read here, on the worker thread, where the walk's count is final.
    const auto *walk = qobject_cast<const qb::TFileIterator *>(Sender);
    const qint64 folders = walk ? walk->FoldersWalked() : 0;
    onUiThread([this, folders] {
        m_scanRunning = false;
        m_progressTimer->stop();
        GroupBox2->setTitle(progressTitle(ListBox1->count(), folders, m_stopped));
        showIdle();
        if (ListBox1->count() == 0 && !m_stopped)
            qb::messageBoxes().showMessage(this, NoMatchMessage);
        if (!m_folderErrors.isEmpty()) {
            QStringList named = m_folderErrors.mid(0, FolderErrorsNamed);
            if (m_folderErrors.size() > FolderErrorsNamed)
                named << u"and %1 more."_s.arg(m_folderErrors.size() - FolderErrorsNamed);
            qb::messageBoxes().showMessage(this,
                u"These folders could not be opened, so they were not searched:\n"_s
                    + named.join(u'\n'));
        }
    });
}

void TForm3::StopClick()
{
    if (!m_scanRunning || !m_thread)
        return;
    m_stopped = true;
    m_thread->Stop();
}

QString TForm3::progressTitle(qsizetype found, qint64 folders, bool stopped)
{
    // Short enough for the box's width with counts in the millions.
    const QLocale locale;
    return u"%1: %2 found in %3 %4"_s.arg(stopped ? u"Stopped"_s : u"Files"_s,
        locale.toString(found), locale.toString(folders),
        folders == 1 ? u"folder"_s : u"folders"_s);
}

void TForm3::showProgress()
{
    if (m_scanRunning)
        GroupBox2->setTitle(progressTitle(ListBox1->count(), iterator->FoldersWalked(), m_stopped));
}

void TForm3::ListBox1Click()
{
    const QListWidgetItem *item = ListBox1->currentItem();
    if (!item)
        return;
    const QVariant name = item->data(NameRole);
    const QString folder = folderPart(name.isValid() ? name.toString() : item->text());
    if (folder.isEmpty())
        return;
    // The folder comes from the disk: the shell opens it only as a folder window, by the
    // bytes of its path, so that a name that is not UTF-8 opens as itself.
    m_shell.openNativeFolder(qb::nativeName(folder));
}

void TForm3::BitBtn4Click()
{
    close();
}

void TForm3::done(int result)
{
    stopScan();
    QDialog::done(result);
}

void TForm3::onUiThread(std::function<void()> work)
{
    if (QThread::currentThread() == thread()) {
        work();
        return;
    }
    const quint64 serial = m_scanSerial.load();
    QMetaObject::invokeMethod(
        this,
        [this, serial, work = std::move(work)] {
            if (serial == m_wantedSerial)
                qb::runGuarded(this, work);
        },
        Qt::QueuedConnection);
}

void TForm3::stopScan()
{
    // What the walk still has queued, and its end, are no longer wanted.
    m_wantedSerial = 0;
    if (m_thread) {
        m_thread->Stop();
        m_thread->wait();
    }
    m_scanRunning = false;
    m_progressTimer->stop();
    showIdle();
}

void TForm3::showIdle()
{
    GIF->setAnimate(false);
    GIF->hide();
    StopButton->hide();
    BitBtn1->show();
}

QString TForm3::namePart(const QString &path)
{
    return path.mid(path.lastIndexOf(Separator) + 1);
}

QString TForm3::folderPart(const QString &path)
{
    return path.left(path.lastIndexOf(Separator) + 1);
}

QString TForm3::lowerAsciiLetters(const QString &text)
{
    QString lower = text;
    for (QChar &c : lower)
        c = QChar(foldAsciiLetter(c.unicode()));
    return lower;
}

void showCheckFileDialog(QWidget *owner, qb::Shell &shell)
{
    if (!Form3)
        Form3 = new TForm3(shell, owner);
    qb::runModal(Form3);
    Form3->deleteLater();
    Form3 = nullptr;
}
