/*
 * Turns raw HTTP values (addresses, header values, status codes, error codes) into checked values,
 * plain words and, at the end of a transfer, one verdict. The parsers accept a narrow form and
 * give an Error or an empty result for anything else, so that callers need not check a value
 * again. judgeEnd() brings the facts of a finished transfer together: it tests them in a fixed
 * order, since several can hold at once and the first match names the failure. Nothing here keeps
 * state between calls.
 */
#include "platform/http/HttpRules.h"

#include <QChar>
#include <QDateTime>

using namespace Qt::StringLiterals;

namespace qb::http {

NetworkRequest plainRequest(const QUrl &url)
{
    NetworkRequest request;
    request.url = url;
    request.rawHeaders.append(RawHeader("Accept-Encoding", "identity"));
    // QB_VERSION must be a string literal: the compiler joins it to the text before it.
    request.rawHeaders.append(RawHeader("User-Agent", "Quillbase/" QB_VERSION));
    return request;
}

QString stateText(qint16 code)
{
    switch (code) {
    case Connecting:
        return u"Connecting"_s;
    case ResolvingHost:
        return u"Resolving host"_s;
    case HostResolved:
        return u"Host resolved"_s;
    case Connected:
        return u"Connected"_s;
    case Disconnecting:
        return u"Disconnecting"_s;
    case Disconnected:
        return u"Disconnected"_s;
    }
    // A code outside the enum still gives a text, with its number: 9 gives "Unknown state 9".
    return u"Unknown state %1"_s.arg(code);
}

QString disconnectedText(const QString &reason)
{
    if (reason.isEmpty())
        return stateText(Disconnected);
    return stateText(Disconnected) + u": "_s + reason;
}

Result<QUrl> checkFetchUrl(const QString &text)
{
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty())
        return makeError(Error::Format, u"no address given"_s);
    const QUrl url(trimmed, QUrl::TolerantMode);
    if (!url.isValid())
        return makeError(Error::Format, u"the address is malformed"_s);
    const QString scheme = url.scheme().toLower();
    if (scheme.isEmpty())
        return makeError(Error::Format, u"the address does not start with http:// or https://"_s);
    if (scheme != u"http"_s && scheme != u"https"_s) {
        // QUrl allows only letters, digits, "+", "-" and "." in a scheme, so it is safe
        // to show; a long one is cut.
        return makeError(Error::Unsupported,
            u"unsupported address type \"%1:\" (only http and https)"_s.arg(
                plainServerText(scheme, 20)));
    }
    // A URL can be valid to QUrl and still name no host, so isValid() above does not cover this.
    if (url.host().isEmpty())
        return makeError(Error::Format, u"the address has no host name"_s);
    return url;
}

// Copies the visible characters one UTF-16 unit at a time and only remembers that a gap was seen.
// The gap becomes one space when another visible character follows, so leading and trailing gaps
// vanish. A character outside the basic plane is two surrogates and so counts as a gap too. With
// maxChars 5, "ab  cdef" gives "ab cd" and an ellipsis; the ellipsis comes on top of maxChars.
QString plainServerText(const QString &text, int maxChars)
{
    QString out;
    out.reserve(qMin(text.size(), qsizetype(maxChars) + 1));
    bool pendingSpace = false;
    for (const QChar c : text) {
        switch (c.category()) {
        case QChar::Other_Control:
        case QChar::Other_Format: // bidi overrides and invisible marks
        case QChar::Other_Surrogate:
        case QChar::Other_PrivateUse:
        case QChar::Other_NotAssigned:
        case QChar::Separator_Space:
        case QChar::Separator_Line:
        case QChar::Separator_Paragraph:
            // Nothing is pending while the output is still empty; this is what drops a leading
            // gap.
            pendingSpace = !out.isEmpty();
            continue;
        default:
            break;
        }
        // Tested only when a further visible character is waiting, so a text of exactly maxChars
        // characters, even with blanks after it, gets no ellipsis.
        if (out.size() >= maxChars) {
            out += u'\u2026';
            return out;
        }
        if (pendingSpace) {
            out += u' ';
            pendingSpace = false;
            // The space took the last place and the character after it no longer fits: the space
            // goes again, so that the ellipsis follows a word directly. With maxChars 5, "abcd ef"
            // gives "abcd" and the ellipsis.
            if (out.size() >= maxChars) {
                out.chop(1);
                out += u'\u2026';
                return out;
            }
        }
        out += c;
    }
    return out;
}

