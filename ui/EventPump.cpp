/*
 * Time comes from NowMs, which uses g_EventPumpClock when one is set and the steady clock
 * otherwise. TEventThrottle compares that time with FSince to decide whether processEvents runs.
 * TThrottledHook puts a throttled Pump into a hook for its lifetime.
 */
#include "EventPump.h"

#include <QCoreApplication>

#include <chrono>
#include <memory>

std::function<int64_t()> g_EventPumpClock;

namespace {
int64_t NowMs() {
    if (g_EventPumpClock) return g_EventPumpClock();
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}
} // namespace

void TEventThrottle::Start() {
    FStarted = true;
    FSince = NowMs();
}

bool TEventThrottle::Due() {
    const int64_t Now = NowMs();
    if (FStarted && Now - FSince < EventPumpInterval) return false;
    FStarted = true;
    FSince = Now;
    return true;
}

bool TEventThrottle::Pump() {
    if (!Due()) return false;
    QCoreApplication::processEvents();
    return true;
}

TThrottledHook::TThrottledHook(std::function<void()>& Hook) : FHook(Hook), FSaved(Hook) {
    // The throttle sits behind a shared_ptr so every copy of the std::function shares one FSince
    // instead of each copy timing on its own.
    FHook = [T = std::make_shared<TEventThrottle>()] { T->Pump(); };
}

TThrottledHook::~TThrottledHook() {
    FHook = FSaved;
}
