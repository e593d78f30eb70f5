#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>
#include <vector>

class QDeadlineTimer;
class QSocketNotifier;

namespace qb {
class LockFile;
}

// One running program per home folder. The first start takes the lock file "Qb.lock"
// in the home folder and listens on a Unix domain socket named after the folder; a
// later start on the same folder finds the lock held, asks the running program to bring
// its window to the front and ends. A lock left behind by a program that died is taken
// over, and its socket with it. The lock and the socket go when the object does. GUI
// thread only.
//
// The socket lies in a folder of the user's own (socketFolder(): mode 0700, owned by
// the user) and is itself readable and writable by the user alone, so that no other
// user can ask for the window or pose as the running program. Its name is a hash of the
// home folder's path: nothing from the catalog or a peer takes part in it.
class SingleInstance : public QObject
{
    Q_OBJECT

public:
    enum class Claim {
        First, // this program holds the home folder; raise requests come to onRaise
        Raised, // another program holds it and brought its window to the front
        NoAnswer, // another program holds it but did not answer
        Updating, // qbcatalog holds it while it replaces the catalog
        Unguarded, // the lock file cannot be written (a read-only home): no guard
    };

    explicit SingleInstance(const QString &home, QObject *parent = nullptr);
    ~SingleInstance() override;

    // Takes the home folder, or asks the program that holds it to raise its window.
    Claim claim();

    // Brings the window to the front and returns its title; called for each raise
    // request while this program holds the home folder.
    std::function<QString()> onRaise;

    // After Raised: the title of the window the running program brought to the front.
    QString raisedWindow() const { return m_raisedWindow; }
    // After NoAnswer and Updating: the process id that holds the lock (0 if unknown).
    qint64 ownerPid() const { return m_ownerPid; }

    // The program name that the lock file of the command-line tool gives (a lock file
    // names the holder's program file); the tool holds the lock only while it updates
    // the catalog.
    static QString toolName() { return QStringLiteral("qbcatalog"); }

    // The name of the socket of a home folder (the same for every spelling of it).
    static QString serverName(const QString &home);
    // The folder of the user's sockets, in the temporary folder.
    static QString socketFolder();
    // The full path of the socket of a home folder.
    static QString socketPath(const QString &home);
    // Removes the socket that a program on this home folder left when it was killed.
    // Only for a home whose program is known to be gone (its lock is free or ours).
    static void removeStaleSocket(const QString &home);

private:
    struct Client;

    bool askToRaise(const QDeadlineTimer &deadline);
    void serve();
    void acceptClients();
    void readClient(Client *client);
    void writeClient(Client *client);
    void dropClient(Client *client);

    QString m_home;
    std::unique_ptr<qb::LockFile> m_lock;
    int m_listenFd = -1;
    QString m_socketPath; // set while this object listens on it
    QSocketNotifier *m_listenNotifier = nullptr;
    std::vector<std::unique_ptr<Client>> m_clients;
    QString m_raisedWindow;
    qint64 m_ownerPid = 0;
};
