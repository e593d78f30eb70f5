// The programs that unzip do not link libzip: they load it when an archive is
// unpacked (platform/zip/LibZip.h), so that their start does not pay for it and for
// libcrypto with it. Nor do the programs that go online link Qt Network: they load the
// network module (platform/http/NetworkModule.h) at their first network use, so that
// their start does not pay for it and for the Kerberos, proxy and TLS libraries it
// brings. Checked on the built programs, from the libraries their ELF dynamic section
// names (DT_NEEDED), as the dynamic loader reads them.
#include <QFile>
#include <QtTest>

#include <cstring>
#include <elf.h>
#include <optional>
#include <vector>
#include <zip.h>

using namespace Qt::StringLiterals;

namespace {

template<typename T>
bool readAt(const QByteArray &bytes, quint64 offset, T &out)
{
    if (offset > quint64(bytes.size()) || sizeof(T) > quint64(bytes.size()) - offset)
        return false;
    std::memcpy(&out, bytes.constData() + offset, sizeof(T));
    return true;
}

// The DT_NEEDED entries of a 64-bit ELF file, in order; an error when the file is not
// one or its dynamic section cannot be read.
QStringList neededLibraries(const QString &path, QString *error)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        *error = u"%1: %2"_s.arg(path, file.errorString());
        return {};
    }
    // Mapped, not read: a program with its debug information is tens of megabytes.
    const uchar *mapped = file.size() > 0 ? file.map(0, file.size()) : nullptr;
    if (!mapped) {
        *error = u"%1: %2"_s.arg(path, file.errorString());
        return {};
    }
    const QByteArray bytes
        = QByteArray::fromRawData(reinterpret_cast<const char *>(mapped), qsizetype(file.size()));
    Elf64_Ehdr header;
    if (!readAt(bytes, 0, header) || std::memcmp(header.e_ident, ELFMAG, SELFMAG) != 0
        || header.e_ident[EI_CLASS] != ELFCLASS64 || header.e_phentsize != sizeof(Elf64_Phdr)) {
        *error = u"%1 is no 64-bit ELF file"_s.arg(path);
        return {};
    }
    std::vector<Elf64_Phdr> loads;
    std::optional<Elf64_Phdr> dynamic;
    for (quint64 i = 0; i < header.e_phnum; ++i) {
        Elf64_Phdr segment;
        if (!readAt(bytes, header.e_phoff + i * sizeof(Elf64_Phdr), segment)) {
            *error = u"%1: the program headers are cut short"_s.arg(path);
            return {};
        }
        if (segment.p_type == PT_LOAD)
            loads.push_back(segment);
        else if (segment.p_type == PT_DYNAMIC)
            dynamic = segment;
    }
    if (!dynamic) {
        *error = u"%1 has no dynamic section (linked statically?)"_s.arg(path);
        return {};
    }
    std::vector<quint64> needed;
    std::optional<quint64> stringTable;
    for (quint64 at = dynamic->p_offset; at < dynamic->p_offset + dynamic->p_filesz;
         at += sizeof(Elf64_Dyn)) {
        Elf64_Dyn item;
        if (!readAt(bytes, at, item) || item.d_tag == DT_NULL)
            break;
        if (item.d_tag == DT_NEEDED)
            needed.push_back(item.d_un.d_val);
        else if (item.d_tag == DT_STRTAB)
            stringTable = item.d_un.d_ptr;
    }
    // DT_STRTAB is an address: the segment that maps it gives its place in the file.
    std::optional<quint64> strings;
    for (const Elf64_Phdr &load : loads) {
        if (stringTable && *stringTable >= load.p_vaddr
            && *stringTable < load.p_vaddr + load.p_filesz)
            strings = *stringTable - load.p_vaddr + load.p_offset;
    }
    if (!strings) {
        *error = u"%1: the dynamic string table is not in the file"_s.arg(path);
        return {};
    }
    QStringList out;
    for (const quint64 name : needed) {
        const quint64 at = *strings + name;
        const qsizetype end = at < quint64(bytes.size()) ? bytes.indexOf('\0', qsizetype(at)) : -1;
        if (end < 0) {
            *error = u"%1: a library's name lies outside the file"_s.arg(path);
            return {};
        }
        out << QString::fromLatin1(bytes.mid(qsizetype(at), end - qsizetype(at)));
    }
    return out;
}

