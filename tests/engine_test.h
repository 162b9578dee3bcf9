// The base of the engine's download tests: the engine as a fresh process has
// it before and after each test, a temporary current folder for the board and
// the files, and the platform that records what the download showed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_fixture.h"
#include "download.h"
#include "test_platform.h"

class EngineTest : public ::testing::Test {
protected:
    using Events = std::vector<std::string>;

    void SetUp() override { ResetEngine(); }
    void TearDown() override { ResetEngine(); }

    // Runs one download and returns what it showed.
    Events Run() {
        platform.Events.clear();
        platform.Passes = 0;
        platform.Ticks = 0;
        Button1Click(platform);
        return platform.Events;
    }

    BoardFixture folder;
    TestPlatform platform;
};
