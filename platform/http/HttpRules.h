#pragma once

#include "platform/base/Result.h"
#include "platform/http/HttpResult.h"
#include "platform/http/NetworkEngine.h"

#include <QByteArray>
#include <QList>
#include <QString>
#include <QStringList>
#include <QUrl>

#include <chrono>
#include <optional>

// The rules of the HTTP client that need no network: which URLs it fetches, the words
// of its state texts, and how the facts at the end of a transfer become its outcome.
// Pure functions, callable from any thread.
namespace qb::http {

// The state codes of OnStateChanged. Disconnected ends every transfer.
enum StateCode : qint16 {
    Connecting = 1,
    ResolvingHost = 2,
    HostResolved = 3,
    Connected = 4,
    Disconnecting = 5,
    Disconnected = 6,
};

// The most redirects one fetch follows.
inline constexpr int MaxRedirects = 10;

// A request for `url` as every fetch of the program makes it: redirects followed up to
// MaxRedirects but never to a less safe scheme, never from a cache (the network module
// sees to these), no transparent decompression (the bytes as the server holds them, so
// that an announced length can be checked), and the program named as the user agent.
NetworkRequest plainRequest(const QUrl &url);

// The plain words for a state code: "Connecting", "Connected", "Disconnected", ...
QString stateText(qint16 code);

// "Disconnected", or "Disconnected: <reason>" when the transfer failed.
QString disconnectedText(const QString &reason);

// The URL a fetch may use, from the text the caller gives. Surrounding white space is
// dropped (catalog fields may carry it); spaces inside are encoded. Only http and
// https URLs with a host are accepted; anything else gives an Error whose message
// says why, in words fit for the state text.
Result<QUrl> checkFetchUrl(const QString &text);

// Text from the server (a reason phrase, an error string) made safe to show: control
// characters dropped, white space collapsed, at most maxChars characters.
QString plainServerText(const QString &text, int maxChars = 60);

// The standard reason phrase of an HTTP status ("Not Found" for 404); empty when the
// status is not a common one.
QString standardReason(int status);

// "404 Not Found": the status and its reason phrase, the standard one when the server
// sent none.
QString statusText(int status, const QString &reason);

// The body length a response announces, from all its Content-Length values. No value:
// nullopt. Repeated equal values count as one. Values that differ, or that are not a
// plain decimal number, make the answer unusable: an Error of kind Format.
Result<std::optional<qint64>> announcedLength(const QList<QByteArray> &contentLengths);

// The media type of a Content-Type value, lower case, without its parameters:
// "Text/HTML; charset=utf-8" gives "text/html".
QString mediaType(const QString &contentType);

// A Content-Range value of a 206 answer: "bytes first-last/complete".
struct ContentRange
{
    qint64 first = 0;
    qint64 last = 0;
    qint64 complete = 0; // the whole document's size
};

// Reads a Content-Range value. Only a byte range with a known complete length, first
// <= last < complete, is accepted; anything else gives an Error whose message says why.
Result<ContentRange> contentRange(const QByteArray &value);

// The validator of a document, to be sent back as If-Range when its rest is asked
// for: its ETag when that is a strong one, else its Last-Modified date when that is
// a valid HTTP date; empty when neither is usable. Values longer than
// MaxValidatorBytes or with bytes other than printable ASCII are not used, so that
// what comes back from a file can never add a header of its own.
QByteArray validatorFromHeaders(const QByteArray &etag, const QByteArray &lastModified);
inline constexpr int MaxValidatorBytes = 200;
// Whether a value may be sent as If-Range: 1 to MaxValidatorBytes printable ASCII
// bytes (space allowed inside), a strong ETag ("...") or an HTTP date.
bool isUsableValidator(QByteArrayView value);

// Whether a transfer that failed this way may succeed when tried again: a time-out,
// a connection closed or reset (before or during the body), or a 5xx answer. A 4xx
// answer, a refused connection, a bad address and the like are not passing faults.
bool isPassingFailure(HttpFailure failure, int httpStatus);

// "30 s", "1.5 s", "0.25 s".
QString secondsText(std::chrono::milliseconds time);

// What the client knows when a transfer has ended.
struct EndFacts
{
    // A failure the client decided itself (cancel, time-out, a bad answer, a write
    // error), with its words; it wins over whatever the network layer reports.
    HttpFailure ownFailure = HttpFailure::None;
    QString ownReason;

    NetworkError networkError = NetworkError::NoError;
    QString networkErrorText; // the network layer's own words, used when no better ones exist
    QStringList tlsErrors; // certificate problems reported during the handshake

    int httpStatus = 0; // 0: no answer
    QString reason; // the status's reason phrase, as cleaned for display
    qint64 bytesReceived = 0;
    std::optional<qint64> announced; // the Content-Length, when there was one
    QString redirectedTo; // where the last redirect led (fit to show); empty when none
};

struct EndVerdict
{
    bool complete = false;
    HttpFailure failure = HttpFailure::None;
    QString reason; // short plain words; empty when complete
};

// The outcome of a transfer. Complete means: no failure, a 2xx status, and when a
// length was announced, exactly that many bytes.
EndVerdict judgeEnd(const EndFacts &facts);

} // namespace qb::http
