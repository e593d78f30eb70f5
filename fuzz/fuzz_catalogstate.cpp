// Feeds arbitrary bytes to the readers of the files the catalog update keeps in DB: the
// key file of the replaced catalog (.previous-keys), the archive's validators
// (.catalog-state) and the swap journal (.catalog-swap, read by the recovery, which may
// move files only inside the catalog folder). Each run gets a fresh folder with a few
// table files and a staging and a backup folder. Whatever the bytes: no crash, nothing
// written outside the folder, validators only of plain printable text.
#include "catalog/NewFiles.h"
#include "net/CatalogInstaller.h"
#include "net/CatalogState.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <cstdint>
#include <cstdlib>

using namespace Qt::StringLiterals;

namespace {

void put(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    if (f.open(QIODevice::WriteOnly))
        f.write(bytes);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));
    QTemporaryDir home;
    if (!home.isValid())
        return 0;
    const QString db = home.filePath(u"DB"_s);
    QDir().mkpath(db + u"/.update-a"_s);
    QDir().mkpath(db + u"/.previous-b"_s);
    put(db + u"/FILES.DB"_s, "files");
    put(db + u"/.update-a/FILES.DB"_s, "new files");
    put(db + u"/.previous-b/SITES.DB"_s, "old sites");

    put(qb::catalog::previousKeysPath(db), bytes);
    (void)qb::catalog::readPreviousKeys(db);

    put(qb::net::catalogStatePath(db), bytes);
    if (const auto v = qb::net::readCatalogValidators(db)) {
        for (const QString &text : {v->url, v->etag, v->lastModified}) {
            for (const QChar c : text) {
                if (c.unicode() < 0x20 || c.unicode() > 0x7e)
                    std::abort();
            }
        }
    }

    // The journal as the fuzzer gives it, and once behind the right first line.
    for (const QByteArray &journal : {bytes, QByteArray("quillbase catalog swap 1\n") + bytes}) {
        put(qb::net::swapJournalPath(db), journal);
        (void)qb::net::recoverInterruptedSwap(db);
        // Nothing may have left the catalog folder.
        const QStringList top
            = QDir(home.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot);
        if (top != QStringList {u"DB"_s})
            std::abort();
    }
    return 0;
}
