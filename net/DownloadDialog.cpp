#include "net/DownloadDialog.h"

#include "catalog/DM1.h"
#include "catalog/Program.h"
#include "net/DialogParts.h"
#include "net/PartialDownload.h"
#include "net/ReplaceFile.h"
#include "net/RetryPauses.h"
#include "net/TransferPaths.h"
#include "platform/http/HttpRules.h"
#include "platform/http/THTTP.h"
#include "platform/widgets/Gauge.h"
#include "platform/widgets/GifImage.h"
#include "platform/widgets/MessageBoxes.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPointer>

using namespace Qt::StringLiterals;
using qb::net::TLabel;

TForm8 *Form8 = nullptr;

namespace {

// Set by Cancel, cleared by Start; kept for the whole run, across openings.
bool g_downloadCancelled = false;

} // namespace

bool TForm8::cancelFlag()
{
    return g_downloadCancelled;
}

TForm8::TForm8(QWidget *parent)
    // Name, title, steps panel height; "Status...", state text, byte count.
    : TransferDialogFrame(parent, {u"Form8"_s, u"File(s) Download"_s, 106, 8, 48, 281, QString()})
{
    Label1 = new TLabel(Panel1, {8, 11}, u"Total 0 selected file(s)"_s, Qt::black);
    Label1->setObjectName(u"Label1"_s);
    Label2 = new TLabel(Panel1, {8, 32}, u"Processing: "_s, qb::net::stepBlue());
    Label2->setObjectName(u"Label2"_s);
    Label5 = new TLabel(Panel1, {8, 52}, QString(), qb::net::statusRed());
    Label5->setObjectName(u"Label5"_s);
    Label5->setFixedTextWidth(209);
    GIFImage1 = new qb::TGIFImage(Panel1);
    GIFImage1->setObjectName(u"GIFImage1"_s);
    GIFImage1->setGeometry(226, 16, 50, 50);
    completeFrame();
    m_pauses = qb::net::RetryPauses::standard();

    qb::runGuarded(this, [this] { FormCreate(); });
}

TForm8::~TForm8()
{
    // Releasing the dialog ends a transfer still under way. Its partial file stays
    // for a later resume when its sidecar says how; one without a sidecar goes.
    m_pauses->stop();
    const bool transferring = HTTP1->busy();
    delete HTTP1;
    HTTP1 = nullptr;
    if (transferring) {
        for (const Pending &pending : m_inFlight) {
            if (!QFileInfo::exists(pending.meta))
                QFile::remove(pending.partial);
        }
    }
    if (Form8 == this)
        Form8 = nullptr;
}

void TForm8::setRetryPauses(std::unique_ptr<qb::net::RetryPauses> pauses)
{
    if (!pauses)
        return;
    m_pauses->stop();
    m_pauses = std::move(pauses);
}

void TForm8::FormCreate()
{
    GIFImage1->loadFromResource(u"download"_s);
    GIFImage1->setAnimate(false);
}

void TForm8::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    qb::runGuarded(this, [this] { FormShow(); });
}

void TForm8::FormShow()
{
    Label1->setCaption(u"Total %1 selected file(s)."_s.arg(SelectedFiles.size()));
}

void TForm8::StartbtClick()
{
    // The folder is checked before anything is fetched: an empty text would put the
    // files at the root of the file system, a relative one wherever the program runs.
    if (const std::optional<QString> problem
        = qb::net::downloadFolderProblem(qb::net::mainServices().downloadFolderText())) {
        qb::messageBoxes().showMessage(this, *problem);
        return;
    }
    m_position = 0;
    g_downloadCancelled = false;
    m_failures.clear();
    m_renamed.clear();
    m_sizeNotes.clear();
    m_savedNames.clear();
    m_pauses->stop();
    m_keepSizeMismatch = qb::net::keepSizeMismatch(ExePath + u"Qb.ini"_s);
    TransferFile();
}

void TForm8::TransferFile()
{
    // A file that cannot be fetched is counted failed and the next one is tried at
    // once, in this loop, so that a long run of such names does not nest calls.
    for (;;) {
        try {
            qb::net::mainServices().odrediti();
        } catch (const std::exception &e) {
            // No site to fetch from (a mirror chosen without a mirror row): nothing
            // of this run can be fetched, so the run ends here and says why.
            toIdle();
            qb::messageBoxes().showMessage(this, qb::errorText(e));
            return;
        }
        Label2->setFontColor(qb::net::stepFuchsia());
        GIFImage1->setAnimate(true);
        Startbt->setEnabled(false);
        Cancelbt->setEnabled(true);

        if (m_position >= SelectedFiles.size()) {
            endRun(); // nothing (more) to fetch
            return;
        }
        const QString name = SelectedFiles.at(m_position);
        Label2->setCaption(u"Processing: file %1 of %2"_s.arg(
            QString::number(m_position + 1), QString::number(SelectedFiles.size())));
        Label5->setCaption(u"Transfering file no.: %1 (%2)"_s.arg(
            QString::number(m_position + 1), qb::net::printable(name)));

        Pending file;
        if (const std::optional<QString> why = prepareFile(name, &file)) {
            fail(name, *why, file.url.isEmpty() ? nullptr : &file);
            if (m_position >= SelectedFiles.size() - 1) {
                endRun();
                return;
            }
            ++m_position;
            continue;
        }

        m_retries = 0;
        m_startedOver = false;
        beginTransfer(file, true);
        return;
    }
}

