/*
 * Runs a test of the primary site and its mirrors and shows the outcome in a sortable table.
 * start() reveals the panel and hands the addresses to the probe, whose answers the model presents
 * to the view. The probe's signals lead to reportProgress() and reportEnd(), which turn its counts
 * into status texts. Activating a row goes the other way, from the view through the model to an
 * answer, and sends out that mirror's URL.
 */
#include "app/MirrorHealthPanel.h"

#include "net/MirrorHealthModel.h"
#include "net/MirrorProbe.h"

#include <QHeaderView>
#include <QSplitter>
#include <QTableView>
#include <QVBoxLayout>

#include <utility>

using namespace Qt::StringLiterals;
using qb::net::MirrorAnswer;

MirrorHealthPanel::MirrorHealthPanel(QWidget *parent)
    : QWidget(parent)
    , m_probe(new qb::net::MirrorProbe(this))
    , m_model(new qb::net::MirrorHealthModel(this))
    , m_view(new QTableView(this))
{
    setObjectName(u"MirrorHealthPanel"_s);
    m_model->setProbe(m_probe);

    m_view->setObjectName(u"m_mirrorHealthView"_s);
    m_view->setAccessibleName(u"Mirror test results"_s);
    m_view->setModel(m_model);
    m_view->setSelectionBehavior(QAbstractItemView::SelectRows);
    m_view->setSelectionMode(QAbstractItemView::SingleSelection);
    m_view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    m_view->setWordWrap(false);
    m_view->setTextElideMode(Qt::ElideMiddle); // a URL differs from the others at its end
    m_view->verticalHeader()->hide();
    m_view->verticalHeader()->setSectionResizeMode(QHeaderView::ResizeToContents);
    m_view->horizontalHeader()->setStretchLastSection(true);
    m_view->horizontalHeader()->setSortIndicatorShown(true);
    // Enabling sorting sorts at once by the indicator's column, so the indicator is cleared first:
    // with -1 the rows start in the model's own order.
    m_view->horizontalHeader()->setSortIndicator(-1, Qt::AscendingOrder);
    m_view->setSortingEnabled(true);
    // The columns fit the page's width at the window's first size; the result takes
    // what is left, and every cell shows its whole text as a tool tip.
    m_view->setColumnWidth(qb::net::MirrorHealthModel::SiteColumn, 165);
    m_view->setColumnWidth(qb::net::MirrorHealthModel::AnswerColumn, 85);
    m_view->setColumnWidth(qb::net::MirrorHealthModel::AgeColumn, 90);
    m_view->setToolTip(u"Click a column title to order the sites by it; double-click a mirror "
                       "to choose it in the list above"_s);

    auto *layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(m_view);

    connect(
        m_probe, &qb::net::MirrorProbe::answerChanged, this, &MirrorHealthPanel::reportProgress);
    connect(m_probe, &qb::net::MirrorProbe::finished, this, &MirrorHealthPanel::reportEnd);
    connect(m_view, &QAbstractItemView::activated, this, [this](const QModelIndex &index) {
        // Sorting moves rows, so a row number is no index into the probe's answers; the model
        // translates it.
        const int answer = m_model->answerOfRow(index.row());
        if (answer < 0 || answer >= m_probe->answers().size())
            return;
        const MirrorAnswer &a = m_probe->answers().at(answer);
        if (!a.primary)
            emit mirrorChosen(a.url);
    });
    // An explicit hide keeps the panel closed when its parent is shown, and start() recognises the
    // first test by it.
    hide();
}

// The probe is a child object, deleted by the base class only after this class's part is gone, so
// its signals are cut off here first.
MirrorHealthPanel::~MirrorHealthPanel()
{
    // The probe goes with the panel; its requests end without reports.
    m_probe->disconnect(this);
}

bool MirrorHealthPanel::isRunning() const
{
    return m_probe->isRunning();
}

void MirrorHealthPanel::start(const QString &primaryBaseUrl, const QStringList &mirrorBaseUrls)
{
    // Later tests find the panel shown and leave the splitter where the user put it.
    if (isHidden()) {
        show();
        // The first results take the larger part of the space the grid had alone.
        if (auto *splitter = qobject_cast<QSplitter *>(parentWidget())) {
            int total = 0;
            for (int size : splitter->sizes())
                total += size;
            const int index = splitter->indexOf(this);
            if (total > 0 && splitter->count() == 2 && index >= 0) {
                // The remainder goes to the panel, so no pixel is lost: a total of 301 gives 100
                // to the grid and 201 to the panel.
                QList<int> sizes {total / 3, total - total / 3};
                if (index == 0)
                    std::swap(sizes[0], sizes[1]);
                splitter->setSizes(sizes);
            }
        }
    }
    m_probe->start(primaryBaseUrl, mirrorBaseUrls);
    emit runningChanged(true);
    reportProgress();
}

void MirrorHealthPanel::stop()
{
    m_probe->stop();
}

void MirrorHealthPanel::reportProgress()
{
    // A change reported outside a running test must not replace the closing text.
    if (!m_probe->isRunning())
        return;
    emit statusText(
        u"Testing mirrors: %1 of %2 sites done (Escape stops)"_s.arg(m_probe->doneCount())
            .arg(m_probe->answers().size()));
}

void MirrorHealthPanel::reportEnd(bool stopped)
{
    const QList<MirrorAnswer> &answers = m_probe->answers();
    if (stopped) {
        emit statusText(u"Mirror test stopped: %1 of %2 sites done"_s.arg(m_probe->doneCount())
                            .arg(answers.size()));
    } else {
        // Every state other than Answered counts as failed: 5 sites with 3 answered give 2 failed.
        int answered = 0;
        for (const MirrorAnswer &a : answers)
            answered += a.state == MirrorAnswer::State::Answered ? 1 : 0;
        emit statusText(u"Mirrors tested: %1 of %2 sites answered, %3 failed"_s.arg(answered)
                            .arg(answers.size())
                            .arg(answers.size() - answered));
    }
    emit runningChanged(false);
}
