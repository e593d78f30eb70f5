/*
 * Runs TFileIterator over trees built in temporary folders and compares the events it raises, with
 * their order, threads and file details, with what the tree holds. A typical test builds a tree,
 * attaches an EventLog through recordAll, calls Execute and reads the log. Tests with
 * TFileIteratorThread run the walk on another thread and use semaphores to hold it inside a
 * handler while the test acts. The handlers capture local variables by reference, so these must
 * outlive the walk. Further tests cover file names as bytes, the parsing of the mount table and
 * the folders the kernel provides.
 */
#include "check/FileIterator.h"
#include "check/KernelFileSystems.h"
#include "check/NativeNames.h"
#include "tests/support/OpenFileLimit.h"

#include <QDir>
#include <QFile>
#include <QMutex>
#include <QPointer>
#include <QScopeGuard>
#include <QSemaphore>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QtTest>

#include <algorithm>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <linux/capability.h>
#include <stdexcept>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/sysmacros.h>
#include <unistd.h>
#include <utility>

using namespace qb;
using namespace Qt::StringLiterals;

namespace {

// Kept as a plain int so that it can stand in the int columns of the test tables; fromInt turns it
// back into options.
constexpr int AllOptions = (fiPath | fiDetails | fiRecurseFolders).toInt();

// Builds a tree under root. Each entry is a path relative to root: "name/" makes a
// folder, "name -> target" a symbolic link, "name|" a named pipe, anything else a file
// holding its own name.
bool buildTree(const QString &root, const QStringList &entries)
{
    // Entries are made in the order given, and only the folder form creates missing parents. A
    // folder therefore has to stand before the files, links and pipes inside it, as "sub1/" does
    // before "sub1/b.txt". The first failure ends the build and leaves what was made so far.
    for (const QString &entry : entries) {
        if (entry.endsWith(u'/')) {
            if (!QDir(root).mkpath(entry))
                return false;
        } else if (const qsizetype arrow = entry.indexOf(u" -> "_s); arrow >= 0) {
            const QByteArray link = QFile::encodeName(root + u'/' + entry.left(arrow));
            // The separator is four characters long. The target is stored in the link as written
            // and not resolved here, so "sub1/up -> .." leads to the root of the tree and a target
            // that does not exist is no error.
            const QByteArray target = QFile::encodeName(entry.mid(arrow + 4));
            if (::symlink(target.constData(), link.constData()) != 0)
                return false;
        } else if (entry.endsWith(u'|')) {
            const QByteArray pipe = QFile::encodeName(root + u'/' + entry.chopped(1));
            if (::mkfifo(pipe.constData(), 0644) != 0)
                return false;
        } else {
            // The content is the entry's whole relative path in UTF-8, so a file's size follows
            // from its name: "a.txt" has 5 bytes. largeFolders and specialEntries rely on this.
            // The file is closed when the variable goes, before the next entry.
            QFile file(root + u'/' + entry);
            if (!file.open(QIODevice::WriteOnly) || file.write(entry.toUtf8()) < 0)
                return false;
        }
    }
    return true;
}

// The tree most tests walk: dot files and dot folders, the same name in several
// folders, links to a file, to nothing and to folders above (loops), a pipe.
const QStringList MainTree = {
    u"a.txt"_s,
    u".hidden.txt"_s,
    u"same.pas"_s,
    u"link-to-a -> a.txt"_s,
    u"broken -> nowhere"_s,
    u"loop -> ."_s,
    u"pipe|"_s,
    u"sub1/"_s,
    u"sub1/same.pas"_s,
    u"sub1/b.txt"_s,
    u"sub1/up -> .."_s,
    u"sub1/deep/"_s,
    u"sub1/deep/same.pas"_s,
    u"sub1/deep/c.txt"_s,
    u"sub1/deep/empty/"_s,
    u".git/"_s,
    u".git/config"_s,
    u"...three/"_s,
    u"...three/x.txt"_s,
    u"sub2/"_s,
    u"sub2/.config/"_s,
    u"sub2/.config/d.txt"_s,
    u"sub2/e.txt"_s,
    u"sub2/.e.swp"_s,
};

// The files of MainTree that a recursive walk reports, relative to the root.
const QStringList MainTreeFiles = {
    u"a.txt"_s,
    u".hidden.txt"_s,
    u"same.pas"_s,
    u"link-to-a"_s,
    u"broken"_s,
    u"pipe"_s,
    u"sub1/same.pas"_s,
    u"sub1/b.txt"_s,
    u"sub1/deep/same.pas"_s,
    u"sub1/deep/c.txt"_s,
    u"sub2/e.txt"_s,
    u"sub2/.e.swp"_s,
};

// Works on a copy, so the caller's list keeps its order. Needed where a test compares content
// only, because the order of a folder listing depends on the file system.
QStringList sorted(QStringList list)
{
    std::sort(list.begin(), list.end());
    return list;
}

// The listing needs a descriptor of its own while it runs, so the number means something only in
// comparison with another call. System is asked for as well because pipes and sockets among the
// descriptors would otherwise be left out.
int openDescriptors()
{
    return int(QDir(u"/proc/self/fd"_s).entryList(QDir::Files | QDir::System).size());
}

// Events of a walk, recorded from whichever thread raises them.
class EventLog
{
public:
    void add(const QString &event)
    {
        // Both lists grow under one lock, so the event and the thread at the same index belong
        // together even when several threads record.
        QMutexLocker lock(&m_mutex);
        m_events.append(event);
        m_threads.append(QThread::currentThread());
    }
    QStringList events() const
    {
        // The copy is made while the lock is held. The caller can then go through it while a walk
        // on another thread keeps adding.
        QMutexLocker lock(&m_mutex);
        return m_events;
    }
    QList<QThread *> threads() const
    {
        QMutexLocker lock(&m_mutex);
        return m_threads;
    }
    // The file names of events that begin with prefix ("query " or "add ").
    QStringList files(const QString &prefix) const
    {
        QStringList names;
        // Reads through events(), which takes the lock itself. The mutex is not recursive, so
        // locking it here as well would hang.
        for (const QString &event : events())
            if (event.startsWith(prefix))
                names.append(event.mid(prefix.size()));
        return names;
    }

private:
    // Mutable because the const readers lock it too.
    mutable QMutex m_mutex;
    QStringList m_events;
    QList<QThread *> m_threads;
};

// Sets four handlers and replaces those set before, so a test with a handler of its own has to
// assign it after this call. The log must live as long as the iterator may raise events into it.
// The query handler leaves its bool alone, which accepts the file, and the handler for folder
// errors is not touched.
void recordAll(TFileIterator &iterator, EventLog &log)
{
    iterator.setOnActivate([&log](QObject *) { log.add(u"activate"_s); });
    iterator.setOnTerminate([&log](QObject *) { log.add(u"terminate"_s); });
    iterator.setOnAddFileQuery([&log](TFileIterator *, const QString &name, const TFileInfo &,
                                   bool &) { log.add(u"query "_s + name); });
    iterator.setOnAddFile([&log](TFileIterator *, const QString &name, const TFileInfo &) {
        log.add(u"add "_s + name);
    });
}

// Packs a date and time without help from the code under test, so that the expected values are
// independent of it. Nothing is clamped: the year has to lie in 1980 to 2107. For 2021-07-14
// 13:45:36 the date half is 41 << 9 | 7 << 5 | 14 = 0x52ee and the time half 0x6db2.
constexpr qint32 dos(int year, int month, int day, int hour, int minute, int second)
{
    // The date half is made unsigned before it moves up 16 bits, since from 2044 on it reaches the
    // sign bit.
    return static_cast<qint32>(static_cast<quint32>((year - 1980) << 9 | month << 5 | day) << 16
        | static_cast<quint32>(hour << 11 | minute << 5 | second / 2));
}

bool setModificationTime(const QString &path, qint64 secondsSinceEpoch)
{
    // The first entry is the access time and the second the modification time. With
    // AT_SYMLINK_NOFOLLOW a link would get the time itself, not its target.
    struct timespec times[2] = {{secondsSinceEpoch, 0}, {secondsSinceEpoch, 0}};
    return ::utimensat(AT_FDCWD, QFile::encodeName(path).constData(), times, AT_SYMLINK_NOFOLLOW)
        == 0;
}

// Takes from the calling thread (capabilities are per thread) the right to read and
// search folders regardless of their permissions, so that root meets a chmod 000
// folder as any user does. Restored when it goes.
class WithoutFileAccessOverride
{
public:
    WithoutFileAccessOverride()
    {
        // This version of the interface splits the capabilities over two 32-bit words, hence the
        // arrays of two. A pid of 0 means the calling thread.
        m_header.version = _LINUX_CAPABILITY_VERSION_3;
        m_header.pid = 0;
        // If the present state cannot be read, nothing is changed and m_dropped stays false, so
        // the destructor has nothing to put back.
        if (::syscall(SYS_capget, &m_header, m_saved) != 0)
            return;
        __user_cap_data_struct reduced[2] = {m_saved[0], m_saved[1]};
        // Both bits lie in the first word. Only the effective set is reduced; the permitted set
        // keeps them, and that is what allows the destructor to raise them again.
        reduced[0].effective &= ~((1u << CAP_DAC_OVERRIDE) | (1u << CAP_DAC_READ_SEARCH));
        m_dropped = ::syscall(SYS_capset, &m_header, reduced) == 0;
    }
    // Has to run on the thread that made the object, because the call acts on the calling thread.
    ~WithoutFileAccessOverride()
    {
        if (m_dropped)
            ::syscall(SYS_capset, &m_header, m_saved);
    }
    // A copy would put the saved state back a second time, possibly while the first object should
    // still be holding the rights down.
    WithoutFileAccessOverride(const WithoutFileAccessOverride &) = delete;
    WithoutFileAccessOverride &operator=(const WithoutFileAccessOverride &) = delete;

private:
    __user_cap_header_struct m_header {};
    __user_cap_data_struct m_saved[2] {};
    bool m_dropped = false;
};

// Asks the system by opening the folder instead of looking at the permission bits, as those do not
// tell what a privileged process may do.
bool canList(const QString &folder)
{
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return false;
    ::closedir(dir);
    return true;
}

// The order a depth-first walk in listing order reports the files of folder: listed
// independently with readdir, dot folders and links left out.
void referenceOrder(const QString &folder, QStringList &out)
{
    // A folder that cannot be opened adds nothing. Each level keeps its listing open while the
    // levels below are read.
    DIR *dir = ::opendir(QFile::encodeName(folder).constData());
    if (!dir)
        return;
    while (const dirent *entry = ::readdir(dir)) {
        const QString name = QFile::decodeName(entry->d_name);
        const QString path = folder + u'/' + name;
        struct stat st
        { };
        // lstat does not follow links, so a link to a folder is not taken for a folder and a loop
        // cannot lead the recursion round.
        if (::lstat(QFile::encodeName(path).constData(), &st) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            // The test for a leading dot also leaves out "." and "..", which readdir lists;
            // without it the recursion would not end. A subfolder is read the moment it is met,
            // before the remaining entries of its parent, which gives the depth-first order.
            if (!name.startsWith(u'.'))
                referenceOrder(path, out);
        } else {
            out.append(path);
        }
    }
    ::closedir(dir);
}

} // namespace

