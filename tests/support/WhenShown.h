#pragma once

#include <QEvent>
#include <QMetaObject>
#include <QObject>
#include <QWidget>

#include <functional>
#include <utility>

namespace qbtest {

// Runs `action` once `widget` has been shown, from the event loop that shows it: a
// modal window is answered when it is up, not after a guessed delay.
class WhenShown : public QObject
{
public:
    WhenShown(QWidget &widget, std::function<void()> action)
        : m_widget(widget)
        , m_action(std::move(action))
    {
        widget.installEventFilter(this);
    }
    bool ran() const { return m_ran; }

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (watched == &m_widget && event->type() == QEvent::Show && !m_posted) {
            m_posted = true;
            QMetaObject::invokeMethod(
                this,
                [this] {
                    m_ran = true;
                    m_action();
                },
                Qt::QueuedConnection);
        }
        return false;
    }

private:
    QWidget &m_widget;
    std::function<void()> m_action;
    bool m_posted = false;
    bool m_ran = false;
};

} // namespace qbtest
