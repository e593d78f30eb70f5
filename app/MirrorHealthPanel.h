#pragma once

#include <QString>
#include <QStringList>
#include <QWidget>

class QTableView;

namespace qb::net {
class MirrorHealthModel;
class MirrorProbe;
} // namespace qb::net

// The results of the mirror test under the mirror grid of the "Options" page: one row
// per site with its answer time, its catalog's age against the primary site's and
// the result, ordered by a click on a column title. Hidden until the first test, so
// the page looks as before until then.
//
// The test runs on the event loop (MirrorProbe); the panel reports its progress and
// its end as status texts. GUI thread only.
class MirrorHealthPanel : public QWidget
{
    Q_OBJECT

public:
    explicit MirrorHealthPanel(QWidget *parent = nullptr);
    ~MirrorHealthPanel() override;

    // Shows the panel and starts a test of the primary site and the mirrors.
    void start(const QString &primaryBaseUrl, const QStringList &mirrorBaseUrls);
    // Stops a running test; the sites not answered yet show "stopped".
    void stop();
    bool isRunning() const;

    qb::net::MirrorProbe *probe() const { return m_probe; }
    qb::net::MirrorHealthModel *model() const { return m_model; }
    QTableView *view() const { return m_view; }

signals:
    // The test began, made progress or ended: a text for the status bar.
    void statusText(const QString &text);
    // A test began (true) or ended (false).
    void runningChanged(bool running);
    // A mirror's row was activated (double-click, Enter): its URL as the catalog gives it.
    void mirrorChosen(const QString &url);

private:
    void reportProgress();
    void reportEnd(bool stopped);

    qb::net::MirrorProbe *m_probe;
    qb::net::MirrorHealthModel *m_model;
    QTableView *m_view;
};
