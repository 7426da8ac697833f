#pragma once

// Runs a worker's calls on the thread of the window's event loop.

#include "savegameutils/dispatcher.h"

#include <QMetaObject>
#include <QObject>

class TQtDispatcher final : public Dispatcher {
public:
    ~TQtDispatcher() override { Close(); }

protected:
    void Post(std::function<void()> task) override {
        QMetaObject::invokeMethod(&m_context, std::move(task), Qt::QueuedConnection);
    }

private:
    QObject m_context; // lives on the thread that made the dispatcher
};
