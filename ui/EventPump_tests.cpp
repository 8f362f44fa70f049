// The event pump's rate: due at once, then once per interval; the hook is put back. The tests
// run the throttle on a clock of their own, so that they hold however slowly the machine runs.
#include "EventPump.h"

#include "TestApp.h"
#include "TestSupport.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace {

class EventPump : public ::testing::Test {
protected:
    void SetUp() override {
        g_EventPumpClock = [this] { return Ms; };
    }
    void TearDown() override { g_EventPumpClock = {}; }
    int64_t Ms = 1'000'000;
};

TEST_F(EventPump, DueFirstThenOncePerInterval) {
    TEventThrottle T;
    EXPECT_TRUE(T.Due());
    EXPECT_FALSE(T.Due());
    Ms += EventPumpInterval - 1;
    EXPECT_FALSE(T.Due());
    Ms += 1;
    EXPECT_TRUE(T.Due());
    // The interval counts from the last true answer, not from the one before.
    Ms += EventPumpInterval - 1;
    EXPECT_FALSE(T.Due());
    Ms += 5 * EventPumpInterval;
    EXPECT_TRUE(T.Due());
    EXPECT_FALSE(T.Due());
    T.Reset();
    EXPECT_TRUE(T.Due());
    // Start: due only after a full interval from now, even after a Reset.
    T.Reset();
    T.Start();
    EXPECT_FALSE(T.Due());
    Ms += EventPumpInterval - 1;
    EXPECT_FALSE(T.Due());
    Ms += 1;
    EXPECT_TRUE(T.Due());
}

TEST_F(EventPump, PumpServesPendingEventsOnlyWhenDue) {
    TestApp();
    TEventThrottle T;
    int Served = 0;
    QTimer::singleShot(0, [&] { ++Served; });
    T.Start();
    EXPECT_FALSE(T.Pump());
    EXPECT_EQ(Served, 0);
    Ms += EventPumpInterval;
    EXPECT_TRUE(T.Pump());
    EXPECT_EQ(Served, 1);
    QTimer::singleShot(0, [&] { ++Served; });
    EXPECT_FALSE(T.Pump());
    EXPECT_EQ(Served, 1);
    T.Reset();
    EXPECT_TRUE(T.Pump());
    EXPECT_EQ(Served, 2);
}

TEST_F(EventPump, TheHookIsThrottledAndPutBack) {
    TestApp();
    int Old = 0;
    std::function<void()> Hook = [&] { ++Old; };
    {
        TThrottledHook Throttle(Hook);
        int Served = 0;
        QTimer::singleShot(0, [&] { ++Served; });
        // The first call serves the pending event; the next ones within the interval none.
        for (int i = 0; i < 1000; ++i)
            Hook();
        EXPECT_EQ(Served, 1);
        QTimer::singleShot(0, [&] { ++Served; });
        for (int i = 0; i < 1000; ++i)
            Hook();
        EXPECT_EQ(Served, 1);
        Ms += EventPumpInterval;
        Hook();
        EXPECT_EQ(Served, 2);
        EXPECT_EQ(Old, 0);
    }
    Hook();
    EXPECT_EQ(Old, 1);
}

// Without a clock of its own the throttle reads the system's, which moves on: after Start it
// becomes due again (the wait only guards against a hang).
TEST(EventPumpSystemClock, BecomesDueAgainAsTimePasses) {
    TEventThrottle T;
    EXPECT_TRUE(T.Due());
    T.Start();
    bool Due = false;
    for (int i = 0; i < HangLimitMs && !(Due = T.Due()); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    EXPECT_TRUE(Due);
}

} // namespace
