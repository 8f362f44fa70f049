#pragma once
// The event pump of long work on the window thread: pending events (repaints, the progress
// bar, clicks) are served at most every EventPumpInterval milliseconds, so that an archive of
// 100,000 pictures is not slowed down by repainting after each one, and the window still
// answers.
#include <cstdint>
#include <functional>

// Milliseconds between two servings of pending events during long work.
constexpr int EventPumpInterval = 30;

// The clock every TEventThrottle reads, in milliseconds of a monotonic clock; empty: the
// system's. Tests put in a clock of their own, so that what is due does not hang on how fast
// the machine runs.
extern std::function<int64_t()> g_EventPumpClock;

// The clock of that rate.
class TEventThrottle {
public:
    // True when events are due: at the first call, after Reset, and once EventPumpInterval
    // milliseconds have passed since Due was last true or Start was called. The clock starts
    // again whenever it is true.
    bool Due();
    // Serves pending events when they are due; true when it did.
    bool Pump();
    // The next Due is true.
    void Reset() { FStarted = false; }
    // The next Due is true only after a full interval from now.
    void Start();

private:
    // When Due was last true or Start was called; FStarted false: never since Reset.
    bool FStarted = false;
    int64_t FSince = 0;
};

// For its lifetime, Hook (a program's "serve pending events" hook, which engine loops such as
// the folder scan call for every item) serves them through a TEventThrottle; the previous hook
// is put back at the end.
class TThrottledHook {
public:
    explicit TThrottledHook(std::function<void()>& Hook);
    ~TThrottledHook();
    TThrottledHook(const TThrottledHook&) = delete;
    TThrottledHook& operator=(const TThrottledHook&) = delete;

private:
    std::function<void()>& FHook;
    std::function<void()> FSaved;
};