// Qt Test calls the slots in the order declared, and a test with a _data partner once for each
// row. There are no data members: each test builds its own folders and iterators, and the time
// zone set in initTestCase is what they share.
class TestFileIterator : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();

    void defaults();
    void reportedNames_data();
    void reportedNames();
    void rootOfTheFileSystem();
    void depthFirstInListingOrder();
    void eventSequence_data();
    void eventSequence();
    void walksWithoutFiles_data();
    void walksWithoutFiles();
    void queryDecidesPerFile();
    void largeFolders_data();
    void largeFolders();
    void unreadableFolders();
    void folderVanishingDuringTheWalk();
    void deeperThanTheOpenFileLimit_data();
    void deeperThanTheOpenFileLimit();
    void folderThatCannotBeOpenedIsReported();
    void namesThatAreNotUtf8KeepTheirBytes();
    void nativeNamesRoundTrip_data();
    void nativeNamesRoundTrip();

    void fileInfoMatchesStat_data();
    void fileInfoMatchesStat();
    void specialEntries_data();
    void specialEntries();
    void withoutDetailsTheRecordIsEmpty();

    void propertyWritesDuringWalk_data();
    void propertyWritesDuringWalk();
    void loadingAcceptsWritesDuringWalk();
    void handlerChangesTakeEffectNextWalk();
    void secondExecuteIsRefused();
    void secondExecuteFromAnotherThread();

    void handlerErrorsEndTheWalk_data();
    void handlerErrorsEndTheWalk();
    void threadRunsTheWalkAndFreesItself();
    void suspendedThreadWaitsForResume();
    void threadHandsOnFailures_data();
    void threadHandsOnFailures();

    void stopFromAHandler();
    void stopFromTheUserInterfaceThread();
    void stopBeforeTheWalkBegins();
    void stopWhileIdleDoesNothing();
    void destroyingTheIteratorEndsItsWalk();

    void devtmpfsFromTheMountTable_data();
    void devtmpfsFromTheMountTable();
    void kernelFolders_data();
    void kernelFolders();
    void walkDoesNotEnterKernelFolders_data();
    void walkDoesNotEnterKernelFolders();
};

// Runs before the first test, so the local times in the table of fileInfoMatchesStat and the times
// the iterator packs are worked out in the same zone.
void TestFileIterator::initTestCase()
{
    // A zone away from UTC, so that a packed time shows whether local time was used.
    qputenv("TZ", "Europe/Berlin");
    ::tzset();
}

void TestFileIterator::defaults()
{
    TFileIterator iterator;
    QCOMPARE(iterator.Options(), TFileIteratorOptions(fiPath | fiDetails | fiRecurseFolders));
    // The number is checked beside the flags, because comparing flags with flags would not notice
    // if their values changed.
    QCOMPARE(iterator.Options().toInt(), 7);
    QCOMPARE(iterator.RootFolder(), QDir::homePath());
    QVERIFY(iterator.IsIdle());
    QVERIFY(!iterator.isLoading());
    QVERIFY(!iterator.OnAddFile());
    QVERIFY(!iterator.OnAddFileQuery());
    QVERIFY(!iterator.OnActivate());
    QVERIFY(!iterator.OnTerminate());

    QObject owner;
    auto *owned = new TFileIterator(&owner);
    // The parent deletes the iterator when it goes out of scope at the end of the test.
    QCOMPARE(owned->parent(), &owner);

    // A letter outside ASCII shows that what() gives UTF-8 bytes while message() gives the text
    // unchanged.
    const EFileIteratorError error(u"Ärger"_s);
    QCOMPARE(error.message(), u"Ärger"_s);
    QCOMPARE(QString::fromUtf8(error.what()), u"Ärger"_s);
}

void TestFileIterator::reportedNames_data()
{
    QTest::addColumn<int>("options");
    QTest::addColumn<QString>("rootSuffix");
    QTest::addColumn<QStringList>("expected"); // relative to the root

    // Dot files and the broken link count as files. "loop" is missing because a link to a folder
    // is neither reported nor entered, and so is the content of the folders.
    const QStringList topLevel
        = {u"a.txt"_s, u".hidden.txt"_s, u"same.pas"_s, u"link-to-a"_s, u"broken"_s, u"pipe"_s};
    QStringList bare;
    // Takes the last part of each path: "sub1/deep/same.pas" becomes "same.pas". That name then
    // occurs three times, and the repeats are kept because the walk is expected to report each
    // file.
    for (const QString &file : MainTreeFiles)
        bare.append(file.section(u'/', -1));

    QTest::newRow("all options") << AllOptions << QString() << MainTreeFiles;
    // The expected names have a single separator after the root, so a root given as "dir/" must
    // not lead to "dir//a.txt".
    QTest::newRow("trailing separator") << AllOptions << u"/"_s << MainTreeFiles;
    QTest::newRow("without details")
        << (fiPath | fiRecurseFolders).toInt() << QString() << MainTreeFiles;
    QTest::newRow("without path: bare names, repeated")
        << (fiDetails | fiRecurseFolders).toInt() << QString() << bare;
    QTest::newRow("without path, trailing separator") << int(fiRecurseFolders) << u"/"_s << bare;
    QTest::newRow("without recursion") << (fiPath | fiDetails).toInt() << QString() << topLevel;
    QTest::newRow("without recursion, trailing separator") << int(fiPath) << u"/"_s << topLevel;
    QTest::newRow("no options") << 0 << QString() << topLevel;
}

void TestFileIterator::reportedNames()
{
    QFETCH(int, options);
    QFETCH(QString, rootSuffix);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(buildTree(dir.path(), MainTree));
    // The root is known only now that the folder exists, so the relative names of the table are
    // completed here, and only where the options ask for paths.
    const bool withPath = options & fiPath;
    for (QString &name : expected)
        if (withPath)
            name = dir.path() + u'/' + name;

    TFileIterator iterator;
    iterator.setOptions(TFileIteratorOptions::fromInt(options));
    iterator.setRootFolder(dir.path() + rootSuffix);
    EventLog log;
    recordAll(iterator, log);
    const int descriptors = openDescriptors();
    iterator.Execute();

    // The contents are compared sorted, but the next check is not: the files must be added in the
    // very order in which they were queried.
    QCOMPARE(sorted(log.files(u"query "_s)), sorted(expected));
    QCOMPARE(log.files(u"add "_s), log.files(u"query "_s));
    QCOMPARE(log.events().first(), u"activate"_s);
    QCOMPARE(log.events().last(), u"terminate"_s);
    QCOMPARE(log.events().count(u"terminate"_s), 1);
    QVERIFY(iterator.IsIdle());
    // Taken before and after the walk, the counts agree only if each folder listing was closed.
    QCOMPARE(openDescriptors(), descriptors);
}

void TestFileIterator::rootOfTheFileSystem()
{
    // "/" loses its separator before names are joined: "/" + name.
    const QString name = u"qb-iterator-test-%1.tmp"_s.arg(QCoreApplication::applicationPid());
    QFile file(u"/"_s + name);
    if (!file.open(QIODevice::WriteOnly))
        QSKIP("cannot create a file in the root folder");
    file.close();
    // The file lies outside any temporary folder, so it has to be removed even when a check below
    // leaves the test early.
    const auto cleanup = qScopeGuard([&] { QFile::remove(u"/"_s + name); });

    TFileIterator iterator;
    // Without fiRecurseFolders, since the walk would otherwise go through the whole machine.
    iterator.setOptions(fiPath | fiDetails);
    iterator.setRootFolder(u"/"_s);
    EventLog log;
    recordAll(iterator, log);
    iterator.Execute();
    const QStringList names = log.files(u"add "_s);
    QVERIFY2(names.contains(u"/"_s + name), qPrintable(names.join(u", ")));
    for (const QString &reported : names) {
        // Other entries of the root folder are reported too, so the form is checked for each of
        // them: one separator at the start, and none later, which shows that no subfolder was
        // entered.
        QVERIFY2(reported.startsWith(u'/') && !reported.startsWith(u"//"_s), qPrintable(reported));
        QVERIFY2(!reported.mid(1).contains(u'/'), qPrintable(reported));
    }
}

void TestFileIterator::depthFirstInListingOrder()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList tree;
    for (int i = 0; i < 6; ++i) {
        // Files and folders are made by turns at each level, so that a walk that reports the files
        // of a folder first and enters its subfolders later would give a different order from the
        // reference.
        tree << u"top%1.txt"_s.arg(i) << u"d%1/"_s.arg(i) << u"d%1/x%1/"_s.arg(i);
        for (int j = 0; j < 4; ++j)
            tree << u"d%1/f%2"_s.arg(i).arg(j) << u"d%1/x%1/g%2"_s.arg(i).arg(j);
    }
    tree << u".skip/"_s << u".skip/never"_s;
    QVERIFY(buildTree(dir.path(), tree));

    QStringList expected;
    referenceOrder(dir.path(), expected);
    // Six files at the top and eight in each of the six folders, four beside the subfolder and
    // four in it, make 54. This checks the reference itself, as an empty list would otherwise
    // match a walk that reports nothing. ".skip/never" must not be among them.
    QCOMPARE(expected.size(), 6 + 6 * 8);

    TFileIterator iterator;
    iterator.setRootFolder(dir.path());
    EventLog log;
    recordAll(iterator, log);
    iterator.Execute();
    // Compared unsorted. The folder does not change between the two listings, so both see its
    // entries in the same order.
    QCOMPARE(log.files(u"add "_s), expected);
}

void TestFileIterator::eventSequence_data()
{
    QTest::addColumn<QString>("assigned"); // q: query, a: add, s: activate, t: terminate
    QTest::addColumn<bool>("accept");
    QTest::addColumn<QStringList>("expected");

    // F stands for the path of the file, which is not known until the test has made its folder.
    const QStringList full = {u"activate"_s, u"query F"_s, u"add F"_s, u"terminate"_s};
    QTest::newRow("every handler") << u"qast"_s << true << full;
    QTest::newRow("query refuses the file")
        << u"qast"_s << false << QStringList {u"activate"_s, u"query F"_s, u"terminate"_s};
    // Without OnAddFile the query is still raised and its answer has no further effect.
    QTest::newRow("only the query of the two")
        << u"qst"_s << true << QStringList {u"activate"_s, u"query F"_s, u"terminate"_s};
    QTest::newRow("only the report of the two")
        << u"ast"_s << true << QStringList {u"activate"_s, u"add F"_s, u"terminate"_s};
    QTest::newRow("only the query") << u"q"_s << true << QStringList {u"query F"_s};
    // With neither file handler there is nobody to tell about files, and even the activate and
    // terminate handlers that are assigned stay silent.
    QTest::newRow("neither: no event at all") << u"st"_s << true << QStringList {};
}

