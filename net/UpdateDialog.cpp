#include "net/UpdateDialog.h"

#include "catalog/DM1.h"
#include "catalog/NewFiles.h"
#include "catalog/Program.h"
#include "net/CatalogInstaller.h"
#include "net/CatalogReplacement.h"
#include "net/CatalogState.h"
#include "net/DialogParts.h"
#include "net/ReplaceFile.h"
#include "net/TransferPaths.h"
#include "platform/http/HttpRules.h"
#include "platform/http/THTTP.h"
#include "platform/widgets/Gauge.h"
#include "platform/widgets/GifImage.h"
#include "platform/widgets/GuardedConnect.h"
#include "platform/widgets/MessageBoxes.h"
#include "platform/zip/TZipMaster.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPointer>
#include <QScopeGuard>

using namespace Qt::StringLiterals;
using qb::net::TLabel;

TForm4 *Form4 = nullptr;

namespace {

// Set by Cancel, cleared by Start; kept for the whole run, across openings.
bool g_updateCancelled = false;

// The last line of a failure message: what the user has now (a files table in the
// catalog folder is a catalog, else there is none yet).
QString whatIsLeft(const QString &folder, const QString &kept)
{
    return qb::net::catalogInstalled(folder) ? kept : u"No catalog is installed yet."_s;
}

} // namespace

bool TForm4::cancelFlag()
{
    return g_updateCancelled;
}

TForm4::TForm4(QWidget *parent)
    // Name, title, steps panel height; "Status...", state text, byte count.
    : TransferDialogFrame(
        parent, {u"Form4"_s, u"Database Update"_s, 104, 4, 44, 222, u"Bytes : 0 of 0"_s})
{
    Label1 = new TLabel(Panel1, {108, 23}, u"1. Download file"_s, qb::net::stepBlue());
    Label1->setObjectName(u"Label1"_s);
    Label2 = new TLabel(Panel1, {108, 46}, u"2. Unzip file"_s, qb::net::stepBlue());
    Label2->setObjectName(u"Label2"_s);
    GIFImage2 = new qb::TGIFImage(Panel1);
    GIFImage2->setObjectName(u"GIFImage2"_s);
    GIFImage2->setGeometry(14, 16, 50, 50);
    GIFImage1 = new qb::TGIFImage(Panel1);
    GIFImage1->setObjectName(u"GIFImage1"_s);
    GIFImage1->setGeometry(226, 16, 50, 50);
    completeFrame();

    ZipMaster1 = new TZipMaster(this);
    ZipMaster1->setObjectName(u"ZipMaster1"_s);
    ZipMaster1->setExtrOptions(TZipMaster::ExtrOverWrite);
    qb::connectGuarded(ZipMaster1, &TZipMaster::OnProgress, this, &TForm4::ZipMaster1Progress);

    qb::runGuarded(this, [this] { FormCreate(); });
}

TForm4::~TForm4()
{
    // Closing the dialog does not cancel a transfer, but releasing it ends one: the
    // client goes with it, and what the transfer wrote goes too.
    const bool transferring = HTTP1->busy();
    delete HTTP1;
    HTTP1 = nullptr;
    if (transferring && !m_partialPath.isEmpty())
        QFile::remove(m_partialPath);
    if (Form4 == this)
        Form4 = nullptr;
}

void TForm4::FormCreate()
{
    for (qb::TGIFImage *picture : {GIFImage1, GIFImage2}) {
        picture->loadFromResource(u"download"_s);
        picture->setAnimate(false);
    }
}

void TForm4::StartbtClick()
{
    if (m_unpacking)
        return; // the archive is being read; a new download must wait for the end

    qb::net::mainServices().odrediti();
    const QString url = qb::net::catalogUrl(SiteBaseURL);
    // On a first start there may be no catalog folder yet: it is made here (with the
    // user's umask), since the archive is downloaded into it.
    const QString folder = qb::net::catalogFolder(ExePath);
    if (!QFileInfo(folder).isDir() && !QDir().mkpath(folder)) {
        qb::messageBoxes().showMessage(this,
            u"Error!\nThe catalog folder %1 cannot be created.\n"
            u"Check that the folder %2 exists and that you may write in it."_s.arg(
                QDir::toNativeSeparators(folder),
                QDir::toNativeSeparators(QFileInfo(folder).absolutePath())));
        return;
    }
    // Asked only when it changed, the archive the catalog came from stays until a new
    // one arrives whole; fetched unconditionally, the old one goes first.
    const bool force = m_fetchEvenIfUnchanged
        || QGuiApplication::keyboardModifiers().testFlag(Qt::ShiftModifier);
    const qb::HttpHeaders conditions = qb::net::catalogUpdateConditions(folder, url, force);
    m_conditional = !conditions.isEmpty();
    m_fetchUrl = url;
    m_targetPath = qb::net::catalogArchivePath(ExePath);
    if (!m_conditional)
        QFile::remove(m_targetPath);
    m_partialPath = qb::net::partialPath(m_targetPath);
    QFile::remove(m_partialPath);

    Label1->setFontColor(qb::net::stepFuchsia());
    GIFImage1->setAnimate(true);
    GIFImage2->setAnimate(true);
    Startbt->setEnabled(false);
    Cancelbt->setEnabled(true);

    g_updateCancelled = false;
    m_result.reset();
    ++m_pendingEnds;
    HTTP1->fetch(url, 0, m_partialPath, conditions);
}

