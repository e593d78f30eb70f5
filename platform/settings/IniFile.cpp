/*
 * Reads an ini file into a list of lines, looks keys up in it, changes them and writes the list
 * back. Each line keeps its raw bytes beside the parsed name and value, and writing uses only the
 * raw bytes, so comments, blank lines and untouched keys survive an edit. Sections are not stored
 * as such: lookups find the header lines and scan from each to the next header. A file read only
 * in part is marked, and save() refuses to write it.
 */
#include "platform/settings/IniFile.h"

#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStringDecoder>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qb {

namespace {

// The encoding is decided line by line, so one file may mix both. A line holding "Caf", the byte
// E9 and "s" is not valid UTF-8 and is read as "Cafés", while its neighbours still decode as
// UTF-8.
QString decodeLine(const QByteArray &raw)
{
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(raw);
    if (!utf8.hasError())
        return text;
    // Not UTF-8: a file written by an ANSI program. Latin-1 keeps every byte readable.
    return QString::fromLatin1(raw);
}

bool isLineBreakOrNul(QChar c)
{
    return c == u'\n' || c == u'\r' || c == u'\0';
}

} // namespace

// Sorts one line, given without its line break, into section header, key or neither. A line that
// is neither comes back with only raw filled in, so that it is still written out as it was.
IniFile::Line IniFile::parseLine(const QByteArray &raw)
{
    Line line;
    line.raw = raw;
    const QString text = decodeLine(raw);
    const QString trimmed = text.trimmed();
    if (trimmed.isEmpty() || trimmed.startsWith(u';') || trimmed.startsWith(u'#'))
        return line;
    if (trimmed.startsWith(u'[')) {
        const qsizetype close = trimmed.indexOf(u']');
        if (close < 0)
            return line; // a header without its "]" is not a header
        line.kind = Line::Section;
        // "[ Site ] x" gives the name "Site"; what follows the "]" is ignored but stays in raw.
        line.name = trimmed.mid(1, close - 1).trimmed();
        return line;
    }
    const qsizetype eq = text.indexOf(u'=');
    if (eq <= 0)
        return line;
    const QString name = text.left(eq).trimmed();
    if (name.isEmpty())
        return line;
    line.kind = Line::Key;
    line.name = name;
    // Only the first "=" divides, and the value keeps its spaces: "a = b=c" gives the name "a" and
    // the value " b=c". Trimming is left to the caller.
    line.value = text.mid(eq + 1);
    return line;
}

// Builds a key line whose raw bytes and parsed fields agree. Each line break or NUL in the value
// becomes a space, since a break would split the value into two lines at the next reading. The raw
// bytes are UTF-8 even in a file of Latin-1 lines, which works because decodeLine() judges each
// line by itself.
IniFile::Line IniFile::makeKeyLine(const QString &key, const QString &value)
{
    QString clean = value;
    for (QChar &c : clean) {
        if (isLineBreakOrNul(c))
            c = u' ';
    }
    Line line;
    line.kind = Line::Key;
    line.name = key;
    line.value = clean;
    line.raw = key.toUtf8() + '=' + clean.toUtf8();
    return line;
}

IniFile IniFile::fromBytes(const QByteArray &bytes)
{
    IniFile ini;
    // The first line break decides for the whole file, so a file with mixed breaks is written back
    // with one kind. The test for > 0 keeps at() from reading before the start when the file
    // begins with a line feed.
    const qsizetype firstBreak = bytes.indexOf('\n');
    if (firstBreak > 0 && bytes.at(firstBreak - 1) == '\r')
        ini.m_lineEnding = LineEnding::CrLf;

    qsizetype start = 0;
    // A line break ends a line and does not begin another: "a\nb\n" and "a\nb" both give two
    // lines.
    while (start < bytes.size()) {
        qsizetype end = bytes.indexOf('\n', start);
        const bool last = end < 0;
        if (last)
            end = bytes.size();
        qsizetype len = end - start;
        // All carriage returns before the line feed go: one is the line break's, and
        // more would turn into one each time the file is written and read again.
        while (len > 0 && bytes.at(start + len - 1) == '\r')
            --len;
        ini.m_lines.push_back(parseLine(bytes.mid(start, len)));
        start = end + 1;
    }
    return ini;
}

