#pragma once

#include "net/TransferDialogFrame.h"
#include "platform/http/HttpResult.h"

#include <QString>
#include <QStringList>

#include <deque>
#include <optional>

namespace qb {
class TGIFImage;
namespace net {
class RetryPauses;
} // namespace net
} // namespace qb

// The "File(s) Download" dialog: fetches the files named in SelectedFiles, one
// after the other, into the download folder of the "Options" page. Each comes from
// its record's FileURL when it has one, else from the site's ftp/ tree by archive
// directory.
//
// A file replaces an old copy only when it arrived whole: it is written to
// ".<name>.part" in the download folder and renamed over the old copy at the end;
// a failed or cancelled file leaves the old copy as it was. Names from the catalog
// are checked before they become paths, and a file whose name is unsafe or hidden,
// whose record is not found or whose URL is not http or https is not fetched; a web
// page sent in place of a file that is not one is not saved. Each marked row is
// fetched from its own record (SelectedRowKeys), and a later file whose name was
// already saved in this run is saved under a name that shows its directory. Start
// refuses a download folder that is not set, not a full path or missing. The run
// goes on after a failed file and ends with "Finished!", followed by the files
// saved under another name and the files that did not arrive, why, from where and
// into which folder (a long list in the box's details). While a file of unknown
// length arrives the gauge moves on its own and the byte count shows the bytes so far.
//
// A transfer that breaks off keeps its partial file, with a sidecar holding the
// validator it came with (PartialDownload.h); the next fetch of that file asks for
// the rest only (Range, If-Range) and the byte count and gauge start from the bytes
// there. A transfer that fails in passing (a time-out, a connection closed or reset,
// a 5xx answer) is tried again after the pauses of RetryPauses, resuming where it
// can, and the status text says "retry k of n in t". A refused range (416) or another
// part than the one asked for starts the file over. When the catalog gives the file's
// FileSize, a file that arrives with another size is reported at the end, and kept
// only when Qb.ini's [Download] KeepSizeMismatch allows it (the default).
//
// The handlers are public so that a test can drive the dialog without clicking;
// the controls' signals reach them through qb::runGuarded (TransferDialogFrame, which
// also builds the panels, the status row, the gauge and the client). GUI thread only.
class TForm8 : public qb::net::TransferDialogFrame
{
    Q_OBJECT

public:
    explicit TForm8(QWidget *parent);
    ~TForm8() override;

    // In Panel1; the frame holds the other controls.
    qb::net::TLabel *Label1; // "Total N selected file(s)."
    qb::net::TLabel *Label2; // "Processing: ", and "file k of n" while a run goes on
    qb::net::TLabel *Label5; // the file under way
    qb::TGIFImage *GIFImage1;

    void FormCreate();
    void FormShow();
    void StartbtClick() override;
    void CancelbtClick() override;
    void Button6Click() override;
    void HTTP1StateChanged(qb::THTTP *Sender, qint16 State) override;
    void HTTP1DocOutput(qb::THTTP *Sender, const qb::THTTPDocOutput &DocOutput) override;
    // Starts the transfer of the file at the current position (skipping, as failed,
    // the files that cannot be fetched).
    void TransferFile();

    // The 0-based position in SelectedFiles of the file being fetched.
    int currentPosition() const { return m_position; }
    // The files of this run that did not arrive: "<name>: <reason>", and where it
    // was fetched from and into when the file got that far.
    const QStringList &failures() const { return m_failures; }
    // The files of this run saved under another name than their own.
    const QStringList &renamed() const { return m_renamed; }
    // The files of this run that arrived with another size than the catalog's, and
    // were kept: "<name>: size differs from the catalog: ... (kept)".
    const QStringList &sizeNotes() const { return m_sizeNotes; }

    // The pauses before a failed transfer is tried again (the dialog owns them);
    // RetryPauses::standard() unless a test gives others.
    void setRetryPauses(std::unique_ptr<qb::net::RetryPauses> pauses);

    // Whether the last Cancel of any download dialog of this run is still in force
    // (it outlives the dialog).
    static bool cancelFlag();

protected:
    void showEvent(QShowEvent *event) override;

private:
    // A transfer started and not yet ended; they end in the order they started.
    struct Pending
    {
        QString partial; // the file the client writes
        QString target; // the file it becomes
        QString fileName; // the record's FileName
        QString localName; // the name in the download folder
        QString directory; // the record's archive directory
        QString url; // where it is fetched from
        QString meta; // the sidecar kept beside the partial file for a resume
        qint64 catalogSize = -1; // the record's FileSize; -1 when the catalog has none
        qint64 resumeFrom = 0; // > 0: the rest from here was asked for
    };

    // What follows the end of the current file's transfer.
    enum class Next { Advance, Retry, StartOver };

    void onTransferFinished(const qb::HttpResult &result) override;
    std::optional<QString> prepareFile(const QString &name, Pending *file);
    void beginTransfer(Pending file, bool mayResume);
    void retryNow();
    void toIdle();
    void endRun();
    void fail(const QString &name, const QString &reason, const Pending *file = nullptr);

    std::unique_ptr<qb::net::RetryPauses> m_pauses;
    int m_retries = 0; // retries of the current file so far
    bool m_startedOver = false; // the current file started over after a refused range
    Next m_next = Next::Advance;
    bool m_keepSizeMismatch = true; // read from Qb.ini at Start
    QStringList m_sizeNotes;
    int m_position = 0;
    QStringList m_failures;
    QStringList m_renamed;
    QStringList m_savedNames; // the names this run has saved in the download folder
    std::optional<Pending> m_current; // the file under way
    std::deque<Pending> m_inFlight;
    std::optional<QString> m_fileFailure; // why the file that ended last failed
    bool m_fileEnded = false; // a transferFinished came for the current file
    int m_pendingEnds = 0; // transfers started whose state 6 has not come yet
};

// The one download dialog, while it is shown.
extern TForm8 *Form8;

// Shows the download dialog modally, creating it when none exists, and releases it
// when it closes. The main window's Download command calls this once SelectedFiles
// holds the marked files.
void showDownloadDialog(QWidget *owner);