void TForm4::CancelbtClick()
{
    g_updateCancelled = true;
    HTTP1->cancel();
    endLook();
}

void TForm4::Button6Click()
{
    close();
}

void TForm4::HTTP1DocOutput(qb::THTTP *Sender, const qb::THTTPDocOutput &DocOutput)
{
    const qb::THTTPDocOutput now = Sender ? Sender->docOutput() : DocOutput;
    m_gauge->setPosition(now.BytesTransferred);
    // Written before the maximum changes: a report shows the maximum it found.
    Label6->setCaption(qb::net::byteCountText(now.BytesTransferred, m_gauge->maximum()));
    qb::net::layoutStatusRow(Panel1, Label4, Label6);
    if (DocOutput.State == qb::THTTPDocOutput::Data)
        m_gauge->setMaximum(now.BytesTotal);
}

void TForm4::onTransferFinished(const qb::HttpResult &result)
{
    // The end of a transfer that a newer one replaced: what it wrote is not wanted.
    if (m_pendingEnds > 1) {
        QFile::remove(result.outputPath);
        return;
    }
    qb::HttpResult outcome = result;
    if (result.complete) {
        if (auto placed = qb::net::replaceFile(result.outputPath, m_targetPath); !placed) {
            outcome.complete = false;
            outcome.error = placed.error().message;
        }
    }
    if (!outcome.complete)
        QFile::remove(result.outputPath);
    m_result = outcome;
}

void TForm4::HTTP1StateChanged(qb::THTTP *Sender, qint16 State)
{
    Label4->setCaption((Sender ? Sender : HTTP1)->stateText());
    qb::net::layoutStatusRow(Panel1, Label4, Label6);

    bool stale = false;
    if (State == qb::http::Disconnected && m_pendingEnds > 0) {
        --m_pendingEnds;
        stale = m_pendingEnds > 0; // a newer transfer is still to end
    }
    if (State != qb::http::Disconnected || g_updateCancelled || stale || m_unpacking)
        return;

    const std::optional<qb::HttpResult> result = std::exchange(m_result, std::nullopt);
    if (result && m_conditional && result->httpStatus == 304) {
        endLook();
        qb::messageBoxes().showMessage(this, u"The catalog is up to date."_s);
        return;
    }
    if (!result || !result->complete) {
        endLook();
        qb::messageBoxes().showMessage(this,
            u"Download failed: %1\n%2"_s.arg(result ? result->error : u"nothing was downloaded"_s,
                whatIsLeft(qb::net::catalogFolder(ExePath), u"The catalog was not changed."_s)));
        return;
    }
    unpack(*result);
}