void TestFileIterator::eventSequence()
{
    QFETCH(QString, assigned);
    QFETCH(bool, accept);
    QFETCH(QStringList, expected);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(buildTree(dir.path(), {u"only.txt"_s}));
    const QString file = dir.path() + u"/only.txt"_s;
    // The space in the pattern keeps the replacement to the placeholder after "query" and "add".
    expected.replaceInStrings(u" F"_s, u" "_s + file);

    TFileIterator iterator;
    iterator.setRootFolder(dir.path());
    EventLog log;
    // Collects what each handler receives as its sender, to compare it with the iterator after the
    // walk.
    QList<QObject *> senders;
    if (assigned.contains(u's'))
        iterator.setOnActivate([&](QObject *sender) {
            senders << sender;
            log.add(u"activate"_s);
        });
    if (assigned.contains(u't'))
        iterator.setOnTerminate([&](QObject *sender) {
            senders << sender;
            log.add(u"terminate"_s);
        });
    if (assigned.contains(u'q'))
        iterator.setOnAddFileQuery(
            [&](TFileIterator *sender, const QString &name, const TFileInfo &, bool &canAdd) {
                senders << sender;
                // A failed check here leaves the handler and not the test function, but it is
                // recorded and the test still fails.
                QVERIFY(canAdd); // every query starts with the file accepted
                canAdd = accept;
                log.add(u"query "_s + name);
            });
    if (assigned.contains(u'a'))
        iterator.setOnAddFile([&](TFileIterator *sender, const QString &name, const TFileInfo &) {
            senders << sender;
            log.add(u"add "_s + name);
        });
    iterator.Execute();

    QCOMPARE(log.events(), expected);
    for (QObject *sender : senders)
        QCOMPARE(sender, &iterator);
    QVERIFY(iterator.IsIdle());
}

void TestFileIterator::walksWithoutFiles_data()
{
    QTest::addColumn<QString>("root"); // "@" stands for a fresh temporary folder

    QTest::newRow("missing folder") << u"@/missing"_s;
    QTest::newRow("missing folder, trailing separator") << u"@/missing/"_s;
    QTest::newRow("a file, not a folder") << u"@/file.txt"_s;
    // Each file below "dots" lies in a dot folder, one of them a level further down, so the walk
    // enters "b" and still has nothing to report.
    QTest::newRow("only dot folders and folders") << u"@/dots"_s;
    QTest::newRow("empty text") << QString();
    // Cut off at the NUL, as a C function would read it, the name would be the temporary folder
    // itself, and file.txt would be reported. The expected walk without files shows that the text
    // is not shortened.
    QTest::newRow("text with a NUL") << u"@\u0000/dots"_s;
}

void TestFileIterator::walksWithoutFiles()
{
    QFETCH(QString, root);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(buildTree(dir.path(),
        {u"file.txt"_s, u"dots/"_s, u"dots/.a/"_s, u"dots/.a/f"_s, u"dots/b/"_s, u"dots/b/.c/"_s,
            u"dots/b/.c/g"_s}));
    root.replace(u'@', dir.path());

    TFileIterator iterator;
    iterator.setRootFolder(root);
    EventLog log;
    recordAll(iterator, log);
    iterator.Execute();
    // A root that cannot be walked is no error: Execute returns normally and the two framing
    // events are raised as usual.
    QCOMPARE(log.events(), (QStringList {u"activate"_s, u"terminate"_s}));
}

void TestFileIterator::queryDecidesPerFile()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(buildTree(dir.path(), MainTree));

    TFileIterator iterator;
    iterator.setRootFolder(dir.path());
    // Without fiPath the three files called same.pas arrive under one bare name, so one comparison
    // refuses all of them.
    iterator.setOptions(fiRecurseFolders);
    QStringList queried;
    QStringList added;
    iterator.setOnAddFileQuery(
        [&](TFileIterator *, const QString &name, const TFileInfo &, bool &canAdd) {
            queried << name;
            canAdd = name != u"same.pas"_s;
        });
    iterator.setOnAddFile(
        [&](TFileIterator *, const QString &name, const TFileInfo &) { added << name; });
    iterator.Execute();

    QCOMPARE(queried.count(u"same.pas"_s), 3);
    QCOMPARE(queried.size(), MainTreeFiles.size());
    // Made from the queried names and not from the tree, so that the order is checked as well:
    // refusing a file must not disturb the files around it.
    QStringList expected = queried;
    expected.removeAll(u"same.pas"_s);
    QCOMPARE(added, expected);
}

void TestFileIterator::largeFolders_data()
{
    QTest::addColumn<QString>("ending"); // "", "stop" or "error"
    QTest::addColumn<int>("endAt"); // after this many files

    QTest::newRow("complete") << QString() << 0;
    QTest::newRow("stopped inside a large folder") << u"stop"_s << 450;
    QTest::newRow("error inside a large folder") << u"error"_s << 700;
    QTest::newRow("error on the first file") << u"error"_s << 1;
}

void TestFileIterator::largeFolders()
{
    QFETCH(QString, ending);
    QFETCH(int, endAt);

    // Folders large enough that their entries are examined by helper threads, nested.
    // Each file holds its own relative path, so its size tells whether the details
    // reported with a name are that file's.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList tree;
    QHash<QString, qint32> sizes;
    const auto addFile = [&](const QString &relative) {
        tree << relative;
        // Counts bytes, not characters, because the file holds UTF-8 and "ü" takes two bytes. The
        // key is the full path, as the walk reports it.
        sizes.insert(dir.path() + u'/' + relative, qint32(relative.toUtf8().size()));
    };
    // The field width runs from 1 to 7, so the numbers get different runs of zeros: 8 gives
    // "top-08.pas" and 6 gives "top-0000006.pas". Names of different lengths mean files of
    // different sizes, which lets a mix-up of details show.
    for (int i = 0; i < 300; ++i)
        addFile(u"top-%1.pas"_s.arg(i, i % 7 + 1, 10, QLatin1Char('0')));
    tree << u"a/"_s << u"b/"_s << u"a/inner/"_s << u"b/ünïcode/"_s;
    for (int i = 0; i < 250; ++i) {
        addFile(u"a/unit%1.pas"_s.arg(i));
        addFile(u"b/form%1.dfm"_s.arg(i, 3, 10, QLatin1Char('x')));
        addFile(u"a/inner/deep%1.inc"_s.arg(i));
        addFile(u"b/ünïcode/naïve-%1.txt"_s.arg(i));
    }
    QVERIFY(buildTree(dir.path(), tree));

    TFileIterator iterator;
    iterator.setRootFolder(dir.path());
    QHash<QString, TFileInfo> reported;
    bool terminated = false;
    iterator.setOnTerminate([&](QObject *) { terminated = true; });
    iterator.setOnAddFile([&](TFileIterator *sender, const QString &name, const TFileInfo &info) {
        // Inserting into the hash would silently replace an entry, so a file reported twice has to
        // be noticed before that.
        QVERIFY2(!reported.contains(name), qPrintable(name));
        reported.insert(name, info);
        // The size has just grown to at least 1, so the endAt of 0 in the complete row matches
        // neither condition.
        if (reported.size() == endAt && ending == u"stop"_s)
            sender->Stop();
        if (reported.size() == endAt && ending == u"error"_s)
            throw std::runtime_error("stop here");
    });
    const int descriptors = openDescriptors();
    bool failed = false;
    // The error raised in the handler has to come out of Execute unchanged, on the thread that
    // called it.
    try {
        iterator.Execute();
    } catch (const std::runtime_error &) {
        failed = true;
    }

    QCOMPARE(failed, ending == u"error"_s);
    QVERIFY(terminated);
    QVERIFY(iterator.IsIdle());
    QCOMPARE(openDescriptors(), descriptors);
    // A complete walk reports 300 + 4 * 250 = 1300 files. Otherwise the number is exact: after the
    // stop or the error not one more file may come, even if the details of further entries are
    // already known.
    QCOMPARE(reported.size(), ending.isEmpty() ? sizes.size() : endAt);
    for (auto it = reported.cbegin(); it != reported.cend(); ++it) {
        QVERIFY2(sizes.contains(it.key()), qPrintable(it.key()));
        // The size belongs to the path, so this fails if the details of one entry were handed out
        // with the name of another.
        QCOMPARE(it->Size, sizes[it.key()]);
        QCOMPARE(it->Attr, qint32(faArchive));
    }
}