QString standardReason(int status)
{
    switch (status) {
    case 200:
        return u"OK"_s;
    case 201:
        return u"Created"_s;
    case 202:
        return u"Accepted"_s;
    case 203:
        return u"Non-Authoritative Information"_s;
    case 204:
        return u"No Content"_s;
    case 206:
        return u"Partial Content"_s;
    case 300:
        return u"Multiple Choices"_s;
    case 301:
        return u"Moved Permanently"_s;
    case 302:
        return u"Found"_s;
    case 303:
        return u"See Other"_s;
    case 304:
        return u"Not Modified"_s;
    case 307:
        return u"Temporary Redirect"_s;
    case 308:
        return u"Permanent Redirect"_s;
    case 400:
        return u"Bad Request"_s;
    case 401:
        return u"Unauthorized"_s;
    case 403:
        return u"Forbidden"_s;
    case 404:
        return u"Not Found"_s;
    case 405:
        return u"Method Not Allowed"_s;
    case 407:
        return u"Proxy Authentication Required"_s;
    case 408:
        return u"Request Timeout"_s;
    case 410:
        return u"Gone"_s;
    case 416:
        return u"Range Not Satisfiable"_s;
    case 429:
        return u"Too Many Requests"_s;
    case 500:
        return u"Internal Server Error"_s;
    case 501:
        return u"Not Implemented"_s;
    case 502:
        return u"Bad Gateway"_s;
    case 503:
        return u"Service Unavailable"_s;
    case 504:
        return u"Gateway Timeout"_s;
    }
    return {};
}

QString statusText(int status, const QString &reason)
{
    // A status with neither a sent nor a standard phrase, such as 299, is shown as the bare
    // number.
    const QString words = reason.isEmpty() ? standardReason(status) : reason;
    if (words.isEmpty())
        return QString::number(status);
    return QString::number(status) + u' ' + words;
}

// Goes through every part of every header and holds each against the one before. "5, 5" gives 5;
// "5, 6" is an error, and so is "5," because its second part is empty. The optional keeps an
// announced length of 0 apart from no announcement at all, which judgeEnd() relies on.
Result<std::optional<qint64>> announcedLength(const QList<QByteArray> &contentLengths)
{
    std::optional<qint64> length;
    for (const QByteArray &header : contentLengths) {
        // A network layer may join repeated headers into one value with commas.
        for (const QByteArray &part : header.split(',')) {
            const QByteArray digits = part.trimmed();
            // At most 18 digits: always fits in a qint64.
            bool plain = !digits.isEmpty() && digits.size() <= 18;
            // Checked by hand because toLongLong() would also take a sign: "+5" is refused here.
            for (const char c : digits)
                plain = plain && c >= '0' && c <= '9';
            if (!plain) {
                return makeError(Error::Format,
                    u"the server announced an unreadable size (Content-Length \"%1\")"_s.arg(
                        plainServerText(QString::fromLatin1(digits), 24)));
            }
            const qint64 value = digits.toLongLong();
            if (length && *length != value) {
                return makeError(Error::Format,
                    u"the server announced two different sizes (Content-Length %1 and %2)"_s
                        .arg(*length)
                        .arg(value));
            }
            length = value;
        }
    }
    return length;
}

namespace {

// Reads digits only: a sign, a space or an empty text gives nullopt. The limit of 18 digits keeps
// the multiplication below from overflowing a qint64.
std::optional<qint64> plainNumber(QByteArrayView digits)
{
    if (digits.isEmpty() || digits.size() > 18)
        return std::nullopt;
    qint64 value = 0;
    for (const char c : digits) {
        if (c < '0' || c > '9')
            return std::nullopt;
        value = value * 10 + (c - '0');
    }
    return value;
}

} // namespace

// Cuts the value at its first dash and first slash. In "bytes 100-199/200" the rest after the unit
// has the dash at 3 and the slash at 7, which gives 100, 199 and 200; 199 is the last byte's
// offset, so it must stay below 200.
Result<ContentRange> contentRange(const QByteArray &value)
{
    const QByteArray v = value.trimmed();
    auto bad = [&v] {
        return makeError(Error::Format,
            u"the server sent an unreadable Content-Range \"%1\""_s.arg(
                plainServerText(QString::fromLatin1(v), 40)));
    };
    if (!v.startsWith("bytes "))
        return bad();
    const QByteArray rest = v.mid(6).trimmed();
    const qsizetype dash = rest.indexOf('-');
    const qsizetype slash = rest.indexOf('/');
    if (dash <= 0 || slash <= dash + 1)
        return bad();
    const std::optional<qint64> first = plainNumber(QByteArrayView(rest).first(dash));
    const std::optional<qint64> last
        = plainNumber(QByteArrayView(rest).sliced(dash + 1, slash - dash - 1));
    const std::optional<qint64> complete = plainNumber(QByteArrayView(rest).sliced(slash + 1));
    if (!first || !last || !complete || *first > *last || *last >= *complete)
        return bad();
    return ContentRange {*first, *last, *complete};
}

