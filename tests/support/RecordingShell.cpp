#include "tests/support/RecordingShell.h"

namespace qb {

bool RecordingShell::openUrl(const QUrl &url)
{
    Request r;
    r.kind = Request::OpenUrl;
    r.url = url;
    m_requests.append(r);
    return !m_failing;
}

bool RecordingShell::startDetached(
    const QString &program, const QStringList &arguments, const QString &workingFolder)
{
    Request r;
    r.kind = Request::StartDetached;
    r.program = program;
    r.arguments = arguments;
    r.workingFolder = workingFolder;
    m_requests.append(r);
    return !m_failing;
}

} // namespace qb