void TestFileIterator::unreadableFolders()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(buildTree(dir.path(),
        {u"open/"_s, u"open/seen.txt"_s, u"locked/"_s, u"locked/hidden-away.txt"_s,
            u"locked/inner/"_s, u"locked/inner/deeper.txt"_s, u"listonly/"_s,
            u"listonly/named.txt"_s, u"listonly/inner/"_s, u"listonly/inner/unreached.txt"_s,
            u"top.txt"_s}));
    const QString locked = dir.path() + u"/locked"_s;
    const QString listOnly = dir.path() + u"/listonly"_s;
    // No permissions at all: the folder can be neither listed nor entered.
    QVERIFY(QFile::setPermissions(locked, {}));
    // Reading without searching allows the names to be listed, while asking for details of an
    // entry fails. "inner" is therefore seen but its file is never reached.
    QVERIFY(QFile::setPermissions(listOnly, QFile::ReadOwner | QFile::ReadGroup));
    // Declared after dir and so run before it: the removal of the temporary folder could not empty
    // these two while they are locked. The dropped rights, declared later still, are back by then.
    const auto restore = qScopeGuard([&] {
        QFile::setPermissions(locked, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QFile::setPermissions(listOnly, QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
    });

    // Root reads every folder; this thread gives that right up for the walk.
    const WithoutFileAccessOverride asAnyUser;
    // The rights may not have been dropped, or something else may grant access. The expectations
    // below would then be wrong, so the row is skipped.
    if (canList(locked))
        QSKIP("this process reads folders whatever their permissions");

    TFileIterator iterator;
    iterator.setRootFolder(dir.path());
    EventLog log;
    TFileInfo listOnlyInfo;
    recordAll(iterator, log);
    // Replaces the handler recordAll has just set, and therefore logs the event itself.
    iterator.setOnAddFile([&](TFileIterator *, const QString &name, const TFileInfo &info) {
        log.add(u"add "_s + name);
        if (name.endsWith(u"named.txt"_s))
            listOnlyInfo = info;
    });
    const int descriptors = openDescriptors();
    iterator.Execute();

    // A folder that cannot be listed has no entries; the walk goes on past it. A folder
    // that can be listed but not searched gives its names with what the listing tells.
    QCOMPARE(sorted(log.files(u"add "_s)),
        sorted({dir.path() + u"/open/seen.txt"_s, dir.path() + u"/top.txt"_s,
            listOnly + u"/named.txt"_s}));
    // The listing tells that the entry is a regular file, which is enough for the attribute. The
    // size is not available and stays 0, although the file has content.
    QCOMPARE(listOnlyInfo.Attr, qint32(faArchive));
    QCOMPARE(listOnlyInfo.Size, 0);
    QCOMPARE(openDescriptors(), descriptors);

    // An unreadable root: a walk without files.
    EventLog rootLog;
    iterator.setRootFolder(locked);
    recordAll(iterator, rootLog);
    iterator.Execute();
    QCOMPARE(rootLog.events(), (QStringList {u"activate"_s, u"terminate"_s}));
}

void TestFileIterator::folderVanishingDuringTheWalk()
{
    // Ten folders of one file each; the first file reported removes every other folder,
    // so the folders after it in the listing are gone when the walk reaches them.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList tree;
    // Each folder has a file and a subfolder with a second file, so the survivor still has
    // something to be walked after the others are gone.
    for (int i = 0; i < 10; ++i)
        tree << u"d%1/"_s.arg(i) << u"d%1/f%1.txt"_s.arg(i) << u"d%1/sub/"_s.arg(i)
             << u"d%1/sub/g%1.txt"_s.arg(i);
    QVERIFY(buildTree(dir.path(), tree));

    TFileIterator iterator;
    iterator.setRootFolder(dir.path());
    EventLog log;
    recordAll(iterator, log);
    QString survivor;
    iterator.setOnAddFileQuery(
        [&](TFileIterator *, const QString &name, const TFileInfo &, bool &) {
            log.add(u"query "_s + name);
            // Acts on the first file only; the later ones are just recorded.
            if (!survivor.isEmpty())
                return;
            // The second part from the end is the folder of the file, "d3" in ".../d3/f3.txt". If
            // the listing gave the subfolder first, the file is ".../d3/sub/g3.txt" and the third
            // part is the one wanted.
            survivor = name.section(u'/', -2, -2);
            if (survivor == u"sub"_s)
                survivor = name.section(u'/', -3, -3);
            for (int i = 0; i < 10; ++i)
                if (u"d%1"_s.arg(i) != survivor)
                    QVERIFY(QDir(dir.path() + u"/d%1"_s.arg(i)).removeRecursively());
        });
    iterator.Execute();

    // Only the folder being walked is left: its two files, then the walk ends normally.
    const QStringList added = log.files(u"add "_s);
    // A folder that can no longer be opened counts as empty, so the number does not depend on
    // where in the listing the survivor stood.
    QCOMPARE(added.size(), 2);
    for (const QString &name : added)
        QVERIFY2(name.startsWith(dir.path() + u'/' + survivor + u'/'), qPrintable(name));
    QCOMPARE(log.events().last(), u"terminate"_s);
}

namespace {

// Makes a chain of `depth` folders named `name` below root, one inside the other, with
// a folder "side" holding "side<level>.txt" beside each link of the chain when `sides`,
// and "copy.pas" at the bottom. Returns the files' paths.
QStringList buildDeepTree(const QString &root, int depth, bool sides)
{
    QStringList files;
    QString path = root;
    for (int level = 0; level < depth; ++level) {
        if (sides) {
            const QString side = path + u"/side"_s;
            QFile file(side + u"/side%1.txt"_s.arg(level));
            // The file object gets its name before the folder exists, which is harmless because it
            // is opened only after mkdir has succeeded: the || evaluates its left side first.
            if (!QDir().mkdir(side) || !file.open(QIODevice::WriteOnly))
                return {};
            files << file.fileName();
        }
        path += u"/d"_s;
        // mkdir makes just one level, and each level is made inside the one before. An empty list
        // stands for failure, since a success returns at least the copy at the bottom.
        if (!QDir().mkdir(path))
            return {};
    }
    QFile copy(path + u"/copy.pas"_s);
    if (!copy.open(QIODevice::WriteOnly))
        return {};
    return files << copy.fileName();
}

} // namespace

void TestFileIterator::deeperThanTheOpenFileLimit_data()
{
    QTest::addColumn<int>("depth");
    QTest::addColumn<bool>("sides");
    QTest::addColumn<int>("freeDescriptors");
    // A chain goes down and up once; with a folder beside each link, every folder on the
    // way up has one more subfolder to enter after the deep one, so closed folders are
    // opened again.
    QTest::newRow("chain of 300 under a limit of 40") << 300 << false << 40;
    QTest::newRow("chain with sides, 200 under a limit of 24") << 200 << true << 24;
    QTest::newRow("chain of 60 with 6 descriptors to spare") << 60 << false << 6;
}

void TestFileIterator::deeperThanTheOpenFileLimit()
{
    QFETCH(int, depth);
    QFETCH(bool, sides);
    QFETCH(int, freeDescriptors);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QStringList files = buildDeepTree(dir.path(), depth, sides);
    QVERIFY(!files.isEmpty());

    TFileIterator iterator;
    iterator.setRootFolder(dir.path());
    EventLog log;
    recordAll(iterator, log);
    QStringList folderErrors;
    iterator.setOnFolderError([&](TFileIterator *, const QString &folder, const QString &why) {
        folderErrors << folder + u": "_s + why;
    });
    const int descriptors = openDescriptors();
    {
        // The limit is bounded by this block, because the checks after it need descriptors
        // themselves, openDescriptors among them.
        const test::OpenFileLimit limit(freeDescriptors);
        QVERIFY(limit.lowered());
        iterator.Execute();
    }

    // Every file is found, the copy at the bottom too, and nothing is told of.
    QCOMPARE(sorted(log.files(u"add "_s)), sorted(files));
    QVERIFY2(folderErrors.isEmpty(), qPrintable(folderErrors.join(u'\n')));
    // The root counts as one, and each level adds its chain folder and, where there is one, the
    // side folder: 1 + 300 = 301, 1 + 200 * 2 = 401 and 1 + 60 = 61. A folder that is opened again
    // must not be counted twice.
    QCOMPARE(iterator.FoldersWalked(), qint64(1 + depth * (sides ? 2 : 1)));
    QCOMPARE(openDescriptors(), descriptors);
}

void TestFileIterator::folderThatCannotBeOpenedIsReported()
{
    // With one descriptor to spare, the root can be listed but not its subfolder: the
    // walk tells which folder it could not enter and why, and goes on.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(buildTree(dir.path(), {u"top.txt"_s, u"sub/"_s, u"sub/inner.txt"_s}));
    TFileIterator iterator;
    iterator.setRootFolder(dir.path());
    EventLog log;
    recordAll(iterator, log);
    // recordAll does not set this handler. The bar divides the folder from the reason, so that
    // both can be taken apart again below.
    iterator.setOnFolderError([&](TFileIterator *, const QString &folder, const QString &why) {
        log.add(u"folder error "_s + folder + u" | "_s + why);
    });
    {
        const test::OpenFileLimit limit(1);
        QVERIFY(limit.lowered());
        iterator.Execute();
    }
    const QStringList events = log.events();
    QVERIFY(events.contains(u"add "_s + dir.path() + u"/top.txt"_s));
    QVERIFY(!events.contains(u"add "_s + dir.path() + u"/sub/inner.txt"_s));
    const QStringList errors = log.files(u"folder error "_s);
    QCOMPARE(errors.size(), 1);
    QCOMPARE(errors.first().section(u" | "_s, 0, 0), dir.path() + u"/sub"_s);
    // This is the system's own text for the error EMFILE.
    QVERIFY2(errors.first().contains(u"Too many open files"_s), qPrintable(errors.first()));
    QCOMPARE(events.last(), u"terminate"_s);

    // A folder that merely cannot be listed is not told of.
    EventLog quiet;
    recordAll(iterator, quiet);
    // The handler from the first walk is still in place and writes to the other log, so it has to
    // be replaced for this check to see anything.
    iterator.setOnFolderError([&](TFileIterator *, const QString &folder, const QString &) {
        quiet.add(u"folder error "_s + folder);
    });
    iterator.setRootFolder(dir.path() + u"/missing"_s);
    iterator.Execute();
    QCOMPARE(quiet.events(), (QStringList {u"activate"_s, u"terminate"_s}));
}

void TestFileIterator::namesThatAreNotUtf8KeepTheirBytes()
{
    // A folder and a file named in Latin-1, as an old archive unpacks them.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // A lone E9 byte is "é" in Latin-1 and no valid UTF-8. In the literals the character after
    // each such escape is no hexadecimal digit, or the escape would take it in as well.
    const QByteArray folder = QFile::encodeName(dir.path()) + "/caf\xe9";
    const QByteArray file = folder + "/r\xe9sum\xe9.txt";
    QCOMPARE(::mkdir(folder.constData(), 0755), 0);
    // The temporary folder's removal goes by decoded names; these go by their bytes.
    const auto remove = qScopeGuard([&] {
        ::unlink(file.constData());
        ::rmdir(folder.constData());
    });
    const int fd = ::open(file.constData(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
    QVERIFY(fd >= 0);
    ::close(fd);

    TFileIterator iterator;
    iterator.setRootFolder(dir.path());
    EventLog log;
    recordAll(iterator, log);
    iterator.Execute();
    const QStringList added = log.files(u"add "_s);
    QCOMPARE(added.size(), 1);
    // nativeName must give back the exact bytes on disk, whereas displayName gives readable text
    // in which the bytes that are not UTF-8 appear as escapes. The second is for showing and not
    // for opening a file.
    QCOMPARE(nativeName(added.first()), file);
    QCOMPARE(displayName(added.first()), dir.path() + u"/caf\\xE9/r\\xE9sum\\xE9.txt"_s);

    // The name given back is a root the walk opens.
    EventLog inner;
    recordAll(iterator, inner);
    iterator.setRootFolder(nameFromNative(folder));
    iterator.Execute();
    // A root converted with nameFromNative and one reached by the walk must lead to the same text
    // for the same file.
    QCOMPARE(inner.files(u"add "_s), added);
}

void TestFileIterator::nativeNamesRoundTrip_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("shown");
    QTest::newRow("ASCII") << QByteArray("plain.txt") << u"plain.txt"_s;
    QTest::newRow("UTF-8") << QByteArray("caf\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80")
                           << u"café € 😀"_s;
    QTest::newRow("Latin-1") << QByteArray("caf\xe9") << u"caf\\xE9"_s;
    // E2 82 are the first two bytes of the three that make the euro sign. Each byte is escaped by
    // itself.
    QTest::newRow("truncated sequence") << QByteArray("a\xe2\x82") << u"a\\xE2\\x82"_s;
    // These two bytes are an overlong form of "/", which UTF-8 forbids. Decoded leniently, they
    // would put a separator into a name.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << u"\\xC0\\xAF"_s;
    // The bytes follow the pattern of UTF-8 for U+DCE9, but surrogates are not allowed there, so
    // they must be kept as bytes as well.
    QTest::newRow("encoded surrogate") << QByteArray("\xed\xb3\xa9") << u"\\xED\\xB3\\xA9"_s;
    // Valid UTF-8 and unchanged in the name; only the text for display escapes it, so that a name
    // stays on one line.
    QTest::newRow("line break") << QByteArray("two\nlines") << u"two\\x0Alines"_s;
}

void TestFileIterator::nativeNamesRoundTrip()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, shown);
    const QString name = nameFromNative(bytes);
    QCOMPARE(nativeName(name), bytes);
    QCOMPARE(displayName(name), shown);
}

