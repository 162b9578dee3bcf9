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

#include "loader_helpers.h"

namespace {

// Each test's folder holds a firmware file of five data records, and COM1
// leads to a board that plays the test's part.
class LoaderTimeouts : public Loader {
protected:
    void StartBoard(const BoardOptions& options) {
        WriteFirmware(lines);
        folder.StartBoard(1, options);
    }

    const std::vector<std::string> lines = Firmware(5);
};

TEST_F(LoaderTimeouts, ABoardThatNeverAnswersGivesExit3) {
    BoardOptions silent;
    silent.answerProbe = false;
    StartBoard(silent);

    const LoaderResult result = RunLoader({"--port", "COM1"}, 300);

    EXPECT_EQ(result.exitStatus, 3) << result.err;
    EXPECT_EQ(result.err, "Baugruppe antwortet nicht!\nKeine Antwort nach 180 s.\n");
    EXPECT_EQ(folder.RawReceived(), "?");
}

TEST_F(LoaderTimeouts, ALineWithoutReplyGivesExit4) {
    BoardOptions quiet;
    quiet.silentFromLine = 3;
    StartBoard(quiet);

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

TEST_F(LoaderTimeouts, AReplyQueuedWhileStoppedLongerThanTheTimeOutCounts) {
    using namespace std::chrono_literals;
    BoardOptions slow;
    slow.replyDelayMs = 300;
    StartBoard(slow);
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
