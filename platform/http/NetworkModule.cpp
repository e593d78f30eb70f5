#include "platform/http/NetworkModule.h"

#include "platform/base/SystemError.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <dlfcn.h>
#include <mutex>

using namespace Qt::StringLiterals;

namespace qb::http {

namespace {

struct LoaderState
{
    std::mutex mutex;
    const NetworkModuleEntry *entry = nullptr; // set once the module is loaded for good
    QString testFile;
};

LoaderState &state()
{
    static LoaderState s;
    return s;
}

QString reinstallText()
{
    return u"reinstall the package %1 and try again"_s.arg(
        QString::fromLatin1(NetworkModulePackage));
}

// Loads one file and takes its entry; on failure says why, naming the file.
Result<const NetworkModuleEntry *> loadFrom(const QString &path)
{
    const QString shown = QDir::toNativeSeparators(path);
    // Now rather than lazily, so that a module that lacks a library fails here with a
    // reason; local, so that its names do not take the place of the program's.
    void *handle = ::dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
    if (!handle)
        return makeError(Error::NotFound,
            u"the network module %1 could not be loaded (%2); %3"_s.arg(
                shown, dynamicLoaderErrorText(), reinstallText()));
    ::dlerror();
    void *symbol = ::dlsym(handle, QB_NETWORK_MODULE_ENTRY);
    if (!symbol) {
        const QString why = dynamicLoaderErrorText();
        ::dlclose(handle);
        return makeError(Error::Unsupported,
            u"%1 is not the network module of this program (%2); %3"_s.arg(
                shown, why, reinstallText()));
    }
    const auto function = reinterpret_cast<QbNetworkModuleEntryFunction *>(symbol);
    const NetworkModuleEntry *entry = function();
    if (!entry || entry->version != NetworkInterfaceVersion || !entry->createEngine) {
        // Another build's module: its classes may not be these. It is left loaded, as
        // its static objects may have registered themselves with Qt.
        return makeError(Error::Unsupported,
            u"the network module %1 belongs to another version of the program (interface "
            u"%2, not %3); %4"_s.arg(shown)
                .arg(entry ? entry->version : 0)
                .arg(NetworkInterfaceVersion)
                .arg(reinstallText()));
    }
    return entry;
}

} // namespace

QStringList networkModuleCandidates()
{
    const QString programFolder = QCoreApplication::applicationDirPath();
    const QString file = QString::fromLatin1(NetworkModuleFileName);
    QStringList out;
    out << QDir::cleanPath(
        programFolder + u'/' + QStringLiteral(QB_NETWORK_MODULE_FROM_PROGRAM) + u'/' + file);
    out << QDir::cleanPath(programFolder + u'/' + file);
    out.removeDuplicates();
    return out;
}

Result<const NetworkModuleEntry *> loadNetworkModule()
{
    LoaderState &s = state();
    const std::lock_guard lock(s.mutex);
    if (s.entry)
        return s.entry;
    QStringList candidates;
    if (!s.testFile.isEmpty()) {
        candidates << s.testFile;
    } else {
        if (QCoreApplication::applicationDirPath().isEmpty())
            return makeError(Error::InvalidRequest,
                u"the network module cannot be found: the program's folder is not known"_s);
        for (const QString &candidate : networkModuleCandidates()) {
            if (QFileInfo::exists(candidate))
                candidates << candidate;
        }
        if (candidates.isEmpty())
            return makeError(Error::NotFound,
                u"the network module %1 is missing (looked for %2); %3"_s.arg(
                    QString::fromLatin1(NetworkModuleFileName),
                    QDir::toNativeSeparators(networkModuleCandidates().join(u", "_s)),
                    reinstallText()));
    }
    // The first place that has the file decides: a broken module there is reported,
    // not passed over for another one.
    Result<const NetworkModuleEntry *> entry = loadFrom(candidates.first());
    if (entry)
        s.entry = *entry; // never unloaded: its code runs until the process ends
    return entry;
}

bool setNetworkModuleFileForTesting(const QString &path)
{
    LoaderState &s = state();
    const std::lock_guard lock(s.mutex);
    if (s.entry)
        return false;
    s.testFile = path;
    return true;
}

// ---------------------------------------------------------------- NetReply

NetReply::NetReply(QObject *parent)
    : QObject(parent)
{ }

NetReply::~NetReply() = default;

// ---------------------------------------------------------------- NetAccess

NetAccess::NetAccess(QObject *parent)
    : QObject(parent)
{ }

NetAccess::~NetAccess()
{
    // The replies go before the engine whose requests they are.
    const QList<NetReply *> replies = findChildren<NetReply *>(Qt::FindDirectChildrenOnly);
    qDeleteAll(replies);
    m_engine.reset();
}

Result<NetReply *> NetAccess::get(const NetworkRequest &request)
{
    return start(request, false);
}

Result<NetReply *> NetAccess::head(const NetworkRequest &request)
{
    return start(request, true);
}

void NetAccess::clearConnectionCache()
{
    if (m_engine)
        m_engine->clearConnectionCache();
}

Result<NetReply *> NetAccess::start(const NetworkRequest &request, bool head)
{
    if (!m_engine) {
        const Result<const NetworkModuleEntry *> entry = loadNetworkModule();
        if (!entry)
            return entry.error();
        m_engine.reset((*entry)->createEngine());
        if (!m_engine)
            return makeError(Error::Unsupported,
                u"the network module could not start its engine; %1"_s.arg(reinstallText()));
    }
    auto *reply = new NetReply(this);
    NetworkReplyEvents *events = reply;
    reply->m_reply.reset(head ? m_engine->head(request, events) : m_engine->get(request, events));
    return reply;
}

} // namespace qb::http