void TestFileIterator::fileInfoMatchesStat_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<qint64>("size");
    QTest::addColumn<QDateTime>("written");
    QTest::addColumn<int>("mode");
    QTest::addColumn<qint32>("size32");
    QTest::addColumn<qint32>("time");
    QTest::addColumn<qint32>("attr");

    // Builds a time in the zone set by initTestCase, to be compared with packed fields of the same
    // numbers.
    const auto local = [](int y, int mo, int d, int h, int mi, int s) {
        return QDateTime(QDate(y, mo, d), QTime(h, mi, s), Qt::LocalTime);
    };
    const qint32 earliest = dos(1980, 1, 1, 0, 0, 0);
    // The last even second, because 59 / 2 = 29 stands for 58.
    const qint32 latest = dos(2107, 12, 31, 23, 59, 58);

    // The odd second is rounded down: 37 / 2 = 18, which means 36.
    QTest::newRow("plain file") << u"plain.txt"_s << qint64(1234) << local(2021, 7, 14, 13, 45, 37)
                                << 0644 << 1234 << dos(2021, 7, 14, 13, 45, 36)
                                << qint32(faArchive);
    QTest::newRow("read-only") << u"ro.txt"_s << qint64(7) << local(1999, 12, 31, 23, 59, 59)
                               << 0444 << 7 << dos(1999, 12, 31, 23, 59, 58)
                               << qint32(faArchive | faReadOnly);
    // Mode 0466 lets group and others write but not the owner, and the expected attribute goes by
    // the owner's bit alone.
    QTest::newRow("owner may not write, others may")
        << u"ro2.txt"_s << qint64(1) << local(2005, 2, 28, 6, 0, 2) << 0466 << 1
        << dos(2005, 2, 28, 6, 0, 2) << qint32(faArchive | faReadOnly);
    QTest::newRow("hidden") << u".dot"_s << qint64(0) << local(2010, 1, 2, 3, 4, 5) << 0600 << 0
                            << dos(2010, 1, 2, 3, 4, 4) << qint32(faArchive | faHidden);
    QTest::newRow("hidden read-only")
        << u".ro"_s << qint64(3) << local(2010, 1, 2, 3, 4, 5) << 0400 << 3
        << dos(2010, 1, 2, 3, 4, 4) << qint32(faArchive | faHidden | faReadOnly);
    // Summer time is two hours ahead of UTC, so 22:30 on the 13th is 00:30 on the 14th. The row
    // would give the wrong day if UTC were packed.
    QTest::newRow("local, not UTC: midnight in Berlin is the day before in UTC")
        << u"utc.txt"_s << qint64(5) << QDateTime(QDate(2021, 7, 13), QTime(22, 30, 0), Qt::UTC)
        << 0644 << 5 << dos(2021, 7, 14, 0, 30, 0) << qint32(faArchive);
    // In January the zone is one hour ahead: 22:30 becomes 23:30 on the same day. Together with
    // the row above this shows that the offset is that of the file's date and not of today.
    QTest::newRow("winter time") << u"winter.txt"_s << qint64(5)
                                 << QDateTime(QDate(2021, 1, 13), QTime(22, 30, 0), Qt::UTC) << 0644
                                 << 5 << dos(2021, 1, 13, 23, 30, 0) << qint32(faArchive);
    QTest::newRow("first moment of 1980")
        << u"1980.txt"_s << qint64(1) << local(1980, 1, 1, 0, 0, 0) << 0644 << 1 << earliest
        << qint32(faArchive);
    QTest::newRow("before 1980 is held to 1980")
        << u"1975.txt"_s << qint64(1) << local(1975, 6, 1, 12, 0, 0) << 0644 << 1 << earliest
        << qint32(faArchive);
    // 2050 - 1980 = 70, and 70 << 9 = 35840 sets the top bit of the date half, which is the sign
    // bit of the packed value.
    QTest::newRow("high date bit makes it negative")
        << u"2050.txt"_s << qint64(1) << local(2050, 3, 4, 5, 6, 7) << 0644 << 1
        << dos(2050, 3, 4, 5, 6, 6) << qint32(faArchive);
    QTest::newRow("last moment of 2107")
        << u"2107.txt"_s << qint64(1) << local(2107, 12, 31, 23, 59, 59) << 0644 << 1 << latest
        << qint32(faArchive);
    QTest::newRow("after 2107 is held to 2107")
        << u"2110.txt"_s << qint64(1) << local(2110, 1, 1, 0, 0, 0) << 0644 << 1 << latest
        << qint32(faArchive);
    // 0x80000001 read as a signed 32-bit number is 1 - 2^31 + 0, that is -2147483647.
    QTest::newRow("size above 2 GiB is negative")
        << u"big.bin"_s << qint64(0x80000001) << local(2020, 5, 5, 5, 5, 5) << 0644
        << qint32(-2147483647) << dos(2020, 5, 5, 5, 5, 4) << qint32(faArchive);
    // 0x100000005 loses its bit 32 and leaves 5.
    QTest::newRow("size above 4 GiB keeps its low 32 bits")
        << u"huge.bin"_s << qint64(0x100000005) << local(2020, 5, 5, 5, 5, 5) << 0644 << 5
        << dos(2020, 5, 5, 5, 5, 4) << qint32(faArchive);
}

void TestFileIterator::fileInfoMatchesStat()
{
    QFETCH(QString, name);
    QFETCH(qint64, size);
    QFETCH(QDateTime, written);
    QFETCH(int, mode);
    QFETCH(qint32, size32);
    QFETCH(qint32, time);
    QFETCH(qint32, attr);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString path = dir.path() + u'/' + name;
    {
        QFile file(path);
        QVERIFY(file.open(QIODevice::WriteOnly));
        // Growing the file this way writes no data, so even the one above 4 GiB takes next to no
        // room on file systems with sparse files. The block closes the file before its time is
        // set.
        QVERIFY(file.resize(size)); // sparse beyond what is written
    }
    QVERIFY(setModificationTime(path, written.toSecsSinceEpoch()));
    QVERIFY(::chmod(QFile::encodeName(path).constData(), mode_t(mode)) == 0);

    struct stat st
    { };
    QVERIFY(::stat(QFile::encodeName(path).constData(), &st) == 0);
    // Makes sure that the file system really stored the size and time asked for; a failure further
    // down then lies with the iterator.
    QCOMPARE(qint64(st.st_size), size);
    QCOMPARE(qint64(st.st_mtim.tv_sec), written.toSecsSinceEpoch());

    TFileIterator iterator;
    iterator.setRootFolder(dir.path());
    QList<TFileInfo> infos;
    iterator.setOnAddFile(
        [&](TFileIterator *, const QString &, const TFileInfo &info) { infos << info; });
    iterator.Execute();

    QCOMPARE(infos.size(), 1);
    QCOMPARE(infos[0].Size, size32);
    // Works the size out once more from what stat reports, so that the numbers in the table are
    // checked too.
    QCOMPARE(infos[0].Size, qint32(quint32(quint64(st.st_size) & 0xffffffffu)));
    QCOMPARE(infos[0].Time, time);
    QCOMPARE(infos[0].Attr, attr);
}

void TestFileIterator::specialEntries_data()
{
    QTest::addColumn<QString>("entry");
    QTest::addColumn<QString>("reported");
    QTest::addColumn<qint32>("size");
    QTest::addColumn<qint32>("attr");

    // "target.txt" (10 bytes, read-only) is there for the links.
    QTest::newRow("named pipe") << u"fifo|"_s << u"fifo"_s << 0 << qint32(faSysFile);
    QTest::newRow("link to a file has the file's details")
        << u"link -> target.txt"_s << u"link"_s << 10 << qint32(faArchive | faReadOnly);
    // The two sources mix here: size and read-only come from the target, while hidden comes from
    // the dot in the link's own name.
    QTest::newRow("hidden link") << u".link -> target.txt"_s << u".link"_s << 10
                                 << qint32(faArchive | faReadOnly | faHidden);
    // With no target to ask, the link itself is described. Its size is the length of the text it
    // holds, and "no/such/file" has 12 characters.
    QTest::newRow("broken link is reported as itself")
        << u"broken -> no/such/file"_s << u"broken"_s << 12 << qint32(faSysFile);
}

void TestFileIterator::specialEntries()
{
    QFETCH(QString, entry);
    QFETCH(QString, reported);
    QFETCH(qint32, size);
    QFETCH(qint32, attr);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(buildTree(dir.path(), {u"target.txt"_s, entry}));
    QVERIFY(QFile::setPermissions(dir.path() + u"/target.txt"_s, QFile::ReadOwner));

    TFileIterator iterator;
    iterator.setRootFolder(dir.path());
    // Without fiPath the names are bare and can serve as the keys that the table names.
    iterator.setOptions(fiDetails);
    QHash<QString, TFileInfo> infos;
    iterator.setOnAddFile([&](TFileIterator *, const QString &name, const TFileInfo &info) {
        infos.insert(name, info);
    });
    iterator.Execute();

    QCOMPARE(sorted(infos.keys()), sorted({u"target.txt"_s, reported}));
    QCOMPARE(infos[reported].Size, size);
    QCOMPARE(infos[reported].Attr, attr);
    QCOMPARE(infos[u"target.txt"_s].Attr, qint32(faArchive | faReadOnly));
    QCOMPARE(infos[reported].Time, infos[u"target.txt"_s].Time);
}

