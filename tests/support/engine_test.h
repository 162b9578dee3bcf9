// The base of the engine's download tests: the engine as a fresh process has
// it before and after each test, a temporary current folder for the board and
// the files, the board and firmware a case starts from, and the platform that
// records what the download showed.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_fixture.h"
#include "download.h"
#include "firmware.h"
#include "test_platform.h"

class EngineTest : public ::testing::Test {
protected:
    using Events = std::vector<std::string>;

    void SetUp() override { ResetEngineForTest(); }
    void TearDown() override { ResetEngineForTest(); }

    // Starts a board with these options behind COM1 and writes the firmware
    // file: the lines, each with CR LF, or the bytes as they are.
    void Prepare(const std::vector<std::string>& lines, const BoardOptions& options = {}) {
        PrepareFile(JoinLines(lines), options);
    }
    void PrepareFile(const std::string& content, const BoardOptions& options = {}) {
        folder.StartBoard(1, options);
        folder.WriteFile(FirmwareFileName, content);
    }

    // Runs one download and returns what it showed.
    Events Run() {
        platform.StartRun();
        Button1Click(platform);
        return platform.Events;
    }

    BoardFixture folder;
    TestPlatform platform;
};
