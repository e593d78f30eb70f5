// Feeds arbitrary bytes to the readers of what a resumed download reads back: the
// sidecar kept beside a partial file, a Content-Range value and the validators of a
// document. Whatever the bytes, nothing may crash; a sidecar that is read must write
// back to the same bytes and carry a validator that can never start a header line of
// its own; a range that is read must be one the client can append.
#include "net/PartialDownload.h"
#include "platform/http/HttpRules.h"

#include <QByteArray>

#include <cstdint>
#include <cstdlib>

namespace {

bool headerSafe(const QByteArray &value)
{
    return !value.contains('\r') && !value.contains('\n') && !value.contains('\0');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const QByteArray bytes(reinterpret_cast<const char *>(data), qsizetype(size));

    if (const auto meta = qb::net::parsePartialMeta(bytes)) {
        if (qb::net::partialMetaBytes(*meta) != bytes)
            std::abort();
        if (!qb::http::isUsableValidator(meta->validator) || !headerSafe(meta->validator))
            std::abort();
        if (meta->size < 0 || meta->url.isEmpty())
            std::abort();
    }

    if (const auto range = qb::http::contentRange(bytes)) {
        if (range->first < 0 || range->first > range->last || range->last >= range->complete)
            std::abort();
    }

    // The input split in two: an ETag and a Last-Modified value.
    const qsizetype half = bytes.size() / 2;
    const QByteArray validator = qb::http::validatorFromHeaders(bytes.left(half), bytes.mid(half));
    if (!validator.isEmpty()
        && (!qb::http::isUsableValidator(validator) || !headerSafe(validator)
            || validator.size() > qb::http::MaxValidatorBytes))
        std::abort();
    return 0;
}
