// The event pump's rate: due at once, then once per interval; the hook is put back.
#include "EventPump.h"

#include "TestApp.h"

#include <QElapsedTimer>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {
// Calls Call (which asks T whether events are due, its clock having been started after Since)
// and tells whether it answered true before a whole interval had passed since Since: a fault.
// A true answer later is right: a loaded machine running the emulated 32-bit build can hold
// the thread up that long.
template <class F> bool TrueTooEarly(const QElapsedTimer& Since, F Call) {
    const bool Answer = Call();
    return Answer && Since.elapsed() < EventPumpInterval;
}
} // namespace

TEST(EventPump, DueFirstThenOncePerInterval) {
    TEventThrottle T;
    QElapsedTimer Since;
    Since.start();
    EXPECT_TRUE(T.Due());
    EXPECT_FALSE(TrueTooEarly(Since, [&] { return T.Due(); }));
    std::this_thread::sleep_for(std::chrono::milliseconds(EventPumpInterval + 5));
    Since.start();
    EXPECT_TRUE(T.Due());
    EXPECT_FALSE(TrueTooEarly(Since, [&] { return T.Due(); }));
    T.Reset();
    EXPECT_TRUE(T.Due());
    Since.start();
    T.Start();
    EXPECT_FALSE(TrueTooEarly(Since, [&] { return T.Due(); }));
}

TEST(EventPump, PumpServesPendingEventsOnlyWhenDue) {
    TestApp();
    TEventThrottle T;
    int Served = 0;
    QTimer::singleShot(0, [&] { ++Served; });
    QElapsedTimer Since;
    Since.start();
    T.Start();
    bool Pumped = false;
    EXPECT_FALSE(TrueTooEarly(Since, [&] { return Pumped = T.Pump(); }));
    EXPECT_EQ(Served, Pumped ? 1 : 0);
    T.Reset();
    EXPECT_TRUE(T.Pump());
    EXPECT_EQ(Served, 1);
}

TEST(EventPump, TheHookIsThrottledAndPutBack) {
    TestApp();
    int Old = 0;
    std::function<void()> Hook = [&] { ++Old; };
    {
        TThrottledHook Throttle(Hook);
        int Served = 0;
        QTimer::singleShot(0, [&] { ++Served; });
        for (int i = 0; i < 1000; ++i)
            Hook();
        EXPECT_EQ(Served, 1);
        EXPECT_EQ(Old, 0);
    }
    Hook();
    EXPECT_EQ(Old, 1);
}
