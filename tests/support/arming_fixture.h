// What the tests of the station's wait for the next board share on both
// systems: the wait run on a thread of its own with a cancel flag the test
// holds, a promise kept when the wait has seen the device go, and the check
// that a cancel ends it within a second.
#pragma once

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <string>

#include "job/arming_watch.h"

class ArmingFixture : public ::testing::Test {
protected:
    // Each test starts as a board of a station does: nothing kept from the
    // input of another.
    ArmingFixture() { (void)ResetArming(); }
    ~ArmingFixture() override { (void)ResetArming(); }

    // Long enough for any look the wait makes; a wait that takes it has hung.
    static constexpr auto Hung = std::chrono::seconds(5);
    // A wait that has not ended by now has not seen an event that is not
    // there: it looks ten times a second.
    static constexpr auto SeveralLooks = std::chrono::milliseconds(350);

    std::future<Arming> Start(const std::string& port, bool readLines) {
        gone = std::promise<void>();
        seenGone = gone.get_future();
        return std::async(std::launch::async, [this, port, readLines] {
            return WaitForArming(
                port, readLines, [this] { return cancel.load(); }, [this] { gone.set_value(); });
        });
    }
    // Waits for the wait's end; a wait that never ends is cancelled, so that
    // the test fails instead of hanging.
    Arming Finish(std::future<Arming>& wait) {
        if (wait.wait_for(Hung) != std::future_status::ready) {
            cancel = true;
            ADD_FAILURE() << "the wait did not end";
        }
        return wait.get();
    }
    // Cancels a wait that is still running and checks that it ends as
    // cancelled within a second, the loader's promise for every wait.
    void ExpectCancelWithinASecond(std::future<Arming>& wait) {
        ASSERT_EQ(wait.wait_for(SeveralLooks), std::future_status::timeout);
        const auto start = std::chrono::steady_clock::now();
        cancel = true;
        EXPECT_EQ(Finish(wait).by, ArmedBy::Cancelled);
        EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(1));
    }

    std::atomic<bool> cancel{false};
    std::promise<void> gone;
    std::future<void> seenGone;
};
