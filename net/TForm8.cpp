/*
 * Downloads the files named in SelectedFiles one after another and shows the progress in a modal
 * dialog. TransferFile prepares a name, starts its fetch into a partial file and returns to the
 * event loop. The client then reports the end in two steps: onTransferFinished puts the partial
 * file in place or removes it and notes the outcome, and HTTP1StateChanged, on Disconnected, reads
 * that outcome and goes on to the next name. The two must come in that order, or a failure would
 * not be listed. endRun resets the dialog and shows what was not downloaded.
 */
#include "TForm8.h"

#include "DM1.h"
#include "DialogParts.h"
#include "Gauge.h"
#include "GifImage.h"
#include "HttpRules.h"
#include "MessageBoxes.h"
#include "Program.h"
#include "ReplaceFile.h"
#include "THTTP.h"
#include "TransferPaths.h"
#include "WindowLook.h"

#include <QFile>
#include <QPointer>
#include <QScreen>
#include <QStyle>

using namespace Qt::StringLiterals;
using qb::net::TFlatButton;
using qb::net::TLabel;
using qb::net::TPanel;

// Set by showDownloadDialog while its dialog runs. The destructor clears it only when it still
// points to the dialog being destroyed.
TForm8 *Form8 = nullptr;

namespace {

// Set by Cancel, cleared by Start; kept for the whole run, across openings.
bool g_downloadCancelled = false;

} // namespace

bool TForm8::cancelFlag()
{
    return g_downloadCancelled;
}

// Builds the widgets first, then connects the handlers, and runs FormCreate last because it needs
// GIFImage1. Each handler goes through qb::runGuarded, since Qt does not support exceptions that
// pass through its event loop.
TForm8::TForm8(QWidget *parent)
    : QDialog(parent)
{
    setObjectName(u"Form8"_s);
    setWindowTitle(u"File(s) Download"_s);
    setWindowFlags(qb::fixedDialogFlags());
    setFont(qb::net::dialogFont());
    setFixedSize(293, 191);

    Panel3 = new TPanel(this, QRect(0, 0, 293, 43), TPanel::Raised);
    Panel3->setObjectName(u"Panel3"_s);
    Panel3->setCaption(u"File(s) Download"_s, qb::net::titleFont());

    Panel1 = new TPanel(this, QRect(0, 43, 293, 106), TPanel::Raised);
    Panel1->setObjectName(u"Panel1"_s);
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
    Label3 = new TLabel(Panel1, {8, 76}, u"Status..."_s, Qt::black, Qt::AlignRight);
    Label3->setObjectName(u"Label3"_s);
    Label4 = new TLabel(Panel1, {48, 76}, u"Disconnected"_s, qb::net::statusRed());
    Label4->setObjectName(u"Label4"_s);
    Label6 = new TLabel(Panel1, {281, 76}, QString(), Qt::black, Qt::AlignRight);
    Label6->setObjectName(u"Label6"_s);
    // The gauge's panel starts at row 106 - 2 - 12 = 92 and ends at row 103, which leaves two rows
    // for the lower edge of Panel1.
    Panel4 = new TPanel(Panel1, QRect(2, 106 - 2 - 12, 289, 12), TPanel::Lowered);
    Panel4->setObjectName(u"Panel4"_s);
    Gauge1 = new qb::TGauge(Panel4);
    Gauge1->setObjectName(u"Gauge1"_s);
    Gauge1->setGeometry(2, 2, 285, 8);
    Gauge1->setShowText(false);
    Gauge1->setBorder(false);
    Gauge1->setForeColor(qb::net::stepBlue());
    m_gauge = std::make_unique<qb::net::TransferGauge>(Gauge1);

    HTTP1 = new qb::THTTP(this);
    HTTP1->setObjectName(u"HTTP1"_s);

    // Created after Panel1, so that it lies over Panel1's last pixel row.
    Panel2 = new TPanel(this, QRect(0, 148, 293, 43), TPanel::Raised);
    Panel2->setObjectName(u"Panel2"_s);
    Startbt = new TFlatButton(
        Panel2, QRect(25, 10, 67, 25), u"&Start"_s, style()->standardIcon(QStyle::SP_MediaPlay));
    Startbt->setObjectName(u"Startbt"_s);
    Cancelbt = new TFlatButton(Panel2, QRect(113, 10, 67, 25), u"&Cancel"_s,
        style()->standardIcon(QStyle::SP_DialogCancelButton));
    Cancelbt->setObjectName(u"Cancelbt"_s);
    Cancelbt->setEnabled(false);
    Button6 = new TFlatButton(Panel2, QRect(201, 10, 67, 25), u"C&lose"_s,
        style()->standardIcon(QStyle::SP_DialogCloseButton));
    Button6->setObjectName(u"Button6"_s);

    connect(Startbt, &QToolButton::clicked, this,
        [this] { qb::runGuarded(this, [this] { StartbtClick(); }); });
    connect(Cancelbt, &QToolButton::clicked, this,
        [this] { qb::runGuarded(this, [this] { CancelbtClick(); }); });
    connect(Button6, &QToolButton::clicked, this,
        [this] { qb::runGuarded(this, [this] { Button6Click(); }); });
    connect(HTTP1, &qb::THTTP::transferFinished, this, [this](const qb::HttpResult &result) {
        qb::runGuarded(this, [&] { onTransferFinished(result); });
    });
    connect(HTTP1, &qb::THTTP::OnStateChanged, this, [this](qb::THTTP *sender, qint16 state) {
        qb::runGuarded(this, [&] { HTTP1StateChanged(sender, state); });
    });
    connect(HTTP1, &qb::THTTP::OnDocOutput, this,
        [this](qb::THTTP *sender, const qb::THTTPDocOutput &doc) {
            qb::runGuarded(this, [&] { HTTP1DocOutput(sender, doc); });
        });

    qb::net::fitStatusRow(Panel1, Label3, Label4, Label6);
    qb::net::layoutStatusRow(Panel1, Label4, Label6);

    // Puts the dialog's middle on the middle of the usable screen area. On a 1920 x 1080 area at
    // the origin that is (959, 539) - (146, 95), so the dialog moves to (813, 444).
    if (const QScreen *screen = this->screen())
        move(screen->availableGeometry().center() - rect().center());

    qb::runGuarded(this, [this] { FormCreate(); });
}