void TestFileIterator::withoutDetailsTheRecordIsEmpty()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    // With details these would differ from zero in each field: the hidden name and the pipe would
    // have attributes of their own, and the files a size.
    QVERIFY(buildTree(dir.path(), {u"file.txt"_s, u".hidden"_s, u"pipe|"_s}));

    TFileIterator iterator;
    iterator.setRootFolder(dir.path());
    iterator.setOptions(fiPath);
    int files = 0;
    iterator.setOnAddFileQuery(
        [&](TFileIterator *, const QString &name, const TFileInfo &info, bool &) {
            ++files;
            QVERIFY2(info.Size == 0 && info.Time == 0 && info.Attr == 0, qPrintable(name));
        });
    iterator.Execute();
    QCOMPARE(files, 3);
}

void TestFileIterator::propertyWritesDuringWalk_data()
{
    QTest::addColumn<QString>("property");
    QTest::addColumn<bool>("fromOtherThread");

    QTest::newRow("RootFolder from a handler") << u"RootFolder"_s << false;
    QTest::newRow("Options from a handler") << u"Options"_s << false;
    QTest::newRow("RootFolder from the user-interface thread") << u"RootFolder"_s << true;
    QTest::newRow("Options from the user-interface thread") << u"Options"_s << true;
}

void TestFileIterator::propertyWritesDuringWalk()
{
    QFETCH(QString, property);
    QFETCH(bool, fromOtherThread);

    QTemporaryDir dir;
    QTemporaryDir other;
    QVERIFY(dir.isValid() && other.isValid());
    QVERIFY(buildTree(dir.path(), MainTree));
    QVERIFY(buildTree(other.path(), {u"elsewhere.txt"_s}));

    TFileIterator iterator;
    iterator.setRootFolder(dir.path());
    EventLog log;
    recordAll(iterator, log);

    QStringList messages;
    // Records either the acceptance or the message of the refusal, so that one list tells how each
    // attempt ended.
    const auto tryWrite = [&] {
        try {
            if (property == u"RootFolder"_s)
                iterator.setRootFolder(other.path());
            else
                iterator.setOptions(fiPath);
            messages << u"accepted"_s;
        } catch (const EFileIteratorError &e) {
            messages << e.message();
        }
    };

    // One semaphore tells the test that the walk has arrived in the handler, the other keeps it
    // there. The write from outside thus surely happens during the walk and does not depend on
    // timing.
    QSemaphore entered;
    QSemaphore proceed;
    bool first = true;
    iterator.setOnAddFileQuery(
        [&](TFileIterator *, const QString &name, const TFileInfo &, bool &) {
            log.add(u"query "_s + name);
            // The flag is read and cleared in one step, so just the first file triggers the
            // attempt and a single message is expected.
            if (!std::exchange(first, false)) {
                return;
            }
            if (fromOtherThread) {
                entered.release();
                proceed.acquire();
            } else {
                tryWrite();
            }
        });

    if (fromOtherThread) {
        // Passing false starts the walk at once. The object deletes itself after the walk, so it
        // is held by a QPointer, which turns null when that happens.
        QPointer<TFileIteratorThread> thread = new TFileIteratorThread(false, &iterator);
        QVERIFY(entered.tryAcquire(1, 10000));
        QVERIFY(!iterator.IsIdle());
        tryWrite();
        proceed.release();
        // The waiting macro runs the event loop, which the thread object needs in order to be
        // deleted.
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 10000);
    } else {
        iterator.Execute();
    }

    QCOMPARE(messages, QStringList {u"Cannot change options on fly. Try later"_s});
    // A refused write must leave both properties as they were and not disturb the walk, which
    // still reports the whole tree.
    QCOMPARE(iterator.RootFolder(), dir.path());
    QCOMPARE(iterator.Options(), TFileIteratorOptions::fromInt(AllOptions));
    QStringList expected;
    for (const QString &file : MainTreeFiles)
        expected << dir.path() + u'/' + file;
    QCOMPARE(sorted(log.files(u"add "_s)), sorted(expected));
    QVERIFY(iterator.IsIdle());

    // Idle again: the same write is accepted.
    tryWrite();
    QCOMPARE(messages.last(), u"accepted"_s);
}

void TestFileIterator::loadingAcceptsWritesDuringWalk()
{
    QTemporaryDir dir;
    QTemporaryDir other;
    QVERIFY(dir.isValid() && other.isValid());
    QVERIFY(buildTree(dir.path(), {u"one.txt"_s, u"two.txt"_s}));
    QVERIFY(buildTree(other.path(), {u"elsewhere.txt"_s}));

    TFileIterator iterator;
    iterator.setRootFolder(dir.path());
    EventLog log;
    recordAll(iterator, log);
    iterator.setOnAddFileQuery(
        [&](TFileIterator *, const QString &name, const TFileInfo &, bool &) {
            log.add(u"query "_s + name);
            // While loading is set, the properties take values even though a walk is running. The
            // handler does this for each of the two files; the second time it writes the same
            // values.
            iterator.setLoading(true);
            iterator.setRootFolder(other.path()); // would raise if refused
            iterator.setOptions(fiPath | fiDetails);
            iterator.setLoading(false);
        });
    iterator.Execute();

    // The running walk kept its root; the next one uses the value written.
    QCOMPARE(sorted(log.files(u"add "_s)),
        sorted({dir.path() + u"/one.txt"_s, dir.path() + u"/two.txt"_s}));
    // The values were stored at once, although the walk that was running did not use them.
    QCOMPARE(iterator.RootFolder(), other.path());
    QCOMPARE(iterator.Options(), fiPath | fiDetails);

    EventLog next;
    recordAll(iterator, next);
    iterator.Execute();
    QCOMPARE(next.files(u"add "_s), QStringList {other.path() + u"/elsewhere.txt"_s});
}

void TestFileIterator::handlerChangesTakeEffectNextWalk()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(buildTree(dir.path(), {u"one.txt"_s, u"two.txt"_s}));

    TFileIterator iterator;
    iterator.setRootFolder(dir.path());
    QStringList calls;
    // The handler replaces itself while it is being called. The walk goes on with the handlers it
    // started with, so the second file still reaches the first one.
    iterator.setOnAddFile([&](TFileIterator *, const QString &, const TFileInfo &) {
        calls << u"first"_s;
        iterator.setOnAddFile(
            [&](TFileIterator *, const QString &, const TFileInfo &) { calls << u"second"_s; });
    });
    iterator.Execute();
    QCOMPARE(calls, (QStringList {u"first"_s, u"first"_s}));
    iterator.Execute();
    // The second walk picks up the replacement for both of its files.
    QCOMPARE(calls, (QStringList {u"first"_s, u"first"_s, u"second"_s, u"second"_s}));
}

void TestFileIterator::secondExecuteIsRefused()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(buildTree(dir.path(), MainTree));

    TFileIterator iterator;
    iterator.setRootFolder(dir.path());
    EventLog log;
    recordAll(iterator, log);
    QStringList messages;
    iterator.setOnAddFileQuery(
        [&](TFileIterator *sender, const QString &name, const TFileInfo &, bool &) {
            log.add(u"query "_s + name);
            try {
                // Asked from inside the walk, on the same thread. The call has to be refused at
                // once: waiting for the iterator to become idle would never end here.
                sender->Execute();
                messages << u"ran"_s;
            } catch (const EFileIteratorError &e) {
                messages << e.message();
            }
        });
    iterator.Execute();

    // One attempt for each file, so the refusal holds throughout the walk and not just at its
    // start.
    QCOMPARE(messages.size(), MainTreeFiles.size());
    QCOMPARE(messages.count(
                 u"Iterator is not available at the moment. Please call later, but do call"_s),
        MainTreeFiles.size());
    // The running walk was not affected: one activation, one end, every file.
    QCOMPARE(log.events().count(u"activate"_s), 1);
    QCOMPARE(log.events().count(u"terminate"_s), 1);
    QCOMPARE(log.files(u"add "_s).size(), MainTreeFiles.size());
    QVERIFY(iterator.IsIdle());
}

void TestFileIterator::secondExecuteFromAnotherThread()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(buildTree(dir.path(), {u"one.txt"_s, u"two.txt"_s}));

    TFileIterator iterator;
    iterator.setRootFolder(dir.path());
    EventLog log;
    recordAll(iterator, log);
    QSemaphore entered;
    QSemaphore proceed;
    iterator.setOnAddFileQuery(
        [&](TFileIterator *, const QString &name, const TFileInfo &, bool &) {
            log.add(u"query "_s + name);
            // The query has been logged just above, so the count is 1 for the first file alone,
            // and the walk stops there until the test lets it go on.
            if (log.files(u"query "_s).size() == 1) {
                entered.release();
                proceed.acquire();
            }
        });
    QPointer<TFileIteratorThread> first = new TFileIteratorThread(false, &iterator);
    QVERIFY(entered.tryAcquire(1, 10000));

    // On this thread, directly.
    QString message;
    try {
        iterator.Execute();
    } catch (const EFileIteratorError &e) {
        message = e.message();
    }
    QCOMPARE(message, u"Iterator is not available at the moment. Please call later, but do call"_s);

    // Through a second thread object: its failure comes back as an event.
    QPointer<TFileIteratorThread> second = new TFileIteratorThread(true, &iterator);
    QSignalSpy failed(second.data(), &TFileIteratorThread::walkFailed);
    second->Resume();
    QTRY_VERIFY_WITH_TIMEOUT(second.isNull(), 10000);
    QCOMPARE(failed.size(), 1);
    QCOMPARE(failed[0][0].toString(), message);

    // Released only now, after both attempts, so the first walk was certainly running when they
    // were refused.
    proceed.release();
    QTRY_VERIFY_WITH_TIMEOUT(first.isNull(), 10000);
    QCOMPARE(log.events().count(u"activate"_s), 1);
    QCOMPARE(log.files(u"add "_s).size(), 2);
    QCOMPARE(log.events().last(), u"terminate"_s);
}

void TestFileIterator::handlerErrorsEndTheWalk_data()
{
    QTest::addColumn<QString>("failIn");
    QTest::addColumn<QString>("failOn"); // the file it fails on; empty: its first call
    QTest::addColumn<bool>("iteratorError"); // the handler's error is a refused Execute

    QTest::newRow("activate") << u"activate"_s << QString() << false;
    QTest::newRow("first query") << u"query"_s << QString() << false;
    // Two listings are open above it when it fails.
    QTest::newRow("query deep in the tree") << u"query"_s << u"sub1/deep/c.txt"_s << false;
    QTest::newRow("report in a subfolder") << u"add"_s << u"sub1/b.txt"_s << false;
    QTest::newRow("refused Execute left uncaught") << u"add"_s << u"sub2/e.txt"_s << true;
    QTest::newRow("terminate") << u"terminate"_s << QString() << false;
}

