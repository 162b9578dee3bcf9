// The two outcomes that only the engine's own time-outs end, in real seconds
// as the loader counts them: no answer to the probe within three minutes,
// no reply to a line within one.
#include <gtest/gtest.h>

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

}  // namespace
