#pragma once

#include <QString>

#include <optional>
#include <utility>
#include <variant>

namespace qb {

// What went wrong, as a value: a code a caller can branch on and a message that says
// which file and what is wrong, in words a user can act on.
struct Error
{
    enum Code {
        Io = 1, // the file could not be opened, read or written
        Format, // the bytes are not what the format allows
        Encrypted, // the table is password-protected
        Unsupported, // a valid file that uses something we do not read
        NotFound, // a named thing (field, index, table) does not exist
        Busy, // the table is locked by another user
        Syntax, // a filter expression could not be read
        Conversion, // a value does not convert to the type asked for
        InvalidRequest, // the call does not fit the object's state
    };
    Code code = Io;
    QString message;
};

// The value of an operation that can fail, or the error that says why it failed.
// Inside the engine and the layers every fallible function returns one of these;
// only the table object turns errors into exceptions.
template<typename T>
class [[nodiscard]] Result
{
public:
    Result(T value)
        : m_v(std::move(value))
    { }
    Result(Error error)
        : m_v(std::move(error))
    { }

    bool ok() const { return m_v.index() == 0; }
    explicit operator bool() const { return ok(); }

    T &value() & { return std::get<0>(m_v); }
    const T &value() const & { return std::get<0>(m_v); }
    T &&value() && { return std::get<0>(std::move(m_v)); }
    T *operator->() { return &value(); }
    const T *operator->() const { return &value(); }
    T &operator*() & { return value(); }
    const T &operator*() const & { return value(); }

    const Error &error() const { return std::get<1>(m_v); }

private:
    std::variant<T, Error> m_v;
};

template<>
class [[nodiscard]] Result<void>
{
public:
    // Not defaulted: `return {};` then only marks the result as holding no error,
    // rather than first zeroing the whole error (it runs for every value a scan reads).
    Result() { }
    Result(Error error)
        : m_error(std::move(error))
    { }

    bool ok() const { return !m_error.has_value(); }
    explicit operator bool() const { return ok(); }
    const Error &error() const { return *m_error; }

private:
    std::optional<Error> m_error;
};

inline Error makeError(Error::Code code, QString message)
{
    return Error {code, std::move(message)};
}

} // namespace qb