bool isUsableValidator(QByteArrayView value)
{
    if (value.isEmpty() || value.size() > MaxValidatorBytes)
        return false;
    if (value.front() == ' ' || value.back() == ' ')
        return false;
    // Line breaks fall out here, so a value cannot end its header line early. Bytes from 0x80 up
    // are refused whether char is signed (they are negative) or not (they exceed 0x7e).
    for (const char c : value) {
        if (c < 0x20 || c > 0x7e)
            return false;
    }
    // The size test comes first because a lone quote is both the first and the last byte, and the
    // slice would then get a length of -1. An empty tag, two quotes and nothing between, passes.
    if (value.front() == '"')
        return value.size() >= 2 && value.back() == '"'
            && !value.sliced(1, value.size() - 2).contains('"');
    // Not an ETag: it must be an HTTP date in its one current form,
    // "Sun, 06 Nov 1994 08:49:37 GMT" (Qt reads the zone only as a number).
    if (value.size() != 29 || !value.endsWith(" GMT"))
        return false;
    // The first 25 bytes are the date up to the seconds; the 4 bytes of " GMT" make up the 29
    // asked for above.
    const QString numeric = QString::fromLatin1(value.first(25)) + u" +0000"_s;
    return QDateTime::fromString(numeric, Qt::RFC2822Date).isValid();
}

// isUsableValidator() takes either form, so the quote tests here keep each header to its own: a
// date in ETag or a quoted text in Last-Modified is not used.
QByteArray validatorFromHeaders(const QByteArray &etag, const QByteArray &lastModified)
{
    const QByteArray tag = etag.trimmed();
    if (tag.startsWith('"') && isUsableValidator(tag))
        return tag; // a weak one ("W/...") does not do for If-Range
    const QByteArray date = lastModified.trimmed();
    if (!date.startsWith('"') && isUsableValidator(date))
        return date;
    return {};
}

// The status counts only for HttpStatus; for the other kinds it is ignored. A new HttpFailure
// value is not retried unless it is added here.
bool isPassingFailure(HttpFailure failure, int httpStatus)
{
    switch (failure) {
    case HttpFailure::TimedOut:
    case HttpFailure::Incomplete:
    case HttpFailure::ConnectionClosed:
        return true;
    case HttpFailure::HttpStatus:
        return httpStatus >= 500 && httpStatus < 600;
    default:
        return false;
    }
}

QString mediaType(const QString &contentType)
{
    return contentType.section(u';', 0, 0).trimmed().toLower();
}

QString secondsText(std::chrono::milliseconds time)
{
    const qint64 ms = time.count();
    // Whole seconds are printed as an integer, because the 'g' format below turns to an exponent
    // when the number needs more than six digits. 1500 ms takes the other way and gives "1.5 s".
    if (ms % 1000 == 0)
        return QString::number(ms / 1000) + u" s"_s;
    return QString::number(double(ms) / 1000.0, 'g', 6) + u" s"_s;
}

