// The two outcomes that only the engine's own time-outs end, in real seconds
// as the loader counts them: no answer to the probe within three minutes,
// no reply to a line within one; and a program stopped for longer than the
// reply's minute, whose reply came while it was stopped.
#include <gtest/gtest.h>
#include <signal.h>

#include <chrono>
#include <thread>

#include <string>
#include <vector>

#include "board_fixture.h"
#include "firmware.h"
#include "loader_process.h"

namespace {

std::vector<std::string> Firmware() {
    std::vector<std::string> lines = HexLines(5);
    lines.push_back(":00000001FF");
    return lines;
}

TEST(LoaderTimeouts, ABoardThatNeverAnswersGivesExit3) {
    BoardFixture folder;
    folder.WriteFile("Velmora8.hex", JoinLines(Firmware()));
    BoardOptions silent;
    silent.answerProbe = false;
    folder.StartBoard(1, silent);

    const LoaderResult result = RunLoader({"--port", "COM1"}, 300);

    EXPECT_EQ(result.exitStatus, 3) << result.err;
    EXPECT_EQ(result.err, "Baugruppe antwortet nicht!\nKeine Antwort nach 180 s.\n");
    EXPECT_EQ(folder.RawReceived(), "?");
}

TEST(LoaderTimeouts, ALineWithoutReplyGivesExit4) {
    BoardFixture folder;
    const auto lines = Firmware();
    folder.WriteFile("Velmora8.hex", JoinLines(lines));
    BoardOptions quiet;
    quiet.silentFromLine = 3;
    folder.StartBoard(1, quiet);

    const LoaderResult result = RunLoader({"--port", "COM1", "--json"}, 200);

    EXPECT_EQ(result.exitStatus, 4) << result.err;
    const auto out = result.OutLines();
    ASSERT_FALSE(out.empty());
    EXPECT_NE(out.back().find("\"outcome\":\"no-reply\""), std::string::npos) << out.back();
    EXPECT_NE(out.back().find("\"lines_sent\":2"), std::string::npos) << out.back();
    EXPECT_NE(out.back().find("\"line\":3"), std::string::npos) << out.back();
    EXPECT_NE(out.back().find("Zeile 3 ohne Antwort"), std::string::npos) << out.back();
    EXPECT_EQ(folder.Lines(), std::vector<std::string>(lines.begin(), lines.begin() + 3));
    EXPECT_EQ(folder.Acknowledgements(), 2);
}

TEST(LoaderTimeouts, AReplyQueuedWhileStoppedLongerThanTheTimeOutCounts) {
    using namespace std::chrono_literals;
    BoardFixture folder;
    const auto lines = Firmware();
    folder.WriteFile("Velmora8.hex", JoinLines(lines));
    BoardOptions slow;
    slow.replyDelayMs = 300;
    folder.StartBoard(1, slow);
    LoaderProcess loader({"--port", "COM1"});
    for (int i = 0; i < 2000 && folder.Lines().size() < 2; ++i) std::this_thread::sleep_for(5ms);
    ASSERT_EQ(folder.Lines().size(), 2u);

    // Ctrl-Z while the reply to line 2 is on its way, fg after more than the
    // reply's minute: the stop itself is what is tested, so it is slept.
    loader.SignalGroup(SIGSTOP);
    std::this_thread::sleep_for(62s);
    loader.SignalGroup(SIGCONT);
    const LoaderResult result = loader.Finish(60);

    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(folder.LinesAfter(static_cast<int>(lines.size())), lines);
}

}  // namespace