TForm8::~TForm8()
{
    // Releasing the dialog ends a transfer still under way; its partial file goes.
    const bool transferring = HTTP1->busy();
    // Asked before the client is deleted. The client is deleted by hand because QObject's own
    // cleanup of children would come only after m_inFlight and the other members are gone, and
    // because the files below should be removed once nothing uses them.
    delete HTTP1;
    HTTP1 = nullptr;
    if (transferring) {
        for (const Pending &pending : m_inFlight)
            QFile::remove(pending.partial);
    }
    if (Form8 == this)
        Form8 = nullptr;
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

// Runs at each showing and not once at creation, so that the count follows the present selection.
void TForm8::FormShow()
{
    Label1->setCaption(u"Total %1 selected file(s)."_s.arg(SelectedFiles.size()));
}

void TForm8::StartbtClick()
{
    // The flag must be cleared before TransferFile runs: while it is set, HTTP1StateChanged does
    // not go on to another file.
    m_position = 0;
    g_downloadCancelled = false;
    m_failures.clear();
    TransferFile();
}

// Starts at most one fetch per call. If the first two of three names are refused, the loop passes
// positions 0 and 1, starts the fetch for position 2 and returns; HTTP1StateChanged makes the next
// call when a transfer has ended.
void TForm8::TransferFile()
{
    // A file that cannot be fetched is counted failed and the next one is tried at
    // once, in this loop, so that a long run of such names does not nest calls.
    for (;;) {
        qb::net::mainServices().odrediti();
        Label2->setFontColor(qb::net::stepFuchsia());
        GIFImage1->setAnimate(true);
        Startbt->setEnabled(false);
        Cancelbt->setEnabled(true);

        // Reached at once when nothing is selected, so an empty run still ends with the message
        // and with Start enabled again.
        if (m_position >= SelectedFiles.size()) {
            endRun(); // nothing (more) to fetch
            return;
        }
        const QString name = SelectedFiles.at(m_position);
        Label5->setCaption(u"Transfering file no.: %1 (%2)"_s.arg(
            QString::number(m_position + 1), qb::net::printable(name)));

        QString url;
        QString target;
        if (const std::optional<QString> why = prepareFile(name, &url, &target)) {
            fail(name, *why);
            if (m_position >= SelectedFiles.size() - 1) {
                endRun();
                return;
            }
            ++m_position;
            continue;
        }

        const QString partial = qb::net::partialPath(target);
        // A leftover of an earlier run goes first, so that the new transfer does not meet old
        // bytes under this name.
        QFile::remove(partial);
        // The queue entry, the cleared outcome and the count are all in place before fetch is
        // called, so that an end reported while fetch is still running finds them.
        m_inFlight.push_back({partial, target});
        m_fileEnded = false;
        m_fileFailure.reset();
        ++m_pendingEnds;
        HTTP1->fetch(url, 0, partial);
        return;
    }
}

// Gives the reason why a file cannot be fetched, or nothing when it can. `url` and `target` are to
// be used only in the second case: when the address is refused, `url` is already written and
// `target` is not. The name is checked first because downloadPath joins it to the folder without a
// look at it.
std::optional<QString> TForm8::prepareFile(const QString &name, QString *url, QString *target)
{
    if (std::optional<QString> unsafe = qb::net::unsafeFileNameReason(name))
        return unsafe;
    TDM1 &dm = qb::net::dataModule();
    try {
        // Locate moves Table1 to the record, and the reads below, including the one from Table4,
        // depend on that position. The address takes the catalog's spelling of the name, the
        // target the selected one.
        if (!dm.Table1->Locate(u"FileName"_s, name, loCaseInsensitive))
            return u"not in the catalog"_s;
        const QString fileName = dm.Table1->FieldByName(u"FileName"_s)->AsString();
        const TField *fileUrlField = dm.Table1->FindField(u"FileURL"_s);
        const QString fileUrl = fileUrlField ? fileUrlField->AsString() : QString();
        QString directory;
        if (fileUrl.isEmpty()) // the record's archive directory, which Table4 follows
            directory = dm.Table4->FieldByName(u"Directory"_s)->AsString();
        *url = qb::net::fileUrl(fileUrl, SiteBaseURL, directory, fileName);
    } catch (const EDBEngineError &e) {
        return e.message();
    }
    if (const qb::Result<QUrl> checked = qb::http::checkFetchUrl(*url); !checked)
        return checked.error().message;
    *target = qb::net::downloadPath(qb::net::mainServices().downloadFolderText(), name);
    return std::nullopt;
}

void TForm8::fail(const QString &name, const QString &reason)
{
    // Both parts go into one arg call, so a "%2" inside a file name is not taken for a
    // placeholder. printable keeps a line break in a name from splitting its line in the list
    // endRun shows.
    m_failures << u"%1: %2"_s.arg(qb::net::printable(name), reason);
}

void TForm8::CancelbtClick()
{
    // Set before cancel(), because the Disconnected that follows would otherwise count as the
    // normal end of a file and start the next one. The partial file is left to onTransferFinished.
    g_downloadCancelled = true;
    HTTP1->cancel();
    m_gauge->setPosition(0);
    Label2->setFontColor(qb::net::stepBlue());
    Label5->setCaption(QString());
    Label6->setCaption(QString());
    qb::net::layoutStatusRow(Panel1, Label4, Label6);
    GIFImage1->setAnimate(false);
    Startbt->setEnabled(true);
    Cancelbt->setEnabled(false);
}

void TForm8::Button6Click()
{
    close();
}

void TForm8::HTTP1DocOutput(qb::THTTP *Sender, const qb::THTTPDocOutput &DocOutput)
{
    // The figures come from the client's present state and not from the report; the report itself
    // serves only when there is no sender, and for its State below.
    const qb::THTTPDocOutput now = Sender ? Sender->docOutput() : DocOutput;
    m_gauge->setPosition(now.BytesTransferred);
    // Written before the maximum changes: a report shows the maximum it found.
    Label6->setCaption(qb::net::byteCountText(now.BytesTransferred, m_gauge->maximum()));
    qb::net::layoutStatusRow(Panel1, Label4, Label6);
    if (DocOutput.State == qb::THTTPDocOutput::Data)
        m_gauge->setMaximum(now.BytesTotal);
}

// Settles the file of one ended transfer. TransferFile adds entries at the back and this takes
// them from the front, so ends must arrive in the order of the starts.
void TForm8::onTransferFinished(const qb::HttpResult &result)
{
    if (m_inFlight.empty())
        return;
    const Pending pending = m_inFlight.front();
    m_inFlight.pop_front();
    const bool current = m_inFlight.empty(); // else a newer transfer replaced this one

    std::optional<QString> failure;
    // Only the newest transfer may put its file in place. If Start follows Cancel before the old
    // end has arrived, two entries are queued; the old one finds another behind it, and its
    // partial file is removed even if it came in whole.
    if (result.complete && current) {
        if (auto placed = qb::net::replaceFile(pending.partial, pending.target); !placed)
            failure = placed.error().message;
    } else {
        failure = result.error.isEmpty() ? u"it did not arrive whole"_s : result.error;
    }
    if (failure)
        QFile::remove(pending.partial);
    // An older transfer must not write its outcome here, since HTTP1StateChanged would enter it
    // under the name now at m_position.
    if (current) {
        m_fileEnded = true;
        m_fileFailure = failure;
    }
}

void TForm8::HTTP1StateChanged(qb::THTTP *Sender, qint16 State)
{
    Label4->setCaption((Sender ? Sender : HTTP1)->stateText());
    qb::net::layoutStatusRow(Panel1, Label4, Label6);

    bool stale = false;
    // Counted down before the check for Cancel, so that the end of a cancelled transfer is not
    // left over. With Cancel and a quick Start the count is 2: the first Disconnected brings it to
    // 1 and is ignored, the second brings it to 0 and moves the run on.
    if (State == qb::http::Disconnected && m_pendingEnds > 0) {
        --m_pendingEnds;
        stale = m_pendingEnds > 0; // a newer transfer is still to end
    }
    if (State != qb::http::Disconnected || g_downloadCancelled || stale)
        return;

    // Every end of a transfer ends its file, whether it arrived or not.
    if (m_fileEnded && m_fileFailure)
        fail(SelectedFiles.value(m_position), *m_fileFailure);
    // Cleared so that a later Disconnected without a result of its own does not list this failure
    // again.
    m_fileEnded = false;
    m_fileFailure.reset();

    if (m_position >= SelectedFiles.size() - 1) {
        endRun();
        return;
    }
    ++m_position;
    TransferFile();
}

// The dialog is fully reset before the message is shown, so it is ready for another Start behind
// it. m_failures stays filled until StartbtClick clears it.
void TForm8::endRun()
{
    m_gauge->setPosition(0);
    Label2->setFontColor(qb::net::stepBlue());
    Label5->setCaption(QString());
    Label6->setCaption(QString());
    qb::net::layoutStatusRow(Panel1, Label4, Label6);
    m_position = 0;
    GIFImage1->setAnimate(false);
    Startbt->setEnabled(true);
    Cancelbt->setEnabled(false);
    QString text = u"Finished!"_s;
    if (!m_failures.isEmpty())
        text += u"\n\nNot downloaded:\n"_s + m_failures.join(u'\n');
    qb::messageBoxes().showMessage(this, text);
}

void showDownloadDialog(QWidget *owner)
{
    if (!Form8)
        Form8 = new TForm8(owner);
    // The dialog may be destroyed while it runs, for instance together with its owner; the
    // QPointer is then null and deleteLater is skipped.
    const QPointer<TForm8> dialog(Form8);
    qb::runModal(dialog);
    if (dialog)
        dialog->deleteLater();
    Form8 = nullptr;
}
