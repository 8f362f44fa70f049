#include "WindowQueue.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <atomic>

namespace {

// Qt's event queue hands a posted event over under its own lock, which ThreadSanitizer cannot
// see (Qt's libraries are not built for it). Each post is also published through this counter
// (release), and the window thread reads it (acquire) before it looks at an event, so the
// hand-off is visible to the sanitizer as well. It costs one atomic operation per call.
std::atomic<unsigned> g_Posted{0};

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
        (void)g_Posted.load(std::memory_order_acquire);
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
        auto* E = new TQueuedCall(std::move(Call));
        g_Posted.fetch_add(1, std::memory_order_release);
        QCoreApplication::postEvent(Receiver, E);
    };
}
