#include "WindowQueue.h"

#include <QMetaObject>
#include <QObject>

TQueueProc QueueTo(QObject* Context) {
    return [Context](std::function<void()> Call) {
        QMetaObject::invokeMethod(Context, std::move(Call), Qt::QueuedConnection);
    };
}
