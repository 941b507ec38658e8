/*
 * Checks that the clock never runs back and that listeners run once per forward step, even when
 * they edit the listener list mid-call.
 */
#include "TestClock.h"

#include <gtest/gtest.h>

#include <vector>

TEST(TestClock, StartsAtZeroAndSleepAdvancesIt)
{
    TestClock clock;
    EXPECT_EQ(clock.NowMicroseconds(), 0);
    clock.SleepMicroseconds(1500);
    clock.Advance(500);
    EXPECT_EQ(clock.NowMicroseconds(), 2000);
    // Zero and negative steps leave the time at 1500 + 500 = 2000.
    clock.Advance(0);
    clock.Advance(-10);
    EXPECT_EQ(clock.NowMicroseconds(), 2000);
}

TEST(TestClock, ListenersSeeTheNewTimeAfterEveryAdvance)
{
    TestClock clock;
    std::vector<int64_t> aSeen;
    const int iListener = clock.AddListener([&] { aSeen.push_back(clock.NowMicroseconds()); });
    clock.Advance(10);
    clock.SleepMicroseconds(5);
    // A zero step calls no listener, so 15 is not recorded twice.
    clock.Advance(0);
    clock.RemoveListener(iListener);
    clock.Advance(10);
    EXPECT_EQ(aSeen, (std::vector<int64_t>{10, 15}));
}

TEST(TestClock, ListenersMayAddAndRemoveListenersWhileCalled)
{
    TestClock clock;
    std::vector<char> aCalls;
    int iSelf = 0;
    int iOther = 0;
    iSelf = clock.AddListener([&] {
        aCalls.push_back('a');
        clock.RemoveListener(iSelf);
        clock.RemoveListener(iOther);
        // Added mid-call, 'c' first runs on the next advance; 'b', removed before its turn, never
        // does.
        clock.AddListener([&] { aCalls.push_back('c'); });
    });
    iOther = clock.AddListener([&] { aCalls.push_back('b'); });

    clock.Advance(1);
    EXPECT_EQ(aCalls, (std::vector<char>{'a'}));
    clock.Advance(1);
    EXPECT_EQ(aCalls, (std::vector<char>{'a', 'c'}));
}