void TestFileIterator::handlerErrorsEndTheWalk()
{
    QFETCH(QString, failIn);
    QFETCH(QString, failOn);
    QFETCH(bool, iteratorError);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(buildTree(dir.path(), MainTree));

    TFileIterator iterator;
    iterator.setRootFolder(dir.path());
    EventLog log;
    bool armed = true;
    const auto maybeFail = [&](const QString &handler, const QString &name) {
        // The name is compared with a separator in front, so "sub1/b.txt" matches a whole path
        // part. An empty failOn matches the first call of the chosen handler.
        if (!armed || handler != failIn || (!failOn.isEmpty() && !name.endsWith(u'/' + failOn)))
            return;
        // Cleared before the error is raised. The handler fails once, the second walk below runs
        // undisturbed, and the flag tells the test that the failure really took place.
        armed = false;
        // Execute on the busy iterator raises its own error here, so the throw below is not
        // reached.
        if (iteratorError)
            iterator.Execute();
        throw std::runtime_error("broken in " + handler.toStdString());
    };
    iterator.setOnActivate([&](QObject *) {
        log.add(u"activate"_s);
        maybeFail(u"activate"_s, QString());
    });
    iterator.setOnTerminate([&](QObject *) {
        log.add(u"terminate"_s);
        maybeFail(u"terminate"_s, QString());
    });
    iterator.setOnAddFileQuery(
        [&](TFileIterator *, const QString &name, const TFileInfo &, bool &) {
            log.add(u"query "_s + name);
            maybeFail(u"query"_s, name);
        });
    iterator.setOnAddFile([&](TFileIterator *, const QString &name, const TFileInfo &) {
        log.add(u"add "_s + name);
        maybeFail(u"add"_s, name);
    });

    const int descriptors = openDescriptors();
    QString error;
    try {
        // An error of the iterator gets a prefix, to tell it apart from the handler's own error,
        // which must arrive with its text unchanged.
        iterator.Execute();
    } catch (const EFileIteratorError &e) {
        error = u"iterator: "_s + e.message();
    } catch (const std::runtime_error &e) {
        error = QString::fromUtf8(e.what());
    }
    QVERIFY(!armed);
    QCOMPARE(error,
        iteratorError
            ? u"iterator: Iterator is not available at the moment. Please call later, but do call"_s
            : u"broken in "_s + failIn);

    // The walk ended at the failing event: only OnTerminate came after it.
    const QStringList events = log.events();
    QCOMPARE(events.first(), u"activate"_s);
    QCOMPARE(events.last(), u"terminate"_s);
    QCOMPARE(events.count(u"terminate"_s), 1);
    if (failIn != u"terminate"_s) {
        // The last event is the end of the walk, so the one before it is the event that failed.
        // With an empty failOn the second condition holds for any name.
        const QString failing = events.at(events.size() - 2);
        QVERIFY2(failing.startsWith(failIn) && failing.endsWith(failOn), qPrintable(failing));
    } else {
        // OnTerminate comes after the last file, so a failure in it cannot cost any file its
        // report.
        QCOMPARE(log.files(u"add "_s).size(), MainTreeFiles.size());
    }
    // Holds after a failure in OnTerminate too: the iterator must not stay busy because its last
    // handler raised an error.
    QVERIFY(iterator.IsIdle());
    QCOMPARE(openDescriptors(), descriptors);

    // Idle again and usable: the next walk runs to its end.
    EventLog again;
    recordAll(iterator, again);
    iterator.Execute();
    QCOMPARE(again.files(u"add "_s).size(), MainTreeFiles.size());
}

void TestFileIterator::threadRunsTheWalkAndFreesItself()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(buildTree(dir.path(), MainTree));

    TFileIterator iterator;
    iterator.setRootFolder(dir.path());
    EventLog log;
    recordAll(iterator, log);

    auto *thread = new TFileIteratorThread(false, &iterator);
    QCOMPARE(thread->Iterator(), &iterator);
    // Kept for comparison only. The object is gone by the time the pointer is used, so it must not
    // be followed.
    QThread *const worker = thread;
    QPointer<TFileIteratorThread> alive = thread;
    QSignalSpy destroyed(thread, &QObject::destroyed);
    QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 10000);
    QCOMPARE(destroyed.size(), 1);

    QCOMPARE(log.files(u"add "_s).size(), MainTreeFiles.size());
    QCOMPARE(log.events().first(), u"activate"_s);
    QCOMPARE(log.events().last(), u"terminate"_s);
    // Every event was raised on the worker thread.
    for (QThread *raisedOn : log.threads())
        QCOMPARE(raisedOn, worker);
    QVERIFY(iterator.IsIdle());

    // A thread without an iterator ends and frees itself too.
    QPointer<TFileIteratorThread> empty = new TFileIteratorThread(false, nullptr);
    QTRY_VERIFY_WITH_TIMEOUT(empty.isNull(), 10000);
}

void TestFileIterator::suspendedThreadWaitsForResume()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(buildTree(dir.path(), {u"one.txt"_s}));

    TFileIterator iterator;
    iterator.setRootFolder(dir.path());
    EventLog log;
    recordAll(iterator, log);

    QPointer<TFileIteratorThread> thread = new TFileIteratorThread(true, &iterator);
    // Gives a thread that starts too early the chance to show itself before the checks.
    QCoreApplication::processEvents();
    QVERIFY(!thread.isNull());
    QVERIFY(!thread->isRunning());
    QVERIFY(log.events().isEmpty());
    thread->Resume();
    QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 10000);
    QCOMPARE(log.events(),
        (QStringList {u"activate"_s, u"query "_s + dir.path() + u"/one.txt"_s,
            u"add "_s + dir.path() + u"/one.txt"_s, u"terminate"_s}));
}

void TestFileIterator::threadHandsOnFailures_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<QString>("message");

    QTest::newRow("standard error") << 0 << u"disk on fire"_s;
    QTest::newRow("iterator error")
        << 1 << u"Iterator is not available at the moment. Please call later, but do call"_s;
    QTest::newRow("anything else") << 2 << u"The folder walk ended with an unexpected error."_s;
}

void TestFileIterator::threadHandsOnFailures()
{
    QFETCH(int, kind);
    QFETCH(QString, message);

    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(buildTree(dir.path(), {u"one.txt"_s, u"sub/"_s, u"sub/two.txt"_s}));

    TFileIterator iterator;
    iterator.setRootFolder(dir.path());
    EventLog log;
    recordAll(iterator, log);
    iterator.setOnAddFileQuery(
        [&](TFileIterator *sender, const QString &name, const TFileInfo &, bool &) {
            log.add(u"query "_s + name);
            // The three kinds cover an error from the standard library, one of the iterator's own
            // and a value that is no exception class, for which a general text is expected.
            if (kind == 0)
                throw std::runtime_error("disk on fire");
            if (kind == 1)
                sender->Execute(); // refused, and not caught here
            throw 42;
        });

    QObject receiver;
    QStringList received;
    QList<QThread *> receivedOn;
    // Suspended until the connection exists, as the walk fails on its first file.
    auto *thread = new TFileIteratorThread(true, &iterator);
    QPointer<TFileIteratorThread> alive = thread;
    // The receiver belongs to the test's thread and the signal comes from the worker, so the slot
    // is called through the event loop of this thread.
    connect(thread, &TFileIteratorThread::walkFailed, &receiver, [&](const QString &text) {
        received << text;
        receivedOn << QThread::currentThread();
    });
    thread->Resume();
    QTRY_VERIFY_WITH_TIMEOUT(alive.isNull(), 10000);
    // The end of the thread object and the delivery of the text are two separate events, so the
    // arrival is waited for by itself.
    QTRY_COMPARE_WITH_TIMEOUT(received.size(), 1, 10000);

    QCOMPARE(received[0], message);
    QCOMPARE(receivedOn[0], QThread::currentThread()); // delivered on this thread
    // The error ended the walk at the first file, and OnTerminate was still raised on the way out.
    QCOMPARE(log.files(u"query "_s).size(), 1);
    QCOMPARE(log.events().last(), u"terminate"_s);
    QVERIFY(iterator.IsIdle());
}

void TestFileIterator::stopFromAHandler()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(buildTree(dir.path(), MainTree));

    TFileIterator iterator;
    iterator.setRootFolder(dir.path());
    EventLog log;
    recordAll(iterator, log);
    iterator.setOnAddFile([&](TFileIterator *sender, const QString &name, const TFileInfo &) {
        log.add(u"add "_s + name);
        // The event has been logged already, so the stop falls on the third file.
        if (log.files(u"add "_s).size() == 3)
            sender->Stop();
    });
    iterator.Execute(); // returns normally

    // Both counts are equal: the walk does not go on to query a fourth file that would then not be
    // added.
    QCOMPARE(log.files(u"query "_s).size(), 3);
    QCOMPARE(log.files(u"add "_s).size(), 3);
    QCOMPARE(log.events().last(), u"terminate"_s);
    QVERIFY(iterator.IsIdle());

    // The stop belonged to that walk only.
    EventLog next;
    recordAll(iterator, next);
    iterator.Execute();
    // A stop request left over from the first walk would cut this one short.
    QCOMPARE(next.files(u"add "_s).size(), MainTreeFiles.size());
}

void TestFileIterator::stopFromTheUserInterfaceThread()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(buildTree(dir.path(), MainTree));

    // The two ways to stop, through the thread object and on the iterator itself, must have the
    // same effect.
    for (const bool throughThread : {true, false}) {
        TFileIterator iterator;
        iterator.setRootFolder(dir.path());
        EventLog log;
        recordAll(iterator, log);
        QSemaphore entered;
        QSemaphore proceed;
        iterator.setOnAddFileQuery(
            [&](TFileIterator *, const QString &name, const TFileInfo &, bool &) {
                log.add(u"query "_s + name);
                entered.release();
                proceed.acquire();
            });
        QPointer<TFileIteratorThread> thread = new TFileIteratorThread(false, &iterator);
        QVERIFY(entered.tryAcquire(1, 10000));
        if (throughThread)
            thread->Stop();
        else
            iterator.Stop();
        // Far more than the 12 files need. If the stop had no effect, the walk would run on and
        // fail the count below, where a single release would leave it hanging.
        proceed.release(100);
        QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 10000);

        QCOMPARE(log.files(u"query "_s).size(), 1);
        QCOMPARE(log.files(u"add "_s).size(), 1); // the file at hand is finished
        QCOMPARE(log.events().last(), u"terminate"_s);
        QVERIFY(iterator.IsIdle());
    }
}

