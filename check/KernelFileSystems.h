#pragma once

#include <QByteArrayView>
#include <QString>

#include <vector>

namespace qb {

// Tells folders of the kernel's virtual file systems (proc, sysfs, devtmpfs, devpts,
// cgroup, debugfs, tracefs, securityfs, pstore, bpf, configfs ...) from folders that
// hold real files, so that a walk from "/" stays on real files. Most are known by the
// file system type that statfs reports; devtmpfs reports the type of tmpfs, so its
// mounts are taken from the mount table and known by their device numbers.
class KernelFileSystems
{
public:
    // Reads the current mount table (/proc/self/mountinfo); without one, only the
    // statfs types are known.
    static KernelFileSystems current();

    // True when the open folder fd (or the folder at path) lies on a kernel file system.
    // A folder that cannot be examined is not one.
    bool holds(int folderFd) const;
    bool holds(const QString &folder) const;

    // The device numbers (as st_dev) of the devtmpfs mounts in a mount table written
    // like /proc/self/mountinfo. Malformed lines are passed over.
    static std::vector<quint64> devtmpfsDevices(QByteArrayView mountinfo);

private:
    std::vector<quint64> m_devtmpfsDevices;
};

} // namespace qb