void TForm8::beginTransfer(Pending file, bool mayResume)
{
    file.partial = qb::net::partialPath(file.target);
    file.meta = qb::net::partialMetaPath(file.target);
    qb::HttpRequest request;
    request.url = file.url;
    request.outputPath = file.partial;
    if (mayResume) {
        if (const auto point = qb::net::resumePoint(file.partial, file.meta, file.url)) {
            request.resumeFrom = point->bytes;
            request.ifRange = point->validator;
        }
    }
    if (request.resumeFrom == 0) {
        // Nothing to continue: whatever lies there (a link, a file changed or grown
        // past its size, one without a validator) goes.
        QFile::remove(file.partial);
        QFile::remove(file.meta);
    }
    file.resumeFrom = request.resumeFrom;
    m_inFlight.push_back(file);
    m_current = file;
    m_fileEnded = false;
    m_fileFailure.reset();
    m_next = Next::Advance;
    ++m_pendingEnds;
    HTTP1->fetch(request);
}

void TForm8::retryNow()
{
    if (g_downloadCancelled || !m_current)
        return;
    beginTransfer(*m_current, true);
}

std::optional<QString> TForm8::prepareFile(const QString &name, Pending *file)
{
    if (std::optional<QString> unsafe = qb::net::unsafeDownloadNameReason(name))
        return unsafe;
    TDM1 &dm = qb::net::dataModule();
    QString fileUrl;
    try {
        // Each marked row is fetched from its own record: two files of one name in
        // two directories are two files.
        if (SelectedRowKeys.size() == SelectedFiles.size()) {
            dm.Table1->GotoRowKey(SelectedRowKeys.at(m_position));
            if (dm.Table1->FieldByName(u"FileName"_s)->AsString() != name)
                return u"not in the catalog any more"_s;
        } else if (!dm.Table1->Locate(u"FileName"_s, name, loCaseInsensitive)) {
            return u"not in the catalog"_s;
        }
        file->fileName = dm.Table1->FieldByName(u"FileName"_s)->AsString();
        if (const TField *size = dm.Table1->FindField(u"FileSize"_s); size && !size->IsNull())
            file->catalogSize = size->AsInteger();
        const TField *fileUrlField = dm.Table1->FindField(u"FileURL"_s);
        fileUrl = fileUrlField ? fileUrlField->AsString() : QString();
        // The record's archive directory, which Table4 follows.
        if (const TField *directory = dm.Table4->FindField(u"Directory"_s); directory)
            file->directory = directory->AsString();
        else if (fileUrl.isEmpty())
            dm.Table4->FieldByName(u"Directory"_s); // raises the engine's reason
    } catch (const EDBEngineError &e) {
        return e.message();
    }
    const qb::Result<QString> url
        = qb::net::fileUrl(fileUrl, SiteBaseURL, file->directory, file->fileName);
    if (!url)
        return url.error().message;
    file->url = *url;
    if (const qb::Result<QUrl> checked = qb::http::checkFetchUrl(file->url); !checked)
        return checked.error().message;

    file->localName = name;
    if (m_savedNames.contains(name)) {
        file->localName = qb::net::distinctName(name, file->directory, m_savedNames);
        if (std::optional<QString> unsafe = qb::net::unsafeDownloadNameReason(file->localName))
            return *unsafe;
    }
    file->target
        = qb::net::downloadPath(qb::net::mainServices().downloadFolderText(), file->localName);
    return std::nullopt;
}

void TForm8::fail(const QString &name, const QString &reason, const Pending *file)
{
    QString line = u"%1: %2"_s.arg(qb::net::printable(name), reason);
    if (file) {
        line += u" (from %1 into %2)"_s.arg(qb::net::displayUrl(file->url),
            QDir::toNativeSeparators(
                qb::net::printable(qb::net::mainServices().downloadFolderText())));
    }
    m_failures << line;
}

void TForm8::CancelbtClick()
{
    g_downloadCancelled = true;
    m_pauses->stop();
    HTTP1->cancel();
    toIdle();
}

void TForm8::Button6Click()
{
    close();
}

