#pragma once

#include "platform/shell/Shell.h"

#include <QList>

namespace qb {

// A shell backend that launches nothing: it notes every request, so that tests can see
// what a link handler asked of the desktop. Each call succeeds unless told to fail.
class RecordingShell final : public ShellBackend
{
public:
    struct Request
    {
        enum Kind { OpenUrl, StartDetached };
        Kind kind = OpenUrl;
        QUrl url; // OpenUrl
        QString program; // StartDetached
        QStringList arguments;
        QString workingFolder;
    };

    bool openUrl(const QUrl &url) override;
    bool startDetached(const QString &program, const QStringList &arguments,
        const QString &workingFolder) override;

    // Makes every later request report failure (as a desktop without a browser would).
    void setFailing(bool failing) { m_failing = failing; }

    const QList<Request> &requests() const { return m_requests; }
    void clear() { m_requests.clear(); }

private:
    QList<Request> m_requests;
    bool m_failing = false;
};

} // namespace qb
