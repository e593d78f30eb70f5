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
    Network, // any other network failure (proxy, network down, ...)
};

// The outcome of one fetch, reported once, right before the state-6 report that ends
// it. A value: the client keeps no copy, so the caller decides from this alone
// whether the output file may replace an older copy.
struct HttpResult
{
    QUrl url; // the URL asked for (without any password)
    QUrl finalUrl; // the URL the document came from, after redirects (without any password)
    QString outputPath; // the output file; it exists only when a 2xx answer began
    int httpStatus = 0; // the final HTTP status, 0 when no answer came
    QString reason; // the status's reason phrase, cleaned for display
    qint64 bytesReceived = 0; // body bytes written to the output file
    qint64 bytesTotal = 0; // the size the server announced, 0 when none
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
