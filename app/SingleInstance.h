#pragma once

#include <QObject>
#include <QString>

#include <functional>
#include <memory>

class QDeadlineTimer;
class QLocalServer;
class QLockFile;

// One running program per home folder. The first start takes the lock file "Qb.lock"
// in the home folder and listens on a local socket named after the folder; a later
// start on the same folder finds the lock held, asks the running program to bring its
// window to the front and ends. A lock left behind by a program that died is taken
// over. The lock and the socket go when the object does. GUI thread only.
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

    // The program name that the lock file of the command-line tool gives (QLockFile
    // writes the name of the process's program file); the tool holds the lock only while
    // it updates the catalog.
    static QString toolName() { return QStringLiteral("qbcatalog"); }

    // The name of the local socket of a home folder (the same for every spelling of it).
    static QString serverName(const QString &home);

private:
    bool askToRaise(const QDeadlineTimer &deadline);
    void serve();

    QString m_home;
    std::unique_ptr<QLockFile> m_lock;
    QLocalServer *m_server = nullptr;
    QString m_raisedWindow;
    qint64 m_ownerPid = 0;
};
