// A long download against a board whose replies come in random pieces after
// random short pauses: every line must arrive once, whole and in order, and
// be acknowledged once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "board_fixture.h"
#include "download.h"
#include "firmware.h"
#include "test_platform.h"
#include "texts.h"

namespace {

TEST(Soak, TwentyThousandLinesWithRepliesInRandomChunks) {
    constexpr int Lines = 20000;
    ResetEngine();
    BoardFixture folder;
    BoardOptions options;
    options.lineReply = "ACK";
    options.chunkSeed = 20000;
    options.chunkDelayMaxMs = 2;
    folder.StartBoard(1, options);
    const auto lines = HexLines(Lines);
    folder.WriteFile(FirmwareFileName, JoinLines(lines));

    TestPlatform platform;
    // Replies can now trail by a few milliseconds; give each simulated second
    // a little more real time so that no wait runs out on a slow machine.
    platform.TickMs = 20;
    Button1Click(platform);

    ASSERT_GE(platform.Events.size(), 2u);
    EXPECT_EQ(platform.Events[platform.Events.size() - 2], StatusEvent(texts::DownloadFinished));
    EXPECT_EQ(platform.Events.back(), InformationEvent(texts::TransferSucceeded));
    const std::vector<std::string> received = folder.LinesAfter(Lines);
    EXPECT_EQ(received.size(), lines.size());
    EXPECT_TRUE(received == lines) << "the board's record differs from the file";
    EXPECT_EQ(folder.Acknowledgements(), Lines);
    EXPECT_EQ(folder.MissingAcknowledgements(), 0);
    ResetEngine();
}

}  // namespace
