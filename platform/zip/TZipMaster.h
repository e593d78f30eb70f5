#pragma once

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QStringList>

#include <exception>
#include <functional>
#include <memory>

namespace qb::zip {
class ZipDirectory;
}

// The error that TZipMaster raises: a message for the user and, beside it, the reason
// in plain words (which file, what is wrong). For a damaged archive the message is one
// of the fixed texts "Error N reading Zip file" (see TZipMaster::setZipFilename); for
// every other error message and reason are the same text.
class EZipMasterError : public std::exception
{
public:
    explicit EZipMasterError(QString message, QString reason = {});

    const QString &message() const { return m_message; }
    const QString &reason() const { return m_reason; }
    const char *what() const noexcept override { return m_what.constData(); }

private:
    QString m_message;
    QString m_reason;
    QByteArray m_what;
};

// What one Extract() came to. A failure inside the extraction (a CRC error, damaged or
// cut-short data, a write error, a full disk) is not raised: ok is false, message is
// "Fatal DLL Error: abort exception" and reason says what failed, for the caller to
// show. The entries before the failing one stay extracted; the failing one leaves no
// file behind and its old file, if any, untouched.
struct TZipExtractOutcome
{
    bool ok = true;
    QString message;
    QString reason;
    QStringList extracted; // base names written, in archive order
    QStringList skipped; // base names kept because they existed and ExtrOverWrite is off
};

// The unzip component: unpacks the entries of a zip archive into one folder.
//
// Usage, as the catalog update does it:
//   zip.FSpecArgs().clear();          // every entry
//   zip.setExtrBaseDir(dbFolder);
//   zip.setZipFilename(archivePath);  // reads the directory; raises on damage
//   TZipExtractOutcome outcome = zip.Extract();
//
// The archive is outside input (it is downloaded). Folder names stored in it are
// dropped: every entry is written straight into ExtrBaseDir under its base name.
// Extract() refuses the archive as a whole, before writing anything, when an entry's
// base name is not a plain file name, an entry is a symbolic link or a special file,
// two entries share a base name, or the chosen entries claim more than 4 GiB or more
// than the folder's free space (see ExtractPlan.h). While writing, no claim of the
// directory is trusted: an entry that gives more or fewer bytes than it claims, or
// another CRC, fails; files are replaced only whole (see EntryWriter.h).
//
// Lives on one thread and is called on it; Extract() is synchronous. A progress
// handler may process window messages, and may even destroy the component: Extract()
// then stops at once and returns. Calling Extract() or setZipFilename() from a handler
// while an extraction runs raises "The unzip component is busy".
class TZipMaster : public QObject
{
    Q_OBJECT

public:
    enum ExtrOption {
        ExtrDirNames = 0x1, // not supported: Extract() raises when it is set
        ExtrOverWrite = 0x2, // an existing file is replaced; without it, it is kept
        ExtrFreshen = 0x4, // not supported: Extract() raises when it is set
        ExtrUpdate = 0x8, // not supported: Extract() raises when it is set
    };
    Q_DECLARE_FLAGS(ExtrOptionSet, ExtrOption)
    Q_FLAG(ExtrOptionSet)

    // ProgrType of OnProgress.
    static constexpr int ProgressEntry = 0; // a new entry: Filename, FileSize = its steps
    static constexpr int ProgressStep = 1; // one more step of the current entry; FileSize 1
    static constexpr int ProgressEnd = 2; // the run is over, whatever its outcome; FileSize 0

    // The fixed message of a failure inside the extraction.
    static QString fatalErrorText();

    // Free bytes of a folder, or a negative number when they are not known. The
    // default asks the file system (QStorageInfo); tests put in a fixed figure.
    using FreeSpaceProbe = std::function<qint64(const QString &folder)>;

    explicit TZipMaster(QObject *parent = nullptr);
    ~TZipMaster() override;

    // File patterns of the entries to extract; empty chooses every entry. A
    // pattern is matched against an entry's base name, with '*' and '?', case
    // ignored; one that holds a '/' is matched against the whole stored name. Read
    // when Extract() starts.
    QStringList &FSpecArgs() { return m_patterns; }
    const QStringList &FSpecArgs() const { return m_patterns; }

    // The folder the entries are written into. It must exist; it is not created.
    QString ExtrBaseDir() const { return m_baseDir; }
    void setExtrBaseDir(const QString &folder) { m_baseDir = folder; }

    // Starts as ExtrOverWrite, the program's only setting.
    ExtrOptionSet ExtrOptions() const { return m_options; }
    void setExtrOptions(ExtrOptionSet options) { m_options = options; }

    QString ZipFilename() const { return m_zipFilename; }
    // Names the archive. When the file exists its directory is read at once, and a
    // damaged archive raises EZipMasterError with one of these messages:
    //   "Error 1 reading Zip File"  not a zip archive: no end-of-central-directory
    //                               record (an empty file, another kind of file, an
    //                               archive cut short)
    //   "Error 2 reading Zip file"  the central directory is inconsistent, with itself
    //                               or with the entries' local headers, or lacks an
    //                               entry's size or CRC
    //   "Error 3 reading Zip file"  the file could not be opened or read, or is a
    //                               folder, pipe or device rather than a file
    //   "Error 4 reading Zip file"  the archive uses what cannot be unpacked here: it is
    //                               split over several disks, an entry is encrypted or
    //                               compressed with a method libzip lacks
    //   "Error 5 reading Zip file"  any other failure of libzip (memory, internal)
    // reason() says which file and what libzip found. A missing file raises nothing;
    // Extract() then extracts nothing and reports nothing.
    // libzip is loaded when the first archive that exists is read (see LibZip.h). When
    // it cannot be loaded, or lacks a function, EZipMasterError is raised with a message
    // (reason() alike) that names the archive, the library, why, and the package to
    // install; a later setZipFilename() or Extract() tries to load it again.
    void setZipFilename(const QString &fileName);

    // Extracts the chosen entries, CRC checked, reporting OnProgress. Raises
    // EZipMasterError when the archive is refused as a whole (see above), when the
    // folder is missing, when an unsupported option is set, when a named archive can
    // no longer be read (as setZipFilename), and when busy; otherwise returns the
    // outcome, failures inside the extraction included.
    TZipExtractOutcome Extract();

    void setFreeSpaceProbe(FreeSpaceProbe probe);

signals:
    // Emitted during Extract(): for each entry ProgressEntry once, with the entry's
    // base name and its number of steps; then ProgressStep that many times, the last
    // when the file is in place; after all entries ProgressEnd once. A step is 64 KiB of
    // the entry's output (longer for entries above 64 MiB, which never have more than
    // 1024 steps); an empty entry has none.
    void OnProgress(TZipMaster *Sender, int ProgrType, const QString &Filename, qint64 FileSize);

private:
    void loadDirectory();

    QStringList m_patterns;
    QString m_baseDir;
    ExtrOptionSet m_options = ExtrOverWrite;
    QString m_zipFilename;
    std::unique_ptr<qb::zip::ZipDirectory> m_directory;
    FreeSpaceProbe m_freeSpace;
    bool m_busy = false;
};

Q_DECLARE_OPERATORS_FOR_FLAGS(TZipMaster::ExtrOptionSet)
