#include "EventPump.h"

#include <QCoreApplication>

#include <memory>

bool TEventThrottle::Due() {
    if (FClock.isValid() && FClock.elapsed() < EventPumpInterval) return false;
    FClock.start();
    return true;
}

bool TEventThrottle::Pump() {
    if (!Due()) return false;
    QCoreApplication::processEvents();
    return true;
}

TThrottledHook::TThrottledHook(std::function<void()>& Hook) : FHook(Hook), FSaved(Hook) {
    FHook = [T = std::make_shared<TEventThrottle>()] { T->Pump(); };
}

TThrottledHook::~TThrottledHook() {
    FHook = FSaved;
}
