#pragma once

#include "platform/base/Result.h"
#include "platform/http/HttpResult.h"

#include <QDate>
#include <QString>

#include <optional>

namespace qb::net {

// What the catalog update remembers of the last archive it installed, so that the
// next update can ask for it only when it changed: the URL it came from and the
// validators the server sent with it. Kept in the catalog folder as ".catalog-state",
// a few "key=value" lines; the file is outside input when read back, so it is read
// only up to a small size and a value that is not plain printable text is dropped.
struct CatalogValidators
{
    QString url; // the catalog URL the archive came from
    QString etag; // the ETag as the server sent it (with its quotes)
    QString lastModified; // the Last-Modified text as the server sent it

    bool empty() const { return etag.isEmpty() && lastModified.isEmpty(); }
};

// DB/.catalog-state
QString catalogStatePath(const QString &catalogFolder);

// The validators kept in the catalog folder; nothing when there are none or the file
// cannot be read or does not look like one.
std::optional<CatalogValidators> readCatalogValidators(const QString &catalogFolder);

// Keeps the validators (replacing the file in one step); with no validators the file
// is removed, so that the next update fetches unconditionally.
Result<void> writeCatalogValidators(const QString &catalogFolder, const CatalogValidators &v);

// The day of an HTTP date ("Mon, 30 Nov 2026 08:00:00 GMT", as Last-Modified gives
// it); null when the text is not one.
QDate httpDateDay(const QString &text);

// The request headers of a conditional fetch of `url`: If-None-Match with the ETag,
// If-Modified-Since with the Last-Modified text. None when the validators were kept
// for another URL (another site's archive has validators of its own).
HttpHeaders conditionalHeaders(const CatalogValidators &v, const QString &url);

} // namespace qb::net
