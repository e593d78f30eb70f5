#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace qb {

// A code page that table text is stored in. The single-byte DOS and Windows pages
// are decoded by tables of our own (fast, and the same on every machine); the
// multi-byte East Asian pages go through Qt's converters. Bytes 0x00..0x7F are
// ASCII in every page. Cheap to copy; safe to use from any thread.
class CodePage
{
public:
    // The page with this DOS/Windows number, if we can read it.
    static std::optional<CodePage> forNumber(int number);
    // The page that a sort-order name implies, for headers that store code page 0
    // ("BLROM800" is HP Roman-8).
    static std::optional<CodePage> forSortOrder(QStringView sortOrderName);
    // Windows-1252: what the writer uses when the caller names no page.
    static CodePage windowsLatin1();

    // The number stored in a table header for this page (0 for HP Roman-8, which
    // has no DOS number and is named by its sort order instead).
    int number() const { return m_number < 0 ? 0 : m_number; }

    // Decodes bytes of this page. Invalid sequences become U+FFFD; never fails.
    QString decode(const char *data, qsizetype size) const;
    QString decode(const QByteArray &bytes) const
    {
        return decode(bytes.constData(), bytes.size());
    }
    // Appends the decoded bytes to `out`: decode(data, size), without a temporary
    // string for the single-byte pages when `out` has room.
    void append(const char *data, qsizetype size, QString &out) const;
    // Appends the text of the bytes before the first NUL, of at most `size` bytes
    // (an alpha value). `readable` (at least `size`) says how many bytes from `data`
    // on may be read: reading a little past the value lets the common case work on
    // whole chunks of bytes.
    void appendUntilNul(const char *data, qsizetype size, qsizetype readable, QString &out) const;

    // For the single-byte pages, the characters of bytes 0x80..0xFF (128 of them);
    // null for the multi-byte pages.
    const char16_t *upperHalf() const { return m_upper; }
    // For the single-byte pages, the first byte from which on every byte up to 0xFF
    // stands for the character of its own value, as in Latin-1 (0xA0 for the Windows
    // pages of Western Europe; 0x100 when the last one does not).
    int sameFrom() const { return m_sameFrom; }

    // Encodes text into this page. Characters the page lacks become '?', and
    // *lossless (when given) is set to false.
    QByteArray encode(QStringView text, bool *lossless = nullptr) const;

private:
    CodePage(int number, const char16_t *upperHalf, const char *qtName)
        : m_number(number)
        , m_upper(upperHalf)
        , m_qtName(qtName)
        , m_sameFrom(sameFromOf(upperHalf))
    { }
    static int sameFromOf(const char16_t *upperHalf);

    int m_number; // negative for pages without a DOS number
    const char16_t *m_upper; // characters of bytes 0x80..0xFF, or null
    const char *m_qtName; // Qt converter name for multi-byte pages, or null
    int m_sameFrom; // see sameFrom()
};

} // namespace qb
