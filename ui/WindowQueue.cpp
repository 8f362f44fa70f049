#include "WindowQueue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

namespace {

// One queued call. The worker that posts it never touches it again; the window thread runs
// it and Qt deletes it there.
class TQueuedCall : public QEvent {
public:
    static QEvent::Type Kind() {
        static const QEvent::Type K = QEvent::Type(QEvent::registerEventType());
        return K;
    }
    explicit TQueuedCall(std::function<void()> ACall) : QEvent(Kind()), Call(std::move(ACall)) {}
    std::function<void()> Call;
};

// The receiver of the queued calls of one window object, its child (so it lives on the
// window thread and goes with it).
class TQueueReceiver : public QObject {
public:
    using QObject::QObject;
    bool event(QEvent* E) override {
        if (E->type() != TQueuedCall::Kind()) return QObject::event(E);
        static_cast<TQueuedCall*>(E)->Call();
        return true;
    }
};

} // namespace

TQueueProc QueueTo(QObject* Context) {
    const QString Name = QStringLiteral("TQueueReceiver");
    auto* Receiver = dynamic_cast<TQueueReceiver*>(
        Context->findChild<QObject*>(Name, Qt::FindDirectChildrenOnly));
    if (!Receiver) {
        Receiver = new TQueueReceiver(Context);
        Receiver->setObjectName(Name);
    }
    return [Receiver](std::function<void()> Call) {
        QCoreApplication::postEvent(Receiver, new TQueuedCall(std::move(Call)));
    };
}
