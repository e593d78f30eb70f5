#include "platform/zip/TZipMaster.h"

#include "platform/zip/EntryWriter.h"
#include "platform/zip/ExtractPlan.h"
#include "platform/zip/LibZip.h"
#include "platform/zip/ProgressSteps.h"
#include "platform/zip/ZipDirectory.h"

#include <QDir>
#include <QFileInfo>
#include <QPointer>
#include <QStorageInfo>

using namespace Qt::StringLiterals;
using namespace qb::zip;

namespace {

QString busyText()
{
    return u"The unzip component is busy"_s;
}

// The number in "Error N reading Zip file" for each kind of damage (see the header).
int readErrorNumber(qb::Error::Code code)
{
    switch (code) {
    case qb::Error::NotFound:
        return 1;
    case qb::Error::Format:
        return 2;
    case qb::Error::Io:
        return 3;
    case qb::Error::Unsupported:
    case qb::Error::Encrypted:
        return 4;
    default:
        return 5;
    }
}

QString readErrorText(int number)
{
    // The first text is spelt with a capital F, the others are not.
    return number == 1 ? u"Error 1 reading Zip File"_s : u"Error %1 reading Zip file"_s.arg(number);
}

qint64 storageFreeBytes(const QString &folder)
{
    const QStorageInfo storage(folder);
    return storage.isValid() ? storage.bytesAvailable() : -1;
}

} // namespace

EZipMasterError::EZipMasterError(QString message, QString reason)
    : m_message(std::move(message))
    , m_reason(reason.isEmpty() ? m_message : std::move(reason))
    , m_what(m_message.toUtf8())
{ }

QString TZipMaster::fatalErrorText()
{
    return u"Fatal DLL Error: abort exception"_s;
}

TZipMaster::TZipMaster(QObject *parent)
    : QObject(parent)
    , m_freeSpace(storageFreeBytes)
{ }

TZipMaster::~TZipMaster() = default;

void TZipMaster::setFreeSpaceProbe(FreeSpaceProbe probe)
{
    m_freeSpace = probe ? std::move(probe) : FreeSpaceProbe(storageFreeBytes);
}

void TZipMaster::setZipFilename(const QString &fileName)
{
    if (m_busy)
        throw EZipMasterError(busyText());
    m_directory.reset();
    m_zipFilename = fileName;
    loadDirectory();
}

void TZipMaster::loadDirectory()
{
    // A missing file needs no library: there is nothing to unpack.
    if (!QFileInfo::exists(m_zipFilename))
        return;
    const auto lib = loadLibZip();
    if (!lib.ok())
        throw EZipMasterError(u"'%1' cannot be unpacked: %2"_s.arg(
            QDir::toNativeSeparators(m_zipFilename), lib.error().message));
    auto read = ZipDirectory::read(**lib, m_zipFilename);
    if (!read.ok())
        throw EZipMasterError(
            readErrorText(readErrorNumber(read.error().code)), read.error().message);
    if (read->has_value())
        m_directory = std::make_unique<ZipDirectory>(std::move(**read));
}

TZipExtractOutcome TZipMaster::Extract()
{
    if (m_busy)
        throw EZipMasterError(busyText());
    if (m_options & (ExtrDirNames | ExtrFreshen | ExtrUpdate))
        throw EZipMasterError(
            u"The unzip component supports only the option ExtrOverWrite; ExtrDirNames, "
            u"ExtrFreshen and ExtrUpdate must be off"_s);

    // A name whose file was missing, or whose reading failed, is tried again: the file
    // may have arrived since, and a damaged one must not pass as an empty archive.
    if (!m_directory && !m_zipFilename.isEmpty())
        loadDirectory();
    if (!m_directory)
        return {};

    auto plan = planExtraction(m_directory->entries(), m_patterns);
    if (!plan.ok())
        throw EZipMasterError(plan.error().message);
    if (m_baseDir.isEmpty())
        throw EZipMasterError(u"No folder is named to extract into"_s);
    const QString folder = QDir(m_baseDir).absolutePath();
    if (!QFileInfo(folder).isDir())
        throw EZipMasterError(
            u"The folder '%1' does not exist"_s.arg(QDir::toNativeSeparators(folder)));
    if (auto space = checkFreeSpace(*plan, m_freeSpace(folder), folder); !space.ok())
        throw EZipMasterError(space.error().message);

    // From here on the run owns everything it uses, so that a progress handler that
    // destroys the component leaves it nothing dangling: the archive is taken out of
    // the component for the run and handed back only if the component still exists.
    const bool overwrite = m_options.testFlag(ExtrOverWrite);
    std::unique_ptr<ZipDirectory> directory = std::move(m_directory);
    QPointer<TZipMaster> alive(this);
    m_busy = true;
    struct Restore
    {
        QPointer<TZipMaster> &alive;
        std::unique_ptr<ZipDirectory> &directory;
        ~Restore()
        {
            if (alive) {
                alive->m_busy = false;
                alive->m_directory = std::move(directory);
            }
        }
    } restore {alive, directory};

    auto report = [&](int type, const QString &name, qint64 size) {
        if (!alive)
            return false;
        emit OnProgress(this, type, name, size);
        return !alive.isNull();
    };

    TZipExtractOutcome outcome;
    auto fail = [&](const QString &reason) {
        outcome.ok = false;
        outcome.message = fatalErrorText();
        outcome.reason = reason;
    };
    const QString stopped = u"the extraction was stopped: its component was destroyed"_s;

    EntryWriter writer;
    for (const ZipEntry *entry : plan->entries) {
        const QFileInfo target(QDir(folder).filePath(entry->baseName));
        if (!overwrite && (target.exists() || target.isSymLink())) {
            outcome.skipped << entry->baseName;
            continue;
        }
        const ProgressSteps steps(entry->size);
        if (!report(ProgressEntry, entry->baseName, static_cast<qint64>(steps.count()))) {
            fail(stopped);
            return outcome;
        }
        const auto written = writer.write(
            *directory, *entry, folder, [&] { return report(ProgressStep, entry->baseName, 1); });
        if (!alive) {
            fail(stopped);
            return outcome;
        }
        if (!written.ok()) {
            fail(written.error().message);
            break;
        }
        outcome.extracted << entry->baseName;
        if (steps.count() > 0 && !report(ProgressStep, entry->baseName, 1)) {
            fail(stopped);
            return outcome;
        }
    }
    report(ProgressEnd, QString(), 0);
    return outcome;
}
