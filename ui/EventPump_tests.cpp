// The event pump's rate: due at once, then once per interval; the hook is put back.
#include "EventPump.h"

#include "TestApp.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

TEST(EventPump, DueFirstThenOncePerInterval) {
    TEventThrottle T;
    EXPECT_TRUE(T.Due());
    EXPECT_FALSE(T.Due());
    std::this_thread::sleep_for(std::chrono::milliseconds(EventPumpInterval + 5));
    EXPECT_TRUE(T.Due());
    EXPECT_FALSE(T.Due());
    T.Reset();
    EXPECT_TRUE(T.Due());
    T.Start();
    EXPECT_FALSE(T.Due());
}

TEST(EventPump, PumpServesPendingEventsOnlyWhenDue) {
    TestApp();
    TEventThrottle T;
    int Served = 0;
    QTimer::singleShot(0, [&] { ++Served; });
    T.Start();
    EXPECT_FALSE(T.Pump());
    EXPECT_EQ(Served, 0);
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
