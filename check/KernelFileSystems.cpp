#include "check/KernelFileSystems.h"

#include "check/PosixHandles.h"

#include <QFile>

#include <algorithm>
#include <fcntl.h>
#include <linux/magic.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <unistd.h>

namespace qb {

namespace {

// Types that linux/magic.h does not name.
constexpr unsigned long ConfigfsMagic = 0x62656570;
constexpr unsigned long FusectlMagic = 0x65735543;
constexpr unsigned long MqueueMagic = 0x19800202;
constexpr unsigned long RpcPipefsMagic = 0x67596969;

bool isKernelType(unsigned long type)
{
    switch (type) {
    case PROC_SUPER_MAGIC:
    case SYSFS_MAGIC:
    case DEVPTS_SUPER_MAGIC:
    case CGROUP_SUPER_MAGIC:
    case CGROUP2_SUPER_MAGIC:
    case DEBUGFS_MAGIC:
    case TRACEFS_MAGIC:
    case SECURITYFS_MAGIC:
    case SELINUX_MAGIC:
    case SMACK_MAGIC:
    case PSTOREFS_MAGIC:
    case BPF_FS_MAGIC:
    case EFIVARFS_MAGIC:
    case BINFMTFS_MAGIC:
    case NSFS_MAGIC:
    case ConfigfsMagic:
    case FusectlMagic:
    case MqueueMagic:
    case RpcPipefsMagic:
        return true;
    default:
        return false;
    }
}

// The next space-separated field of line from pos on; empty at the end.
QByteArrayView nextField(QByteArrayView line, qsizetype &pos)
{
    while (pos < line.size() && line[pos] == ' ')
        ++pos;
    const qsizetype start = pos;
    while (pos < line.size() && line[pos] != ' ')
        ++pos;
    return line.sliced(start, pos - start);
}

// A decimal number of at most 32 bits.
bool parseNumber(QByteArrayView text, uint &number)
{
    if (text.isEmpty() || text.size() > 10)
        return false;
    quint64 value = 0;
    for (const char c : text) {
        if (c < '0' || c > '9')
            return false;
        value = value * 10 + quint64(c - '0');
    }
    if (value > 0xffffffffu)
        return false;
    number = uint(value);
    return true;
}

// "major:minor" as st_dev holds it.
bool parseDevice(QByteArrayView text, quint64 &device)
{
    const qsizetype colon = text.indexOf(':');
    uint major = 0;
    uint minor = 0;
    if (colon < 0 || !parseNumber(text.first(colon), major)
        || !parseNumber(text.sliced(colon + 1), minor))
        return false;
    device = makedev(major, minor);
    return true;
}

} // namespace

std::vector<quint64> KernelFileSystems::devtmpfsDevices(QByteArrayView mountinfo)
{
    // Each line: mount id, parent id, major:minor, root, mount point, options, optional
    // fields, "-", file system type, source, super options.
    std::vector<quint64> devices;
    qsizetype lineStart = 0;
    while (lineStart < mountinfo.size()) {
        qsizetype lineEnd = mountinfo.indexOf('\n', lineStart);
        if (lineEnd < 0)
            lineEnd = mountinfo.size();
        const QByteArrayView line = mountinfo.sliced(lineStart, lineEnd - lineStart);
        lineStart = lineEnd + 1;

        qsizetype pos = 0;
        nextField(line, pos); // mount id
        nextField(line, pos); // parent id
        const QByteArrayView deviceField = nextField(line, pos);
        QByteArrayView field;
        do {
            field = nextField(line, pos);
        } while (!field.isEmpty() && field != "-");
        if (field.isEmpty())
            continue;
        const QByteArrayView type = nextField(line, pos);
        quint64 device = 0;
        if (type == "devtmpfs" && parseDevice(deviceField, device)
            && std::find(devices.begin(), devices.end(), device) == devices.end())
            devices.push_back(device);
    }
    return devices;
}

KernelFileSystems KernelFileSystems::current()
{
    KernelFileSystems known;
    QFile table(QStringLiteral("/proc/self/mountinfo"));
    if (table.open(QIODevice::ReadOnly))
        known.m_devtmpfsDevices = devtmpfsDevices(table.readAll());
    return known;
}

bool KernelFileSystems::holds(int folderFd) const
{
    struct statfs fs = {};
    if (::fstatfs(folderFd, &fs) != 0)
        return false;
    const auto type = static_cast<unsigned long>(fs.f_type);
    if (isKernelType(type))
        return true;
    if ((type == TMPFS_MAGIC || type == RAMFS_MAGIC) && !m_devtmpfsDevices.empty()) {
        struct stat st = {};
        if (::fstat(folderFd, &st) != 0)
            return false;
        return std::find(m_devtmpfsDevices.begin(), m_devtmpfsDevices.end(),
                   static_cast<quint64>(st.st_dev))
            != m_devtmpfsDevices.end();
    }
    return false;
}

bool KernelFileSystems::holds(const QString &folder) const
{
    if (folder.contains(QChar(u'\0')))
        return false;
    const UniqueFd fd(::open(
        QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC | O_NONBLOCK));
    return fd.valid() && holds(fd.get());
}

} // namespace qb
