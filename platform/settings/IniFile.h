#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>

#include <optional>
#include <vector>

namespace qb {

// An INI file held line by line in file order, so that writing it back changes only the
// lines whose values were set. Sections and keys are matched without regard to case, as
// Windows reads INI files; values are the text after the first "=", exactly as the file
// holds it (no quotes are removed, no escapes read).
//
// Reading never fails on content: a line that is neither a section header, nor a key,
// nor a comment (binary junk, a header without its "]", text without "=") is kept as it
// is and written back untouched, byte for byte. Only the first MaxReadBytes of a file are
// read; a larger file loads in part and refuses to be saved, so that the part beyond the
// cap is never lost.
//
// Carriage returns at the end of a line are dropped (one of them is the line break).
// Lines are written with the line break the file already uses (CRLF when its first line
// ends in CRLF, as a file written on Windows does) and LF in a new file, which is what a
// settings file on this platform normally uses. Every line, the last included, ends in a
// line break. A value is written as UTF-8; lines that are not valid UTF-8 are read as
// Latin-1 (an old ANSI file) and, unless set, written back as their original bytes.
//
// A value type: cheap to move, no shared state; use from one thread at a time.
class IniFile
{
public:
    static constexpr qint64 MaxReadBytes = 1024 * 1024;

    enum class LineEnding { Lf, CrLf };

    struct LoadResult
    {
        enum Status {
            Loaded, // the whole file was read
            Missing, // there is no such file: the IniFile is empty
            TooLarge, // only the first MaxReadBytes were read; save() will refuse
            Unreadable, // the file exists but could not be opened or read: empty
        };
        Status status = Loaded;
        QString message; // for TooLarge and Unreadable: what happened, in a user's words
        bool ok() const { return status == Loaded || status == Missing; }
    };

    struct SaveResult
    {
        bool ok = true;
        QString message; // when !ok: which file and why it was not written
    };

    IniFile() = default;

    // Parses bytes as the content of an INI file.
    static IniFile fromBytes(const QByteArray &bytes);
    // Replaces this file's content with the file at path.
    LoadResult load(const QString &path);

    // The content as it would be written.
    QByteArray toBytes() const;
    // Writes the content to path atomically: the old file stays whole until the new one
    // is complete. Refused for a file that loaded in part (TooLarge).
    SaveResult save(const QString &path) const;

    // The value of the first key of that name in the first section of that name that
    // holds it; nullopt when there is none.
    std::optional<QString> value(QStringView section, QStringView key) const;
    // Sets a key's value, in place when the key exists (later duplicates of it in the same
    // section are removed, so the file says one thing), else at the end of the section,
    // else in a new section at the end. Line breaks and NULs in the value become blanks so
    // that a value can never start a line of its own. Returns false, changing nothing,
    // for a key that could not be read back (empty, or holding "=", "[", ";" or a line
    // break) or a section name with "]" or a line break.
    bool setValue(const QString &section, const QString &key, const QString &value);

    // The names of the sections, in file order, each once.
    QStringList sections() const;
    // The names of the keys of a section (all sections of that name), in file order.
    QStringList keys(QStringView section) const;

    LineEnding lineEnding() const { return m_lineEnding; }
    void setLineEnding(LineEnding ending) { m_lineEnding = ending; }

    // True when the file was larger than MaxReadBytes and was read only in part.
    bool isPartial() const { return m_partial; }

private:
    struct Line
    {
        enum Kind { Other, Section, Key };
        Kind kind = Other;
        QByteArray raw; // the bytes of the line without its line break
        QString name; // section or key name, trimmed
        QString value; // for a key: the text after the first "="
    };

    static Line parseLine(const QByteArray &raw);
    static Line makeKeyLine(const QString &key, const QString &value);
    // Index of the header line of each section of this name, in file order.
    std::vector<size_t> sectionHeaders(QStringView section) const;
    // One past the last line belonging to the section whose header is at index header.
    size_t sectionEnd(size_t header) const;

    std::vector<Line> m_lines;
    LineEnding m_lineEnding = LineEnding::Lf;
    bool m_partial = false;
};

} // namespace qb