bool namesLibZip(const QStringList &libraries)
{
    for (const QString &library : libraries) {
        if (library.startsWith(u"libzip.so"_s))
            return true;
    }
    return false;
}

bool namesQtNetwork(const QStringList &libraries)
{
    for (const QString &library : libraries) {
        if (library.startsWith(u"libQt6Network.so"_s))
            return true;
    }
    return false;
}

// The build names the programs of one kind, as far as it builds them.
void addProgramRows(const char *variable)
{
    QTest::addColumn<QString>("program");
    const QStringList programs = qEnvironmentVariable(variable).split(u',');
    QVERIFY(!programs.isEmpty() && !programs.first().isEmpty());
    for (const QString &program : programs)
        QTest::newRow(qPrintable(program))
            << qEnvironmentVariable("QB_BINARY_DIR") + u"/bin/"_s + program;
}

} // namespace

class TestProgramLinks : public QObject
{
    Q_OBJECT

private slots:
    void programsLoadLibZipWhenTheyUnzip_data();
    void programsLoadLibZipWhenTheyUnzip();
    void checkSeesLibZipWhereItIsLinked();
    void programsLoadQtNetworkWhenTheyGoOnline_data();
    void programsLoadQtNetworkWhenTheyGoOnline();
    void networkModuleLinksQtNetwork();
};

void TestProgramLinks::programsLoadLibZipWhenTheyUnzip_data()
{
    addProgramRows("QB_UNZIPPING_PROGRAMS");
}

void TestProgramLinks::programsLoadLibZipWhenTheyUnzip()
{
    QFETCH(QString, program);
    QString error;
    const QStringList libraries = neededLibraries(program, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    // The list is the real one: the program links Qt.
    QVERIFY2(libraries.contains(u"libQt6Core.so.6"_s), qPrintable(libraries.join(u", ")));
    QVERIFY2(!namesLibZip(libraries),
        qPrintable(u"%1 links libzip again (%2); it must load it at first use (LibZip.h)"_s.arg(
            program, libraries.join(u", "))));
}

void TestProgramLinks::checkSeesLibZipWhereItIsLinked()
{
    // This test links libzip on purpose, and calls it, so the check above must find it
    // here.
    QVERIFY(zip_libzip_version() != nullptr);
    QString error;
    const QStringList libraries = neededLibraries(QCoreApplication::applicationFilePath(), &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(namesLibZip(libraries), qPrintable(libraries.join(u", ")));
    QVERIFY2(libraries.contains(u"libQt6Core.so.6"_s), qPrintable(libraries.join(u", ")));
}

void TestProgramLinks::programsLoadQtNetworkWhenTheyGoOnline_data()
{
    addProgramRows("QB_ONLINE_PROGRAMS");
}

void TestProgramLinks::programsLoadQtNetworkWhenTheyGoOnline()
{
    QFETCH(QString, program);
    QString error;
    const QStringList libraries = neededLibraries(program, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(libraries.contains(u"libQt6Core.so.6"_s), qPrintable(libraries.join(u", ")));
    QVERIFY2(!namesQtNetwork(libraries),
        qPrintable(u"%1 links Qt Network again (%2); it must reach the network through the "
                   u"network module (platform/http/NetworkModule.h)"_s.arg(
                       program, libraries.join(u", "))));
}

void TestProgramLinks::networkModuleLinksQtNetwork()
{
    // The module is where Qt Network is: the check above must find it there.
    QString error;
    const QStringList libraries = neededLibraries(
        qEnvironmentVariable("QB_BINARY_DIR") + u"/bin/libqb_netengine.so"_s, &error);
    QVERIFY2(error.isEmpty(), qPrintable(error));
    QVERIFY2(namesQtNetwork(libraries), qPrintable(libraries.join(u", ")));
}

QTEST_GUILESS_MAIN(TestProgramLinks)
#include "tst_programlinks.moc"