void TForm4::unpack(const qb::HttpResult &fetched)
{
    m_unpacking = true;
    const QPointer<TForm4> self(this);
    struct Unpacking
    {
        QPointer<TForm4> form;
        ~Unpacking()
        {
            if (form)
                form->m_unpacking = false;
        }
    } unpacking {self};
    // Whichever way the unpacking ends, also by an error that leaves this handler, the
    // dialog is idle again afterwards: Start enabled, Cancel disabled, the steps blue.
    const auto idleAtTheEnd = qScopeGuard([self] {
        if (!self)
            return;
        self->m_unpacking = false;
        self->endLook();
    });

    Label6->setCaption(u"Bytes : 0 of 0"_s);
    qb::net::layoutStatusRow(Panel1, Label4, Label6);
    Label1->setFontColor(qb::net::stepBlue());
    Label2->setFontColor(qb::net::stepFuchsia());
    GIFImage1->setAnimate(false);
    GIFImage2->setAnimate(false);
    m_gauge->setPosition(0);

    closeTables();

    const QString folder = qb::net::catalogFolder(ExePath);
    // A swap of this run whose rollback failed is settled before a new one begins.
    if (QFileInfo::exists(qb::net::swapJournalPath(folder)))
        (void)qb::net::recoverInterruptedSwap(folder);
    qb::net::CatalogInstaller installer(folder);
    std::optional<qb::catalog::FileKeys> previousKeys;
    QString failure;
    try {
        if (auto prepared = installer.prepare(); !prepared) {
            failure = prepared.error().message;
        } else {
            ZipMaster1->FSpecArgs().clear();
            ZipMaster1->setExtrBaseDir(installer.stagingFolder());
            ZipMaster1->setZipFilename(qb::net::catalogArchivePath(ExePath));
            const TZipExtractOutcome outcome = ZipMaster1->Extract();
            if (!self)
                return;
            // The keys of the catalog about to be replaced are kept for "New files".
            failure = qb::net::installUnpackedCatalog(outcome, installer, folder, &previousKeys);
        }
    } catch (const EZipMasterError &e) {
        if (!self)
            return;
        failure = qb::net::unpackFailureText(e);
    }

    if (!failure.isEmpty()) {
        qb::messageBoxes().showMessage(this,
            u"Error!\n%1\n%2"_s.arg(failure, whatIsLeft(folder, u"The old catalog is kept."_s)));
        reopenTablesAsFarAsPossible();
        return;
    }

    try {
        openTables();
    } catch (const EDBEngineError &e) {
        closeTables();
        const qb::Result<void> back = installer.rollback();
        qb::messageBoxes().showMessage(this,
            back ? u"Error!\nThe new catalog does not open: %1\n%2"_s.arg(
                e.message(), whatIsLeft(folder, u"The old catalog is kept."_s))
                 : u"Error!\nThe new catalog does not open: %1\n%2"_s.arg(
                     e.message(), back.error().message));
        reopenTablesAsFarAsPossible();
        return;
    }
    const QStringList ignored = installer.ignoredFiles();
    installer.commit();
    // What the new catalog adds and changes is measured against the one it replaced,
    // and the next update asks for the catalog only when it changed.
    qb::net::finishCatalogReplacement(folder, previousKeys,
        qb::net::CatalogValidators {m_fetchUrl, fetched.etag, fetched.lastModified});
    // The views that keep facts about the old catalog (the sort's indexes) let go of them.
    qb::net::dataModule().noteCatalogReplaced();

    m_unpacking = false;
    Label2->setFontColor(qb::net::stepBlue());
    Startbt->setEnabled(true);
    Cancelbt->setEnabled(false);
    QString text = u"Finished!"_s;
    if (!ignored.isEmpty()) {
        QStringList shown;
        for (const QString &name : ignored)
            shown << qb::net::printable(name);
        text += u"\n\nNot installed (not a catalog table file): %1"_s.arg(shown.join(u", "_s));
    }
    qb::messageBoxes().showMessage(this, text);
}

void TForm4::ZipMaster1Progress(TZipMaster *, int ProgrType, const QString &, qint64 FileSize)
{
    switch (ProgrType) {
    case TZipMaster::ProgressEntry:
        m_gauge->setPosition(0);
        m_gauge->setMaximum(FileSize);
        break;
    case TZipMaster::ProgressStep:
        if (m_gauge->position() < m_gauge->maximum())
            m_gauge->setPosition(m_gauge->position() + 1);
        break;
    case TZipMaster::ProgressEnd:
        m_gauge->setPosition(0);
        break;
    default:
        break;
    }
    // The dialog repaints and answers its buttons while the archive unpacks.
    QCoreApplication::processEvents();
}

void TForm4::endLook()
{
    m_gauge->setPosition(0);
    Label1->setFontColor(qb::net::stepBlue());
    Label2->setFontColor(qb::net::stepBlue());
    GIFImage1->setAnimate(false);
    GIFImage2->setAnimate(false);
    Startbt->setEnabled(!m_unpacking);
    Cancelbt->setEnabled(false);
}

void TForm4::closeTables()
{
    qb::net::dataModule().closeForUpdate();
}

void TForm4::openTables()
{
    qb::net::dataModule().reopenAfterUpdate();
}

void TForm4::reopenTablesAsFarAsPossible()
{
    qb::net::dataModule().reopenAfterUpdateAsFarAsPossible();
}

void showUpdateDialog(QWidget *owner, bool fetchEvenIfUnchanged)
{
    if (!Form4)
        Form4 = new TForm4(owner);
    Form4->setFetchEvenIfUnchanged(fetchEvenIfUnchanged);
    const QPointer<TForm4> dialog(Form4);
    qb::runModal(dialog);
    if (dialog)
        dialog->deleteLater();
    Form4 = nullptr;
}