IniFile::LoadResult IniFile::load(const QString &path)
{
    *this = IniFile();
    QFile file(path);
    if (!file.exists())
        return {LoadResult::Missing, {}};
    // Only a plain file: a folder cannot be read, and a device or a pipe could feed bytes
    // without end or keep the program waiting for them.
    const QFileInfo info(path);
    QString why;
    if (info.isDir())
        why = u"it is a folder"_s;
    else if (!info.isFile())
        why = u"it is not a plain file"_s;
    else if (!file.open(QIODevice::ReadOnly))
        why = file.errorString();
    if (!why.isEmpty()) {
        return {LoadResult::Unreadable,
            u"The settings file %1 could not be read (%2); the window keeps its layout's "
            u"settings."_s.arg(path, why)};
    }
    // One byte more than the cap tells a file at the cap from one beyond it.
    QByteArray bytes = file.read(MaxReadBytes + 1);
    if (bytes.size() > MaxReadBytes) {
        bytes.truncate(MaxReadBytes);
        // Keep whole lines only: a cut line could look like a key with half its value.
        const qsizetype lastBreak = bytes.lastIndexOf('\n');
        // If the bytes read were "a=1\nb=2", the last break is at 3 and the four bytes "a=1\n"
        // stay. Without a break nothing stays.
        bytes.truncate(lastBreak < 0 ? 0 : lastBreak + 1);
        *this = fromBytes(bytes);
        // Has to follow the assignment from fromBytes(), which replaces the whole object, this
        // flag included.
        m_partial = true;
        return {LoadResult::TooLarge,
            u"The settings file %1 is larger than %2 KiB; only its beginning was read, and "
            u"settings will not be saved into it. Remove or shorten the file."_s.arg(path)
                .arg(MaxReadBytes / 1024)};
    }
    *this = fromBytes(bytes);
    return {LoadResult::Loaded, {}};
}

// Each line gets a line ending, the last one too, so a file that had none at its end gains one.
QByteArray IniFile::toBytes() const
{
    const QByteArray eol = m_lineEnding == LineEnding::CrLf ? "\r\n" : "\n";
    QByteArray out;
    for (const Line &line : m_lines) {
        out += line.raw;
        out += eol;
    }
    return out;
}

IniFile::SaveResult IniFile::save(const QString &path) const
{
    if (m_partial) {
        return {false,
            u"The settings were not saved: %1 is larger than %2 KiB and was read only in "
            u"part. Remove or shorten the file."_s.arg(path)
                .arg(MaxReadBytes / 1024)};
    }
    // QSaveFile writes to a temporary file and puts it in place of the old one only in commit(),
    // so the old settings survive when the writing fails.
    QSaveFile file(path);
    if (!file.open(QIODevice::WriteOnly)) {
        return {
            false, u"The settings could not be saved to %1: %2."_s.arg(path, file.errorString())};
    }
    const QByteArray bytes = toBytes();
    if (file.write(bytes) != bytes.size() || !file.commit()) {
        return {
            false, u"The settings could not be saved to %1: %2."_s.arg(path, file.errorString())};
    }
    return {};
}

// A section may occur several times in a file; this gives the indexes of all its headers in file
// order, and the callers treat the blocks as one section. Inserting or erasing a line makes the
// indexes after it stale.
std::vector<size_t> IniFile::sectionHeaders(QStringView section) const
{
    std::vector<size_t> headers;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const Line &line = m_lines[i];
        if (line.kind == Line::Section && line.name.compare(section, Qt::CaseInsensitive) == 0)
            headers.push_back(i);
    }
    return headers;
}

// Returns the index just past the section's last line, which is the next header or the end of the
// list. Keys above the first header are in no section, so no lookup finds them.
size_t IniFile::sectionEnd(size_t header) const
{
    size_t i = header + 1;
    while (i < m_lines.size() && m_lines[i].kind != Line::Section)
        ++i;
    return i;
}

