#include "net/CatalogReplacement.h"

#include "net/CatalogInstaller.h"

#include <QDir>
#include <QStringList>

using namespace Qt::StringLiterals;

namespace qb::net {

bool catalogInstalled(const QString &catalogFolder)
{
    const QStringList entries = QDir(catalogFolder).entryList(QDir::Files | QDir::Hidden);
    for (const QString &entry : entries) {
        if (entry.compare(u"FILES.DB"_s, Qt::CaseInsensitive) == 0)
            return true;
    }
    return false;
}

HttpHeaders catalogUpdateConditions(const QString &catalogFolder, const QString &url, bool force)
{
    if (force || !catalogInstalled(catalogFolder))
        return {};
    if (const std::optional<CatalogValidators> kept = readCatalogValidators(catalogFolder))
        return conditionalHeaders(*kept, url);
    return {};
}

std::optional<qb::catalog::FileKeys> beginCatalogReplacement(const QString &catalogFolder)
{
    std::optional<qb::catalog::FileKeys> previousKeys;
    if (catalogInstalled(catalogFolder)) {
        if (auto keys = qb::catalog::readFileKeys(catalogFolder))
            previousKeys = std::move(*keys);
    }
    if (previousKeys && !previousKeys->newestUpload.isValid()) {
        if (const std::optional<CatalogValidators> kept = readCatalogValidators(catalogFolder))
            previousKeys->newestUpload = httpDateDay(kept->lastModified);
    }
    (void)writeCatalogValidators(catalogFolder, {});
    return previousKeys;
}

void finishCatalogReplacement(const QString &catalogFolder,
    const std::optional<qb::catalog::FileKeys> &previousKeys, const CatalogValidators &installed)
{
    if (!previousKeys || !qb::catalog::writePreviousKeys(catalogFolder, *previousKeys))
        qb::catalog::forgetPreviousKeys(catalogFolder);
    (void)writeCatalogValidators(catalogFolder, installed);
}

QString installUnpackedCatalog(const TZipExtractOutcome &unpacked, CatalogInstaller &installer,
    const QString &catalogFolder, std::optional<qb::catalog::FileKeys> *previousKeys)
{
    if (!unpacked.ok)
        return QStringLiteral("%1 (%2)").arg(unpacked.message, unpacked.reason);
    if (auto chosen = installer.choose(unpacked.extracted); !chosen)
        return chosen.error().message;
    *previousKeys = beginCatalogReplacement(catalogFolder);
    if (auto installed = installer.install(); !installed)
        return installed.error().message;
    return QString();
}

QString unpackFailureText(const EZipMasterError &e)
{
    return e.reason().isEmpty() || e.reason() == e.message()
        ? e.message()
        : QStringLiteral("%1 (%2)").arg(e.message(), e.reason());
}

} // namespace qb::net