void TForm8::HTTP1DocOutput(qb::THTTP *Sender, const qb::THTTPDocOutput &DocOutput)
{
    const qb::THTTPDocOutput now = Sender ? Sender->docOutput() : DocOutput;
    const bool body = DocOutput.State == qb::THTTPDocOutput::Headers
        || DocOutput.State == qb::THTTPDocOutput::Data;
    // A document without an announced length: a moving gauge and the bytes so far.
    const bool unknownLength = body && now.BytesTotal <= 0;
    m_gauge->setBusy(unknownLength);
    m_gauge->setPosition(now.BytesTransferred);
    // The document's validator is known from its headers on: kept beside the partial
    // file at once, so that a transfer that ends in any way (the program's end too)
    // can be continued.
    if (DocOutput.State == qb::THTTPDocOutput::Headers && !m_inFlight.empty() && Sender) {
        const Pending &file = m_inFlight.front();
        const QByteArray validator = Sender->documentValidator();
        if (validator.isEmpty()
            || !qb::net::writePartialMeta(file.meta, {file.url, validator, now.BytesTotal}))
            QFile::remove(file.meta);
    }
    // Written before the maximum changes: a report shows the maximum it found.
    Label6->setCaption(unknownLength
            ? qb::net::byteCountText(now.BytesTransferred)
            : qb::net::byteCountText(now.BytesTransferred, m_gauge->maximum()));
    qb::net::layoutStatusRow(Panel1, Label4, Label6);
    if (DocOutput.State == qb::THTTPDocOutput::Data)
        m_gauge->setMaximum(now.BytesTotal);
}

namespace {

bool isWebPageName(const QString &name)
{
    return name.endsWith(u".htm"_s, Qt::CaseInsensitive)
        || name.endsWith(u".html"_s, Qt::CaseInsensitive);
}

} // namespace

void TForm8::onTransferFinished(const qb::HttpResult &result)
{
    if (m_inFlight.empty())
        return;
    const Pending pending = m_inFlight.front();
    m_inFlight.pop_front();
    const bool current = m_inFlight.empty(); // else a newer transfer replaced this one

    std::optional<QString> failure;
    std::optional<QString> sizeNote;
    bool keepPartial = false;
    Next next = Next::Advance;
    if (result.complete && current) {
        const qint64 size = QFileInfo(pending.partial).size();
        // A mirror that answers every path with its own page sends it with 200.
        if (result.contentType == u"text/html"_s && !isWebPageName(pending.fileName)) {
            failure = u"the server sent a web page instead of the file"_s;
        } else if (pending.catalogSize >= 0 && size != pending.catalogSize) {
            const QString differs = qb::net::sizeDiffersText(size, pending.catalogSize);
            if (m_keepSizeMismatch)
                sizeNote = u"%1: %2 (kept)"_s.arg(qb::net::printable(pending.localName), differs);
            else
                failure = differs + u" (not kept, as the settings say)"_s;
        }
        if (!failure) {
            if (auto placed = qb::net::replaceFile(pending.partial, pending.target); !placed)
                failure = placed.error().message;
        }
    } else {
        failure = result.error.isEmpty() ? u"it did not arrive whole"_s : result.error;
        const bool rangeRefused
            = result.failure == qb::HttpFailure::RangeMismatch || result.httpStatus == 416;
        const bool brokeOff = result.failure == qb::HttpFailure::Cancelled
            || qb::http::isPassingFailure(result.failure, result.httpStatus);
        // What arrived stays for a later resume when its validator was kept.
        keepPartial = brokeOff && !rangeRefused && QFileInfo::exists(pending.meta)
            && QFileInfo(pending.partial).size() > 0;
        if (current && rangeRefused && pending.resumeFrom > 0 && !m_startedOver)
            next = Next::StartOver;
        else if (current && qb::http::isPassingFailure(result.failure, result.httpStatus)
            && m_retries < m_pauses->retries())
            next = Next::Retry;
    }
    if (!keepPartial) {
        QFile::remove(pending.partial);
        QFile::remove(pending.meta);
    }
    if (current) {
        m_fileEnded = true;
        m_fileFailure = failure;
        m_next = next;
        if (!failure) {
            m_savedNames << pending.localName;
            if (sizeNote)
                m_sizeNotes << *sizeNote;
            if (pending.localName != SelectedFiles.value(m_position)) {
                m_renamed << u"%1 of %2 saved as %3"_s.arg(qb::net::printable(pending.fileName),
                    qb::net::printable(pending.directory), qb::net::printable(pending.localName));
            }
        }
    }
}