std::optional<QString> IniFile::value(QStringView section, QStringView key) const
{
    for (size_t header : sectionHeaders(section)) {
        const size_t end = sectionEnd(header);
        for (size_t i = header + 1; i < end; ++i) {
            const Line &line = m_lines[i];
            if (line.kind == Line::Key && line.name.compare(key, Qt::CaseInsensitive) == 0)
                return line.value;
        }
    }
    return std::nullopt;
}

// Changes the key where it stands, else adds it to the section, else adds the section too. Names
// that would not read back the same are refused before anything is changed: a key "a=b" would come
// back as the key "a".
bool IniFile::setValue(const QString &section, const QString &key, const QString &value)
{
    const QString keyName = key.trimmed();
    if (keyName.isEmpty() || keyName != key || key.contains(u'=') || key.startsWith(u'[')
        || key.startsWith(u';') || key.startsWith(u'#')
        || std::any_of(key.begin(), key.end(), isLineBreakOrNul))
        return false;
    if (section.contains(u']') || section.trimmed() != section
        || std::any_of(section.begin(), section.end(), isLineBreakOrNul))
        return false;

    const std::vector<size_t> headers = sectionHeaders(section);
    // The first existing key of this name wins, as it does when reading.
    for (size_t header : headers) {
        const size_t end = sectionEnd(header);
        for (size_t i = header + 1; i < end; ++i) {
            Line &line = m_lines[i];
            if (line.kind != Line::Key || line.name.compare(key, Qt::CaseInsensitive) != 0)
                continue;
            // Takes the name from the line, not from the argument, so that the file's spelling of
            // the key stays.
            line = makeKeyLine(line.name, value);
            // Later copies of the key in this section would contradict the value just set.
            for (size_t j = end; j-- > i + 1;) {
                if (m_lines[j].kind == Line::Key
                    && m_lines[j].name.compare(key, Qt::CaseInsensitive) == 0)
                    m_lines.erase(m_lines.begin() + static_cast<std::ptrdiff_t>(j));
            }
            return true;
        }
    }

    if (!headers.empty()) {
        // After the section's last key, so that blank lines and comments that separate
        // it from the next section stay where they are.
        const size_t header = headers.front();
        // A section without keys gets the new one right below its header. With the header at 0, a
        // key at 1 and a blank line at 2, the new key goes in at 2 and the blank line moves down.
        size_t insertAt = header + 1;
        const size_t end = sectionEnd(header);
        for (size_t i = header + 1; i < end; ++i) {
            if (m_lines[i].kind == Line::Key)
                insertAt = i + 1;
        }
        m_lines.insert(
            m_lines.begin() + static_cast<std::ptrdiff_t>(insertAt), makeKeyLine(key, value));
        return true;
    }

    // Sets the new section off with a blank line, unless the file is empty or already ends with
    // one.
    if (!m_lines.empty() && !m_lines.back().raw.trimmed().isEmpty())
        m_lines.push_back(Line {});
    Line headerLine;
    headerLine.kind = Line::Section;
    headerLine.name = section;
    headerLine.raw = '[' + section.toUtf8() + ']';
    m_lines.push_back(headerLine);
    m_lines.push_back(makeKeyLine(key, value));
    return true;
}

// Names that differ only in case count as one, in the spelling that comes first: "[Site]" and a
// later "[SITE]" give just "Site".
QStringList IniFile::sections() const
{
    QStringList names;
    for (const Line &line : m_lines) {
        if (line.kind == Line::Section && !names.contains(line.name, Qt::CaseInsensitive))
            names.append(line.name);
    }
    return names;
}

// Collects over all blocks of the section, so a key repeated in a later block is listed once, at
// its first place.
QStringList IniFile::keys(QStringView section) const
{
    QStringList names;
    for (size_t header : sectionHeaders(section)) {
        const size_t end = sectionEnd(header);
        for (size_t i = header + 1; i < end; ++i) {
            const Line &line = m_lines[i];
            if (line.kind == Line::Key && !names.contains(line.name, Qt::CaseInsensitive))
                names.append(line.name);
        }
    }
    return names;
}

} // namespace qb
