#pragma once

#include "net/TransferDialogFrame.h"
#include "platform/http/HttpResult.h"

#include <QString>

#include <optional>

class TZipMaster;

namespace qb {
class TGIFImage;
}

// The "Database Update" dialog: downloads the catalog archive dsp_db.zip from the
// chosen site into DB, closes the catalog tables, unpacks the archive over the
// table files and opens the tables again.
//
// The catalog on disk is never lost. The archive arrives in DB/.dsp_db.zip.part and
// becomes DB/dsp_db.zip only when it arrived whole; a download that failed or was
// cancelled is not unpacked. The archive is unpacked into a staging folder inside DB
// and the table files are put in place by renames only when every entry came out
// whole and FILES.DB is among them (see CatalogInstaller); a damaged archive, or
// new tables that do not open, leave the old catalog, which opens again.
//
// Only when it changed: the validators of the archive installed last (ETag,
// Last-Modified; see CatalogState) go with the request, and a 304 answer says "The
// catalog is up to date." and leaves the catalog and the archive as they are.
//
// The handlers are public so that a test can drive the dialog without clicking;
// the controls' signals reach them through qb::runGuarded (TransferDialogFrame, which
// also builds the panels, the status row, the gauge and the client). GUI thread only.
class TForm4 : public qb::net::TransferDialogFrame
{
    Q_OBJECT

public:
    explicit TForm4(QWidget *parent);
    ~TForm4() override;

    // In Panel1; the frame holds the other controls.
    qb::net::TLabel *Label1; // "1. Download file"
    qb::net::TLabel *Label2; // "2. Unzip file"
    qb::TGIFImage *GIFImage2;
    qb::TGIFImage *GIFImage1;
    TZipMaster *ZipMaster1;

    void FormCreate();
    void StartbtClick() override;
    void CancelbtClick() override;
    void Button6Click() override;
    void HTTP1StateChanged(qb::THTTP *Sender, qint16 State) override;
    void HTTP1DocOutput(qb::THTTP *Sender, const qb::THTTPDocOutput &DocOutput) override;
    void ZipMaster1Progress(
        TZipMaster *Sender, int ProgrType, const QString &Filename, qint64 FileSize);

    // Whether Start fetches the catalog even when it has not changed since the archive
    // installed last (else it asks the site with that archive's validators, and a
    // "not modified" answer changes nothing). Start with Shift held fetches anyway too.
    void setFetchEvenIfUnchanged(bool force) { m_fetchEvenIfUnchanged = force; }
    bool fetchEvenIfUnchanged() const { return m_fetchEvenIfUnchanged; }

    // True while the archive is being unpacked and installed (a Start is refused).
    bool unpacking() const { return m_unpacking; }

    // Whether the last Cancel of any update dialog of this run is still in force.
    // It outlives the dialog, so that the end of a cancelled transfer reported in a
    // later opening does not unpack.
    static bool cancelFlag();

private:
    void onTransferFinished(const qb::HttpResult &result) override;
    void unpack(const qb::HttpResult &fetched);
    void endLook();
    void closeTables();
    void openTables();
    // After a failed update: the catalog that is on disk opens again, as far as there
    // is one (on a first start there is none).
    void reopenTablesAsFarAsPossible();

    QString m_targetPath; // DB/dsp_db.zip
    QString m_partialPath; // the transfer under way writes here
    std::optional<qb::HttpResult> m_result; // the outcome of the transfer that ended last
    int m_pendingEnds = 0; // transfers started whose state 6 has not come yet
    bool m_unpacking = false;
    bool m_fetchEvenIfUnchanged = false;
    bool m_conditional = false; // the transfer under way asked "only if changed"
    QString m_fetchUrl; // the catalog URL of the transfer under way
};

// The one update dialog, while it is shown.
extern TForm4 *Form4;

// Shows the update dialog modally, creating it when none exists, and releases it
// when it closes. The main window's "Update DB" command calls this; its "fetch even
// if unchanged" form (Shift+F5) passes true.
void showUpdateDialog(QWidget *owner, bool fetchEvenIfUnchanged = false);