void TestFileIterator::stopBeforeTheWalkBegins()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(buildTree(dir.path(), MainTree));

    TFileIterator iterator;
    iterator.setRootFolder(dir.path());
    EventLog log;
    recordAll(iterator, log);
    QPointer<TFileIteratorThread> thread = new TFileIteratorThread(true, &iterator);
    // The thread keeps a stop asked for before the walk, other than an idle iterator, which
    // forgets it. The walk then begins and ends with its two framing events and looks at no file.
    thread->Stop();
    thread->Resume();
    QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 10000);
    QCOMPARE(log.events(), (QStringList {u"activate"_s, u"terminate"_s}));
}

void TestFileIterator::stopWhileIdleDoesNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QVERIFY(buildTree(dir.path(), MainTree));

    TFileIterator iterator;
    iterator.setRootFolder(dir.path());
    EventLog log;
    recordAll(iterator, log);
    // There is no walk to end, and the request must not be saved up for the next one.
    iterator.Stop();
    iterator.Execute();
    QCOMPARE(log.files(u"add "_s).size(), MainTreeFiles.size());
}

void TestFileIterator::destroyingTheIteratorEndsItsWalk()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    QStringList tree;
    // With a pause of 2 ms for each file the walk takes at least a second, so the deletion below
    // falls well inside it.
    for (int i = 0; i < 500; ++i)
        tree << u"f%1.txt"_s.arg(i);
    QVERIFY(buildTree(dir.path(), tree));

    auto *iterator = new TFileIterator;
    iterator->setRootFolder(dir.path());
    EventLog log;
    // The log is declared after the iterator's creation but outlives it, since the iterator is
    // deleted by hand further down.
    recordAll(*iterator, log);
    QSemaphore entered;
    iterator->setOnAddFileQuery(
        [&](TFileIterator *, const QString &name, const TFileInfo &, bool &) {
            log.add(u"query "_s + name);
            entered.release();
            QThread::msleep(2);
        });
    QPointer<TFileIteratorThread> thread = new TFileIteratorThread(false, iterator);
    QVERIFY(entered.tryAcquire(1, 10000));
    delete iterator; // stops the walk and waits for it

    // A copy taken right after the deletion. The walk must already be over then, and a later event
    // would make the final comparison fail.
    const QStringList events = log.events();
    QCOMPARE(events.last(), u"terminate"_s);
    QVERIFY(log.files(u"query "_s).size() < tree.size());
    // The thread object outlives the iterator it worked for and still has to delete itself without
    // touching it.
    QTRY_VERIFY_WITH_TIMEOUT(thread.isNull(), 10000);
    QCOMPARE(log.events(), events); // nothing after the iterator went
}

void TestFileIterator::devtmpfsFromTheMountTable_data()
{
    QTest::addColumn<QByteArray>("table");
    QTest::addColumn<QList<quint64>>("devices");

    // The lines have the form of /proc/self/mountinfo: the third field is the device as
    // major:minor, and the file system type is the first field after the lone hyphen.
    const QByteArray dev = "24 28 0:6 / /dev rw,relatime - devtmpfs devtmpfs rw,size=1k\n";
    const QByteArray root = "28 1 254:0 / / rw,relatime shared:1 - ext4 /dev/vda rw\n";
    QTest::newRow("one devtmpfs among others")
        << QByteArray(root + dev + "22 28 0:21 / /proc rw - proc proc rw\n")
        << QList<quint64> {makedev(0, 6)};
    // The number of fields before the hyphen varies, so the type cannot be found by counting from
    // the start. A space in the mount point is written as \040 and does not split the field.
    QTest::newRow("optional fields before the separator")
        << QByteArray("30 24 8:17 / /mnt/a\\040b rw shared:2 master:1 - devtmpfs udev rw\n")
        << QList<quint64> {makedev(8, 17)};
    // A minor number of 2^20 - 1 does not fit in eight bits, so the result must be put together
    // the way makedev does it.
    QTest::newRow("large device numbers") << QByteArray("30 24 259:1048575 / /x rw - devtmpfs x rw")
                                          << QList<quint64> {makedev(259, 1048575)};
    // A device is listed once, however many mounts show it.
    QTest::newRow("the same mount twice")
        << QByteArray(dev + dev) << QList<quint64> {makedev(0, 6)};
    QTest::newRow("last line without a newline")
        << dev.chopped(1) << QList<quint64> {makedev(0, 6)};
    // The type has to match as a whole, since "tmpfs" is also the end of "devtmpfs".
    QTest::newRow("tmpfs is not devtmpfs")
        << QByteArray("26 24 0:24 / /dev/shm rw - tmpfs tmpfs rw\n") << QList<quint64> {};
    QTest::newRow("no separator") << QByteArray("24 28 0:6 / /dev rw devtmpfs devtmpfs rw\n")
                                  << QList<quint64> {};
    QTest::newRow("separator at the end")
        << QByteArray("24 28 0:6 / /dev rw -\n") << QList<quint64> {};
    // In turn: a letter as major number, no minor number, no major number, one too large for 32
    // bits, and no colon. Such a line is passed over without an error.
    QTest::newRow("bad device numbers")
        << QByteArray("1 2 x:6 / /a rw - devtmpfs d rw\n1 2 0: / /b rw - devtmpfs d rw\n"
                      "1 2 :6 / /c rw - devtmpfs d rw\n1 2 99999999999:1 / /d rw - devtmpfs d\n"
                      "1 2 06 / /e rw - devtmpfs d rw\n")
        << QList<quint64> {};
    QTest::newRow("empty") << QByteArray() << QList<quint64> {};
    QTest::newRow("blank lines and spaces")
        << QByteArray("\n\n   \n" + dev + "\n") << QList<quint64> {makedev(0, 6)};
}

void TestFileIterator::devtmpfsFromTheMountTable()
{
    QFETCH(QByteArray, table);
    QFETCH(QList<quint64>, devices);
    // Converted to a QList so that it has the type of the expected column.
    const std::vector<quint64> found = KernelFileSystems::devtmpfsDevices(table);
    QCOMPARE(QList<quint64>(found.begin(), found.end()), devices);
}

namespace {

// The file system type the mount table gives for the mount at point, or empty.
QByteArray mountedType(const QByteArray &point)
{
    // Each line gives the device, the mount point and the type, in that order. If the table cannot
    // be read the result is empty, and the tests that ask for a certain type are skipped.
    QFile mounts(u"/proc/self/mounts"_s);
    if (!mounts.open(QIODevice::ReadOnly))
        return {};
    QByteArray type;
    for (const QByteArray &line : mounts.readAll().split('\n')) {
        const QList<QByteArray> fields = line.split(' ');
        // The empty piece after the last line break has too few fields and is passed over here.
        if (fields.size() > 2 && fields[1] == point)
            type = fields[2]; // the last mount at a point is the one seen
    }
    return type;
}

} // namespace

void TestFileIterator::kernelFolders_data()
{
    QTest::addColumn<QString>("folder");
    QTest::addColumn<QByteArray>("mountedAs"); // skipped unless mounted so; empty: any
    QTest::addColumn<bool>("kernel");

    QTest::newRow("proc") << u"/proc"_s << QByteArray("proc") << true;
    // Not a mount point itself, so no type is asked for. The folder has to be recognised by the
    // file system it lies on and not by its path in the mount table.
    QTest::newRow("inside proc") << u"/proc/self"_s << QByteArray() << true;
    QTest::newRow("sysfs") << u"/sys"_s << QByteArray("sysfs") << true;
    QTest::newRow("inside sysfs") << u"/sys/class"_s << QByteArray() << true;
    QTest::newRow("devtmpfs") << u"/dev"_s << QByteArray("devtmpfs") << true;
    QTest::newRow("devpts") << u"/dev/pts"_s << QByteArray("devpts") << true;
    QTest::newRow("cgroup2") << u"/sys/fs/cgroup"_s << QByteArray("cgroup2") << true;
    QTest::newRow("cgroup") << u"/sys/fs/cgroup/cpu"_s << QByteArray("cgroup") << true;
    // Memory-backed like devtmpfs, but its files are made by programs, so a walk is to enter it.
    QTest::newRow("tmpfs holds real files") << u"/dev/shm"_s << QByteArray("tmpfs") << false;
    QTest::newRow("the root") << u"/"_s << QByteArray() << false;
    QTest::newRow("a temporary folder") << QDir::tempPath() << QByteArray() << false;
    QTest::newRow("missing") << u"/no/such/folder"_s << QByteArray() << false;
}

void TestFileIterator::kernelFolders()
{
    QFETCH(QString, folder);
    QFETCH(QByteArray, mountedAs);
    QFETCH(bool, kernel);
    if (!mountedAs.isEmpty() && mountedType(QFile::encodeName(folder)) != mountedAs)
        QSKIP("not mounted so here");
    // The missing folder is the exception, as its row is about just that case: no file system can
    // be found for it, and the answer has to be false.
    if (folder != u"/no/such/folder"_s && !QFileInfo(folder).isDir())
        QSKIP("no such folder here");
    QCOMPARE(KernelFileSystems::current().holds(folder), kernel);
}

void TestFileIterator::walkDoesNotEnterKernelFolders_data()
{
    QTest::addColumn<QString>("root");
    QTest::addColumn<QByteArray>("mountedAs");

    QTest::newRow("proc") << u"/proc"_s << QByteArray("proc");
    QTest::newRow("sysfs") << u"/sys/kernel"_s << QByteArray();
    QTest::newRow("devtmpfs") << u"/dev"_s << QByteArray("devtmpfs");
}

void TestFileIterator::walkDoesNotEnterKernelFolders()
{
    QFETCH(QString, root);
    QFETCH(QByteArray, mountedAs);
    if (!mountedAs.isEmpty() && mountedType(QFile::encodeName(root)) != mountedAs)
        QSKIP("not mounted so here");
    // The folder does hold entries that are not folders, so a walk that entered it
    // would report some.
    QDir folder(root);
    // Without this check a walk that reports nothing because the folder is empty would pass for
    // one that kept out.
    QVERIFY(!folder.entryList(QDir::Files | QDir::System | QDir::Hidden).isEmpty());

    TFileIterator iterator;
    iterator.setRootFolder(root);
    EventLog log;
    recordAll(iterator, log);
    iterator.Execute();
    // The rule applies to the root of a walk as well as to the folders below it: asking for such a
    // folder directly gives a walk without files.
    QCOMPARE(log.events(), (QStringList {u"activate"_s, u"terminate"_s}));
}

// Creates a QCoreApplication, so the tests have an event loop but need no display. The moc output
// is included after it because the Q_OBJECT class is defined in a source file.
QTEST_GUILESS_MAIN(TestFileIterator)
#include "tst_fileiterator.moc"
