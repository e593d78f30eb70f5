#pragma once

#include "platform/base/Result.h"

#include <QByteArray>
#include <QString>

#include <exception>

// The error of the table engine, carrying the engine's message. Every failure of a
// table object, a field or the session is raised as one of these; inside the engine
// failures travel as qb::Error values and become this error at the table object.
class EDBEngineError : public std::exception
{
public:
    explicit EDBEngineError(QString message, qb::Error::Code code = qb::Error::InvalidRequest)
        : m_message(std::move(message))
        , m_code(code)
        , m_what(m_message.toUtf8())
    { }
    explicit EDBEngineError(const qb::Error &error)
        : EDBEngineError(error.message, error.code)
    { }

    const QString &message() const { return m_message; }
    qb::Error::Code code() const { return m_code; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    qb::Error::Code m_code;
    QByteArray m_what;
};

namespace qb {

// Returns the value of a result, or raises its error as an EDBEngineError.
template<typename T>
T valueOrThrow(Result<T> &&r)
{
    if (!r.ok())
        throw EDBEngineError(r.error());
    return std::move(r).value();
}

inline void throwIfFailed(const Result<void> &r)
{
    if (!r.ok())
        throw EDBEngineError(r.error());
}

} // namespace qb
