#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaType>
#include <QPair>
#include <QString>
#include <QUrl>

namespace qb {

// Why a transfer did not arrive whole. The words for the user are in
// HttpResult::error; the code is for callers that branch on the kind of failure.
enum class HttpFailure {
    None, // the document arrived whole
    BadAddress, // the URL is empty, malformed, or not http/https
    Cancelled, // cancel() or a newer fetch() ended it
    TimedOut, // nothing arrived for the idle time-out
    ConnectionRefused, // nothing listens on the port
    HostNotFound, // the host name does not resolve
    SecureConnection, // TLS failed: untrusted or wrong certificate, handshake error
    Redirect, // too many redirects, a loop, or a redirect to a less safe scheme
    HttpStatus, // the server answered with a status other than 2xx
    Incomplete, // the body ended before its announced length or its last chunk
    BadResponse, // the server's answer breaks HTTP (conflicting lengths, bad headers)
    WriteFailed, // the output file could not be created or written
    ConnectionClosed, // the server closed or reset the connection before it answered
    RangeMismatch, // a resumed fetch got a part of the document other than the one asked for
    Network, // any other network failure (proxy, network down, ...)
};

// One fetch: where from, into which file, and optionally the rest of a document
// whose first bytes the output file already holds.
struct HttpRequest
{
    QString url;
    QString outputPath;
    // > 0: ask only for the bytes from this offset on ("Range: bytes=N-"). A 206
    // answer whose Content-Range starts there is appended to the output file's
    // first resumeFrom bytes; any 200 answer replaces the file's content.
    qint64 resumeFrom = 0;
    // With resumeFrom: the validator the first bytes came with (an ETag or a
    // Last-Modified date), sent as If-Range, so that a changed document comes whole.
    // Must be a value validatorFromHeaders() gave; anything else is not sent.
    QByteArray ifRange;
};

// The outcome of one fetch, reported once, right before the state-6 report that ends
// it. A value: the client keeps no copy, so the caller decides from this alone
// whether the output file may replace an older copy.
struct HttpResult
{
    QUrl url; // the URL asked for (without any password)
    QUrl finalUrl; // the URL the document came from, after redirects (without any password)
    // The output file; it exists only when a 2xx answer began, or when it already held
    // the first bytes of a resumed fetch.
    QString outputPath;
    int httpStatus = 0; // the final HTTP status, 0 when no answer came
    QString reason; // the status's reason phrase, cleaned for display
    qint64 resumedFrom = 0; // > 0: a 206 answer was appended after this many bytes
    qint64 bytesReceived = 0; // body bytes of this answer written to the output file
    qint64 bytesTotal = 0; // the whole document's announced size (also when resumed); 0: none
    // The document's strong ETag or its Last-Modified, fit to be sent back as If-Range;
    // empty when it had neither.
    QByteArray validator;
    QString contentType; // the answer's media type, lower case, without parameters ("text/html")
    bool complete = false; // 2xx, and every announced byte (or the last chunk) arrived
    HttpFailure failure = HttpFailure::None;
    QString error; // what went wrong, in short plain words; empty when complete
    // The validators of the final answer (ETag and Last-Modified, as sent), for a later
    // conditional request; empty when the answer had none or they were not plain
    // printable text of at most 256 characters. A 304 answer (httpStatus 304, not
    // complete, failure HttpStatus) carries them too.
    QString etag;
    QString lastModified;
};

// Extra request headers: name and value, sent as given after the client's own.
using HttpHeaders = QList<QPair<QByteArray, QByteArray>>;

} // namespace qb

Q_DECLARE_METATYPE(qb::HttpResult)
