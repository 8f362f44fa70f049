#pragma once
// Test support for the export workers: waiting on a worker without a wall-clock claim, and the
// check that a worker decodes an archive's record copy outside the archive's lock, for any
// archive class that decodes copies.
#include "ExportWorker.h"
#include "GameImages.h"
#include "TestSupport.h"
#include "VShare.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>
#include <vector>

// The limit of a wait that only guards against a hang.
inline constexpr std::chrono::milliseconds HangLimit{HangLimitMs};

// Waits up to Limit for Done to hold; its last answer.
template <class F> bool WaitUntil(F&& Done, std::chrono::milliseconds Limit) {
    const auto End = std::chrono::steady_clock::now() + Limit;
    while (!Done()) {
        if (std::chrono::steady_clock::now() > End) return Done();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// An archive of class Base whose decoding of record copies, once held, waits for a go-ahead
// after it has begun.
template <class Base> class TWatchedDecoding : public Base {
public:
    using Base::Base;
    bool DecodeRecord(const TImageData& Rec, std::unique_ptr<TGraphic>& Picture, int& px,
                      int& py) const override {
        Entered = true;
        // Longer than the check waits for the lock's holder, so that a decoding under the lock
        // fails that wait rather than give the lock up in time.
        WaitUntil([this] { return Go.load(); }, 2 * HangLimit);
        return Base::DecodeRecord(Rec, Picture, px, py);
    }
    mutable std::atomic<bool> Entered{false};
    // Holds the next decoding until Go is set.
    void Hold() {
        Entered = false;
        Go = false;
    }
    std::atomic<bool> Go{true};
};

// Entry 0 of Archive (opened, becoming g_GameImages for the check) is exported as BMP by a
// worker into Out (made, with its Placements folder) while another thread holds the archive's
// lock from the moment the worker has begun decoding: the worker must get through, so its
// decoding holds no lock. Expected: the BMP file the entry gives.
template <class Base>
void CheckDecodesOutsideTheLock(std::unique_ptr<TWatchedDecoding<Base>> Archive,
                                const std::string& Out, const std::vector<uint8_t>& Expected) {
    TWatchedDecoding<Base>& Images = *Archive;
    g_GameImages = std::move(Archive);
    std::filesystem::create_directories(Out);
    MakeExportPlacementFolder(Out);

    Images.Hold();
    TSaveToImageFile Worker(Out, 1, 0, 0);
    Worker.Start();
    ASSERT_TRUE(WaitUntil([&] { return Images.Entered.load(); }, HangLimit));
    std::atomic<bool> Holding{false}, Release{false};
    std::thread Holder([&] {
        Images.Lock();
        Holding = true;
        // Held longer than the worker is waited for below, so that a worker that waits for the
        // lock cannot pass by the holder giving up.
        WaitUntil([&] { return Release.load(); }, 2 * HangLimit);
        Images.UnLock();
    });
    // The worker decodes outside the lock, so the lock is free for the holder.
    EXPECT_TRUE(WaitUntil([&] { return Holding.load(); }, HangLimit));
    Images.Go = true;
    const bool Progressed = WaitUntil([&] { return Worker.m_nCount.load() == 1; }, HangLimit);
    EXPECT_TRUE(Progressed && Holding) << "the worker waited for the lock";
    Release = true;
    Holder.join();
    Worker.WaitFor();
    EXPECT_EQ(Worker.m_nFailed, 0);
    EXPECT_EQ(ReadWholeFile(Out + "00000.BMP"), Expected);
    g_GameImages.reset();
}