namespace {

EndVerdict failed(HttpFailure failure, QString reason)
{
    return EndVerdict {false, failure, std::move(reason)};
}

// Maps the network layer's code to a failure and its words. judgeEnd() calls it only when there is
// an error, and after it has dealt with the cases where the status or the byte count tells more
// than the code.
EndVerdict networkVerdict(const EndFacts &f)
{
    using E = NetworkError;
    switch (f.networkError) {
    case E::ConnectionRefusedError:
        return failed(HttpFailure::ConnectionRefused, u"connection refused"_s);
    case E::HostNotFoundError:
        return failed(HttpFailure::HostNotFound, u"host not found"_s);
    case E::TimeoutError:
        return failed(HttpFailure::TimedOut, u"timed out"_s);
    case E::OperationCanceledError:
        return failed(HttpFailure::Cancelled, u"cancelled"_s);
    case E::RemoteHostClosedError:
        return failed(HttpFailure::ConnectionClosed, u"the server closed the connection"_s);
    case E::SslHandshakeFailedError:
        if (!f.tlsErrors.isEmpty()) {
            return failed(HttpFailure::SecureConnection,
                u"secure connection failed (%1)"_s.arg(plainServerText(f.tlsErrors.first())));
        }
        return failed(HttpFailure::SecureConnection, u"secure connection failed"_s);
    case E::TooManyRedirectsError:
        return failed(
            HttpFailure::Redirect, u"too many redirects (more than %1)"_s.arg(MaxRedirects));
    case E::InsecureRedirectError:
        return failed(HttpFailure::Redirect, u"redirect to a less safe address refused"_s);
    case E::TemporaryNetworkFailureError:
    case E::NetworkSessionFailedError:
        return failed(HttpFailure::Network, u"the network is not available"_s);
    case E::ProxyConnectionRefusedError:
    case E::ProxyConnectionClosedError:
    case E::ProxyNotFoundError:
    case E::ProxyTimeoutError:
    case E::ProxyAuthenticationRequiredError:
    case E::UnknownProxyError:
        return failed(
            HttpFailure::Network, u"proxy failed (%1)"_s.arg(plainServerText(f.networkErrorText)));
    // With a 3xx status judgeEnd() has already reported this as a refused redirect, so here it
    // concerns the address asked for.
    case E::ProtocolUnknownError:
        return failed(HttpFailure::BadAddress, u"unsupported address type"_s);
    case E::ProtocolFailure:
    case E::ProtocolInvalidOperationError:
        return failed(HttpFailure::BadResponse, u"the server's answer could not be read"_s);
    // Codes without a case of their own end up with the network layer's words, or with "network
    // error" when nothing of those is left after cleaning.
    default:
        break;
    }
    const QString words = plainServerText(f.networkErrorText);
    return failed(HttpFailure::Network, words.isEmpty() ? u"network error"_s : words);
}

QString incompleteText(const EndFacts &f)
{
    if (f.announced) {
        return u"incomplete (received %1 of %2 bytes)"_s.arg(f.bytesReceived).arg(*f.announced);
    }
    return u"incomplete (the connection closed after %1 bytes)"_s.arg(f.bytesReceived);
}

} // namespace

// The order of the tests matters: the client's own failure, refused redirects, a failure after a
// redirect, the status, a network error, and last the byte count. A 404 for which the network
// layer also reports an error is thus shown as "404 Not Found".
EndVerdict judgeEnd(const EndFacts &f)
{
    using E = NetworkError;
    if (f.ownFailure != HttpFailure::None)
        return failed(f.ownFailure, f.ownReason);
    // A redirect refused or capped leaves the 3xx status behind; the redirect is the
    // reason, not the status.
    if (f.networkError == E::TooManyRedirectsError || f.networkError == E::InsecureRedirectError)
        return networkVerdict(f);
    if (f.networkError == E::ProtocolUnknownError && f.httpStatus >= 300 && f.httpStatus < 400)
        return failed(HttpFailure::Redirect, u"redirect to an unsupported address refused"_s);

    // A redirect was followed and the next address failed (refused the connection,
    // did not resolve, failed its certificate): the 3xx left behind is not the reason.
    if (f.httpStatus >= 300 && f.httpStatus < 400 && f.networkError != E::NoError) {
        EndVerdict verdict = networkVerdict(f);
        // redirectedTo goes into the text as it is; whoever fills the facts must have made it fit
        // to show.
        if (!f.redirectedTo.isEmpty())
            verdict.reason += u" (after a redirect to %1)"_s.arg(f.redirectedTo);
        return verdict;
    }

    const bool success = f.httpStatus >= 200 && f.httpStatus < 300;
    // A 3xx without a network error, such as 304, ends here as HttpStatus. Past this point the
    // status is either 2xx or 0.
    if (f.httpStatus != 0 && !success)
        return failed(HttpFailure::HttpStatus, statusText(f.httpStatus, f.reason));

    if (f.networkError != E::NoError) {
        // The answer began well and then broke off: say how far it got.
        if (success) {
            // A time-out after 400 of 1000 announced bytes is thus reported as Incomplete, not
            // TimedOut. Without an announced length only a closed connection counts as breaking
            // off; other errors keep their own words.
            const bool shortOfLength = f.announced && f.bytesReceived < *f.announced;
            if (shortOfLength || f.networkError == E::RemoteHostClosedError)
                return failed(HttpFailure::Incomplete, incompleteText(f));
        }
        return networkVerdict(f);
    }
    if (!success)
        return failed(HttpFailure::BadResponse, u"no answer from the server"_s);
    // Too many bytes fail as well as too few. Without an announced length, the absence of a
    // network error is all that shows the body is whole.
    if (f.announced && f.bytesReceived != *f.announced)
        return failed(HttpFailure::Incomplete, incompleteText(f));
    return EndVerdict {true, HttpFailure::None, {}};
}

} // namespace qb::http
