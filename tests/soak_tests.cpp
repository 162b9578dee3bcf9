// A long download against a board whose replies come in random pieces after
// random short pauses: every line must arrive once, whole and in order, and
// be acknowledged once.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine_test.h"
#include "firmware.h"
#include "test_platform.h"
#include "texts.h"

namespace {

using Soak = EngineTest;

TEST_F(Soak, TwentyThousandLinesWithRepliesInRandomChunks) {
    constexpr int Lines = 20000;
    BoardOptions options;
    options.lineReply = "ACK";
    options.chunkSeed = 20000;
    options.chunkDelayMaxMs = 2;
    const auto lines = HexLines(Lines);
    Prepare(lines, options);

    // Replies can now trail by a few milliseconds; give each simulated second
    // a little more real time so that no wait runs out on a slow machine.
    platform.TickMs = 20;
    const Events events = Run();

    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], StatusEvent(texts::DownloadFinished));
    EXPECT_EQ(events.back(), InformationEvent(texts::TransferSucceeded));
    const std::vector<std::string> received = folder.LinesAfter(Lines);
    EXPECT_EQ(received.size(), lines.size());
    EXPECT_TRUE(received == lines) << "the board's record differs from the file";
    EXPECT_EQ(folder.Acknowledgements(), Lines);
    EXPECT_EQ(folder.MissingAcknowledgements(), 0);
}

}  // namespace
