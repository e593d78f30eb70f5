#pragma once

#include <QFileSystemWatcher>
#include <QHash>
#include <QObject>
#include <QString>
#include <QTimer>

// What the download folder holds: the names and sizes of its plain files, listed once
// and again when the folder changes (a watcher on the folder, with a short pause so
// that a burst of changes gives one listing) or when asked (after a download, or when
// another folder is chosen). The grid asks sizeOf() for every painted row: a lookup in
// the listing, never a file access.
//
// A folder that is empty, relative or missing holds nothing. GUI thread only.
class DownloadedFiles : public QObject
{
    Q_OBJECT

public:
    explicit DownloadedFiles(QObject *parent = nullptr);

    // Lists this folder (native or Qt separators), and watches it.
    void setFolder(const QString &folder);
    QString folder() const { return m_folder; }
    // Lists the folder again at once.
    void relist();

    // The size of the file of this name in the folder, or -1 when there is none.
    qint64 sizeOf(const QString &name) const { return m_sizes.value(name, -1); }
    bool isEmpty() const { return m_sizes.isEmpty(); }

    // The pause between a change of the folder and its listing.
    static constexpr int kSettleMs = 250;

signals:
    // The listing changed.
    void changed();

private:
    QString m_folder;
    QHash<QString, qint64> m_sizes;
    QFileSystemWatcher m_watcher;
    QTimer m_settle;
};