void TForm8::HTTP1StateChanged(qb::THTTP *Sender, qint16 State)
{
    Label4->setCaption((Sender ? Sender : HTTP1)->stateText());
    qb::net::layoutStatusRow(Panel1, Label4, Label6);

    bool stale = false;
    if (State == qb::http::Disconnected && m_pendingEnds > 0) {
        --m_pendingEnds;
        stale = m_pendingEnds > 0; // a newer transfer is still to end
    }
    if (State != qb::http::Disconnected || g_downloadCancelled || stale)
        return;

    m_gauge->setBusy(false);
    if (m_fileEnded && m_current && m_next == Next::StartOver) {
        // The server refused the range or sent another part: the whole file again.
        m_startedOver = true;
        beginTransfer(*m_current, false);
        return;
    }
    if (m_fileEnded && m_current && m_next == Next::Retry) {
        ++m_retries;
        const QString reason = m_fileFailure.value_or(QString());
        // "retry 2 of 3 in 4 s (500 Internal Server Error)", counting down.
        auto showLeft = [this, reason](std::chrono::milliseconds left) {
            Label4->setCaption(u"retry %1 of %2 in %3 (%4)"_s.arg(QString::number(m_retries),
                QString::number(m_pauses->retries()), qb::http::secondsText(left), reason));
            qb::net::layoutStatusRow(Panel1, Label4, Label6);
        };
        showLeft(m_pauses->pauseBefore(m_retries));
        m_fileEnded = false;
        m_pauses->wait(
            m_retries, [this] { qb::runGuarded(this, [this] { retryNow(); }); }, showLeft);
        return;
    }

    // Every other end of a transfer ends its file, whether it arrived or not.
    if (m_fileEnded && m_fileFailure) {
        QString reason = *m_fileFailure;
        if (m_retries > 0)
            reason
                += m_retries == 1 ? u", after 1 retry"_s : u", after %1 retries"_s.arg(m_retries);
        fail(SelectedFiles.value(m_position), reason, m_current ? &*m_current : nullptr);
    }
    m_fileEnded = false;
    m_fileFailure.reset();
    m_current.reset();

    if (m_position >= SelectedFiles.size() - 1) {
        endRun();
        return;
    }
    ++m_position;
    TransferFile();
}

void TForm8::toIdle()
{
    m_gauge->setBusy(false);
    m_gauge->setPosition(0);
    Label2->setFontColor(qb::net::stepBlue());
    Label2->setCaption(u"Processing: "_s);
    Label5->setCaption(QString());
    Label6->setCaption(QString());
    qb::net::layoutStatusRow(Panel1, Label4, Label6);
    GIFImage1->setAnimate(false);
    Startbt->setEnabled(true);
    Cancelbt->setEnabled(false);
}

void TForm8::endRun()
{
    toIdle();
    m_position = 0;

    // The box stays within the screen however many files failed: the first lines
    // in the message, the whole list in its scrollable details.
    constexpr int ShownLines = 10;
    QString text = u"Finished!"_s;
    QString details;
    if (!m_sizeNotes.isEmpty()) {
        text += u"\n\nKept with another size than the catalog gives:\n"_s
            + m_sizeNotes.mid(0, ShownLines).join(u'\n');
        if (m_sizeNotes.size() > ShownLines)
            text += u"\n... and %1 more"_s.arg(m_sizeNotes.size() - ShownLines);
    }
    if (!m_renamed.isEmpty()) {
        text += u"\n\nSaved under another name (a file of the same name came first):\n"_s
            + m_renamed.mid(0, ShownLines).join(u'\n');
        if (m_renamed.size() > ShownLines)
            text += u"\n... and %1 more"_s.arg(m_renamed.size() - ShownLines);
    }
    if (m_failures.size() > ShownLines) {
        text += u"\n\n%1 of %2 files were not downloaded. The first of them:\n"_s.arg(
                    QString::number(m_failures.size()), QString::number(SelectedFiles.size()))
            + m_failures.mid(0, ShownLines).join(u'\n')
            + u"\n\nThe whole list is in the details."_s;
    } else if (!m_failures.isEmpty()) {
        text += u"\n\nNot downloaded:\n"_s + m_failures.join(u'\n');
    }
    if (m_renamed.size() > ShownLines)
        details += u"Saved under another name:\n"_s + m_renamed.join(u'\n');
    if (m_failures.size() > ShownLines) {
        if (!details.isEmpty())
            details += u"\n\n"_s;
        details += u"Not downloaded:\n"_s + m_failures.join(u'\n');
    }
    if (details.isEmpty())
        qb::messageBoxes().showMessage(this, text);
    else
        qb::messageBoxes().showMessageWithDetails(this, text, details);
}

void showDownloadDialog(QWidget *owner)
{
    if (!Form8)
        Form8 = new TForm8(owner);
    const QPointer<TForm8> dialog(Form8);
    qb::runModal(dialog);
    if (dialog)
        dialog->deleteLater();
    Form8 = nullptr;
}
