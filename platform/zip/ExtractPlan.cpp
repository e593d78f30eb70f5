#include "platform/zip/ExtractPlan.h"

#include <QDir>
#include <QHash>

#include <algorithm>

using namespace Qt::StringLiterals;

namespace qb::zip {

namespace {

constexpr qsizetype MaxBaseNameBytes = 255;

bool isControl(uchar c)
{
    return c < 0x20 || c == 0x7f;
}

// Glob match of '*' and '?' over already case-folded strings. Linear in practice:
// on a mismatch only the last '*' is retried, one character further on.
bool globMatch(QStringView text, QStringView pattern)
{
    qsizetype t = 0, p = 0, starP = -1, starT = 0;
    while (t < text.size()) {
        if (p < pattern.size() && (pattern[p] == u'?' || pattern[p] == text[t])) {
            ++t;
            ++p;
        } else if (p < pattern.size() && pattern[p] == u'*') {
            starP = p++;
            starT = t;
        } else if (starP >= 0) {
            p = starP + 1;
            t = ++starT;
        } else {
            return false;
        }
    }
    while (p < pattern.size() && pattern[p] == u'*')
        ++p;
    return p == pattern.size();
}

} // namespace

std::optional<QString> unsafeNameReason(const ZipEntry &entry)
{
    for (const char c : entry.rawName) {
        if (isControl(static_cast<uchar>(c)))
            return u"it holds a control character"_s;
    }
    const QString &base = entry.baseName;
    if (base.isEmpty())
        return u"it is empty"_s;
    if (base == u"." || base == u"..")
        return u"it names a folder, not a file"_s;
    if (base.contains(u'\\'))
        return u"it holds a backslash"_s;
    if (base.contains(u':'))
        return u"it holds a drive or stream colon"_s;
    if (base.toUtf8().size() > MaxBaseNameBytes)
        return u"it is longer than %1 bytes"_s.arg(MaxBaseNameBytes);
    return std::nullopt;
}

bool matchesPattern(const ZipEntry &entry, const QString &pattern)
{
    const QString &subject = pattern.contains(u'/') ? entry.name : entry.baseName;
    return globMatch(subject.toCaseFolded(), pattern.toCaseFolded());
}

qb::Result<ExtractPlan> planExtraction(
    const std::vector<ZipEntry> &entries, const QStringList &patterns)
{
    ExtractPlan plan;
    QHash<QString, const ZipEntry *> byName;
    for (const ZipEntry &entry : entries) {
        const QString shown = printableName(entry);
        switch (entry.kind) {
        case EntryKind::Folder:
            // A folder entry writes nothing, but a hostile stored name still marks the
            // archive as untrustworthy.
            for (const char c : entry.rawName) {
                if (isControl(static_cast<uchar>(c)))
                    return makeError(Error::Format,
                        u"entry '%1' has an unsafe name (it holds a control character)"_s.arg(
                            shown));
            }
            continue;
        case EntryKind::SymLink:
            return makeError(Error::Format, u"entry '%1' is a symbolic link"_s.arg(shown));
        case EntryKind::Special:
            return makeError(Error::Format, u"entry '%1' is not a plain file"_s.arg(shown));
        case EntryKind::File:
            break;
        }
        if (const auto reason = unsafeNameReason(entry))
            return makeError(
                Error::Format, u"entry '%1' has an unsafe name (%2)"_s.arg(shown, *reason));
        const QString key = entry.baseName.toCaseFolded();
        if (const ZipEntry *other = byName.value(key)) {
            return makeError(Error::Format,
                u"entries '%1' and '%2' have the same name"_s.arg(printableName(*other), shown));
        }
        byName.insert(key, &entry);

        const bool chosen = patterns.isEmpty()
            || std::any_of(patterns.begin(), patterns.end(),
                [&](const QString &pattern) { return matchesPattern(entry, pattern); });
        if (!chosen)
            continue;
        // Claims are added up saturating, so a hostile size cannot wrap the sum.
        plan.totalBytes = entry.size > ~quint64(0) - plan.totalBytes ? ~quint64(0)
                                                                     : plan.totalBytes + entry.size;
        plan.entries.push_back(&entry);
    }
    if (plan.totalBytes > MaxExpandedBytes)
        return makeError(Error::Format,
            u"the entries would expand to %1 (%2 bytes) in all, more than the %3 allowed"_s
                .arg(formatSize(plan.totalBytes))
                .arg(plan.totalBytes)
                .arg(formatSize(MaxExpandedBytes)));
    return plan;
}

qb::Result<void> checkFreeSpace(const ExtractPlan &plan, qint64 freeBytes, const QString &folder)
{
    if (freeBytes < 0 || plan.totalBytes <= static_cast<quint64>(freeBytes))
        return {};
    return makeError(Error::Io,
        u"the entries would expand to %1 (%2 bytes), but only %3 (%4 bytes) are free in '%5'"_s
            .arg(formatSize(plan.totalBytes))
            .arg(plan.totalBytes)
            .arg(formatSize(static_cast<quint64>(freeBytes)))
            .arg(freeBytes)
            .arg(QDir::toNativeSeparators(folder)));
}

QString printableName(const ZipEntry &entry)
{
    const bool clean = std::none_of(entry.rawName.begin(), entry.rawName.end(),
        [](char c) { return isControl(static_cast<uchar>(c)); });
    if (clean)
        return entry.name;
    // Shown from the stored bytes, so that a control character that libzip would
    // decode as a code page 437 picture is shown as what it is.
    QString shown;
    for (const QChar ch : QString::fromUtf8(entry.rawName)) {
        if (ch.unicode() < 0x20 || ch.unicode() == 0x7f)
            shown += u"\\x%1"_s.arg(uint(ch.unicode()), 2, 16, QChar(u'0'));
        else
            shown += ch;
    }
    return shown;
}

QString formatSize(quint64 bytes)
{
    constexpr quint64 KiB = 1024, MiB = KiB * 1024, GiB = MiB * 1024;
    if (bytes >= GiB)
        return u"%1 GiB"_s.arg(QString::number(double(bytes) / double(GiB), 'f', 1));
    if (bytes >= MiB)
        return u"%1 MiB"_s.arg(QString::number(double(bytes) / double(MiB), 'f', 1));
    if (bytes >= KiB)
        return u"%1 KiB"_s.arg(QString::number(double(bytes) / double(KiB), 'f', 1));
    return u"%1 bytes"_s.arg(bytes);
}

} // namespace qb::zip
