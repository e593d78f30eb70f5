#include "app/DownloadedFiles.h"

#include <QDir>
#include <QFileInfo>

DownloadedFiles::DownloadedFiles(QObject *parent)
    : QObject(parent)
{
    m_settle.setSingleShot(true);
    m_settle.setInterval(kSettleMs);
    connect(&m_settle, &QTimer::timeout, this, &DownloadedFiles::relist);
    connect(&m_watcher, &QFileSystemWatcher::directoryChanged, this, [this] { m_settle.start(); });
}

void DownloadedFiles::setFolder(const QString &folder)
{
    const QString path
        = folder.trimmed().isEmpty() ? QString() : QDir::fromNativeSeparators(folder);
    if (path != m_folder) {
        if (!m_watcher.directories().isEmpty())
            m_watcher.removePaths(m_watcher.directories());
        m_folder = path;
        if (!m_folder.isEmpty() && QDir::isAbsolutePath(m_folder) && QFileInfo(m_folder).isDir())
            m_watcher.addPath(m_folder);
    }
    relist();
}

void DownloadedFiles::relist()
{
    m_settle.stop();
    QHash<QString, qint64> sizes;
    if (!m_folder.isEmpty() && QDir::isAbsolutePath(m_folder)) {
        const QDir dir(m_folder);
        // Hidden files are left out: a partial download is kept as ".<name>.part".
        const QFileInfoList entries = dir.entryInfoList(QDir::Files | QDir::NoDotAndDotDot);
        sizes.reserve(entries.size());
        for (const QFileInfo &entry : entries)
            sizes.insert(entry.fileName(), entry.size());
        // A folder made after it was chosen is watched from its first listing on.
        if (m_watcher.directories().isEmpty() && dir.exists())
            m_watcher.addPath(m_folder);
    }
    if (sizes == m_sizes)
        return;
    m_sizes = std::move(sizes);
    emit changed();
}
