// The simulated board seen from the host's side: a client opens the slave of
// a real pseudo-terminal in raw mode, as the serial link does, and talks to
// the board the way a download would (and the ways a broken one might); the
// same for the program velmora8-board and the files it keeps; and the table
// of the board's options.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "case_name.h"
#include "pseudo_terminal.h"
#include "sim_board.h"
#include "temp_folder.h"

namespace {

using namespace std::chrono_literals;

constexpr int QuietGapMs = 30;
// Long enough that a reply the board was going to send has come.
constexpr int SilenceMs = 4 * QuietGapMs;
constexpr auto Patience = 2000ms;

// The host's end of the pair.
class Client {
public:
    explicit Client(const std::string& path) {
        do {
            fd_ = open(path.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        } while (fd_ < 0 && errno == EINTR);
        if (fd_ < 0) ADD_FAILURE() << "open " << path << ": " << std::strerror(errno);
        termios settings{};
        if (tcgetattr(fd_, &settings) != 0) ADD_FAILURE() << "tcgetattr: " << std::strerror(errno);
        cfmakeraw(&settings);
        if (tcsetattr(fd_, TCSANOW, &settings) != 0)
            ADD_FAILURE() << "tcsetattr: " << std::strerror(errno);
    }
    ~Client() {
        if (fd_ >= 0) (void)close(fd_);  // nothing to do about a failed close in a test
    }
    Client(const Client&) = delete;
    Client& operator=(const Client&) = delete;

    void Write(const std::string& bytes) {
        std::size_t done = 0;
        while (done < bytes.size()) {
            const ssize_t written = write(fd_, bytes.data() + done, bytes.size() - done);
            if (written < 0 && (errno == EINTR || errno == EAGAIN)) continue;
            ASSERT_GT(written, 0) << "write: " << std::strerror(errno);
            done += static_cast<std::size_t>(written);
        }
    }

    // The first chunk that arrives within timeoutMs, empty when none does.
    std::string ReadChunk(int timeoutMs) {
        pollfd fds{fd_, POLLIN, 0};
        int ready;
        do {
            ready = poll(&fds, 1, timeoutMs);
        } while (ready < 0 && errno == EINTR);
        if (ready <= 0) return {};
        char buffer[256];
        ssize_t got;
        do {
            got = read(fd_, buffer, sizeof buffer);
        } while (got < 0 && errno == EINTR);
        return got > 0 ? std::string(buffer, static_cast<std::size_t>(got)) : std::string();
    }

    // Everything that arrives until the line has been quiet for quietMs.
    std::string ReadUntilQuiet(int quietMs) {
        std::string all;
        for (std::string chunk = ReadChunk(quietMs); !chunk.empty(); chunk = ReadChunk(quietMs))
            all += chunk;
        return all;
    }

private:
    int fd_ = -1;
};

class SimBoardTest : public ::testing::Test {
protected:
    void Start(BoardOptions options = {}) {
        options.quietGapMs = QuietGapMs;
        board_ = std::make_unique<SimBoard>(pty_.masterFd(), options);
        client_ = std::make_unique<Client>(pty_.slavePath());
    }
    void Probe() {
        client_->Write("?");
        ASSERT_EQ(client_->ReadChunk(2000), "S");
    }
    // Sends a line and its acknowledgement, expecting the reply in between.
    void SendAnswered(const std::string& line) {
        client_->Write(line);
        ASSERT_EQ(client_->ReadChunk(2000), "K") << "line " << line;
        client_->Write("!");
    }

    PseudoTerminal pty_;
    std::unique_ptr<SimBoard> board_;
    std::unique_ptr<Client> client_;
};

TEST_F(SimBoardTest, AnswersTheProbeAndIgnoresWhatComesBeforeIt) {
    Start();
    client_->Write("xy\r\n");
    EXPECT_EQ(client_->ReadChunk(SilenceMs), "") << "the board answered before the probe";
    EXPECT_EQ(board_->Probes(), 0);
    Probe();
    EXPECT_EQ(board_->Probes(), 1);
    EXPECT_EQ(board_->RawReceived(), "xy\r\n?");
    EXPECT_TRUE(board_->Lines().empty());
}

struct LineCase : NamedCase {
    std::string line;
};

class LineEndTest : public SimBoardTest, public ::testing::WithParamInterface<LineCase> {};

// Each kind of line is taken whole and answered once; a line the board ends
// too early would get two replies or be recorded in pieces.
TEST_P(LineEndTest, TakesTheLineWholeAndRepliesOnce) {
    Start();
    Probe();
    const std::string line = GetParam().line;
    SendAnswered(line);
    ASSERT_TRUE(board_->WaitForAcknowledgements(1, Patience));
    EXPECT_EQ(client_->ReadChunk(SilenceMs), "") << "a second reply";
    EXPECT_EQ(board_->Lines(), std::vector<std::string>{line});
    EXPECT_EQ(board_->MissingAcknowledgements(), 0);
}

INSTANTIATE_TEST_SUITE_P(
    Lines, LineEndTest,
    ::testing::Values(LineCase{"EndOfFileRecord", ":00000001FF"},
                      LineCase{"DataRecord", ":10010000214601360121470136007EFE09D2190140"},
                      LineCase{"PlainText", "HELLO world"},
                      LineCase{"ColonWithoutHexLength", ":ZZ0000"},
                      // The length digits are waited for only as long as
                      // the quiet gap.
                      LineCase{"LoneColon", ":"}),
    [](const ::testing::TestParamInfo<LineCase>& param) { return std::string(param.param.name); });

TEST_F(SimBoardTest, HexRecordSplitAcrossWritesIsOneLine) {
    Start();
    Probe();
    const std::string record = ":0300300002337A1E";
    client_->Write(record.substr(0, 6));
    // Far longer than the quiet gap: only the record's length may end it.
    EXPECT_EQ(client_->ReadChunk(SilenceMs), "") << "the board ended the record early";
    client_->Write(record.substr(6));
    EXPECT_EQ(client_->ReadChunk(2000), "K");
    client_->Write("!");
    ASSERT_TRUE(board_->WaitForAcknowledgements(1, Patience));
    EXPECT_EQ(client_->ReadChunk(SilenceMs), "");
    EXPECT_EQ(board_->Lines(), std::vector<std::string>{record});
}

TEST_F(SimBoardTest, LineInsteadOfAcknowledgementIsCountedAndTaken) {
    Start();
    Probe();
    client_->Write(":00000001FF");
    ASSERT_EQ(client_->ReadChunk(2000), "K");
    // No "!": the next record's ':' comes where the acknowledgement was due.
    client_->Write(":0100000055AA");
    ASSERT_EQ(client_->ReadChunk(2000), "K");
    client_->Write("!");
    ASSERT_TRUE(board_->WaitForAcknowledgements(1, Patience));
    EXPECT_EQ(board_->MissingAcknowledgements(), 1);
    EXPECT_EQ(board_->Lines(), (std::vector<std::string>{":00000001FF", ":0100000055AA"}));
}

TEST_F(SimBoardTest, SecondProbeStartsANewSession) {
    Start();
    Probe();
    SendAnswered(":00000001FF");
    SendAnswered("HELLO");
    ASSERT_TRUE(board_->WaitForAcknowledgements(2, Patience));
    Probe();
    EXPECT_EQ(board_->Probes(), 2);
    EXPECT_TRUE(board_->Lines().empty());
    EXPECT_EQ(board_->Acknowledgements(), 0);
    SendAnswered(":00000001FF");
    ASSERT_TRUE(board_->WaitForAcknowledgements(1, Patience));
    EXPECT_EQ(board_->Lines(), std::vector<std::string>{":00000001FF"});
}

TEST_F(SimBoardTest, SilentFromLineGivesNoReplyFromThatLineOn) {
    BoardOptions options;
    options.silentFromLine = 2;
    Start(options);
    Probe();
    SendAnswered(":00000001FF");
    client_->Write(":0100000055AA");
    ASSERT_TRUE(board_->WaitForLines(2, Patience));
    EXPECT_EQ(client_->ReadChunk(SilenceMs), "") << "a reply to the silent line";
    EXPECT_EQ(board_->Lines(), (std::vector<std::string>{":00000001FF", ":0100000055AA"}));
    EXPECT_EQ(board_->Acknowledgements(), 1);
}

TEST_F(SimBoardTest, RepliesCarryTheConfiguredBytes) {
    BoardOptions options;
    options.lineReply = std::string("\0K", 2);
    options.extraBytes = "zz";
    options.probeReply = "XS";
    Start(options);
    client_->Write("?");
    EXPECT_EQ(client_->ReadUntilQuiet(SilenceMs), "XSzz");
    client_->Write("HELLO");
    EXPECT_EQ(client_->ReadUntilQuiet(SilenceMs), std::string("\0Kzz", 4));
}

TEST_F(SimBoardTest, SplitReplyComesInTwoChunks) {
    BoardOptions options;
    options.splitReply = true;
    options.splitGapMs = 50;
    options.lineReply = "OK";
    Start(options);
    Probe();
    client_->Write(":00000001FF");
    EXPECT_EQ(client_->ReadChunk(2000), "O");
    EXPECT_EQ(client_->ReadChunk(2000), "K");
}

TEST_F(SimBoardTest, SplitReplyOfOneByteIsSentOnce) {
    BoardOptions options;
    options.splitReply = true;
    options.splitGapMs = 20;
    Start(options);
    Probe();
    client_->Write(":00000001FF");
    EXPECT_EQ(client_->ReadUntilQuiet(SilenceMs), "K");
}

TEST_F(SimBoardTest, PacingTakesAboutTheWireTime) {
    BoardOptions options;
    options.pace9600 = true;
    Start(options);
    Probe();
    // 45 data bytes: 11 + 90 = 101 characters, about 105 ms at 9600 baud.
    std::string record = ":2D000000";
    record.append(90, 'A');
    record += "00";
    ASSERT_EQ(record.size(), 101u);
    const auto start = std::chrono::steady_clock::now();
    client_->Write(record);
    ASSERT_EQ(client_->ReadChunk(2000), "K");
    const auto took = std::chrono::steady_clock::now() - start;
    // Sanity only: an unpaced board answers within a millisecond or two.
    EXPECT_GE(took, 90ms);
    client_->Write("!");
    ASSERT_TRUE(board_->WaitForAcknowledgements(1, Patience));
    EXPECT_EQ(board_->Lines(), std::vector<std::string>{record});
}

// The program velmora8-board, as the demo and the Windows tests run it,
// steered through a control folder; stopped with SIGTERM at the end.
class BoardProgram {
public:
    // With a link, the program also makes that name a link to its slave.
    explicit BoardProgram(const std::string& control, const std::string& link = {}) {
        int out[2];
        if (pipe(out) != 0) throw std::runtime_error("pipe failed");
        const std::string record = control + "/received.txt";
        std::vector<const char*> arguments = {BoardProgramPath, "--control", control.c_str(),
                                              "--record", record.c_str()};
        if (!link.empty()) arguments.insert(arguments.end(), {"--link", link.c_str()});
        arguments.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(out[1], STDOUT_FILENO);
            close(out[0]);
            close(out[1]);
            execv(BoardProgramPath, const_cast<char* const*>(arguments.data()));
            _exit(127);
        }
        close(out[1]);
        output_ = out[0];
        // The first line of its output is the slave's path.
        char c = 0;
        pollfd entry{output_, POLLIN, 0};
        while (poll(&entry, 1, 5000) > 0 && read(output_, &c, 1) == 1 && c != '\n') slavePath_ += c;
    }
    ~BoardProgram() {
        if (pid_ > 0) {
            kill(pid_, SIGTERM);
            waitpid(pid_, nullptr, 0);
        }
        close(output_);
    }
    BoardProgram(const BoardProgram&) = delete;
    BoardProgram& operator=(const BoardProgram&) = delete;

    const std::string& slavePath() const { return slavePath_; }

private:
    pid_t pid_ = -1;
    int output_ = -1;
    std::string slavePath_;
};

// A file the program keeps, once it holds what is expected (it follows the
// board a moment later), or as it is when the patience runs out.
std::string FileOnceItHolds(const std::string& path, const std::string& expected) {
    const auto deadline = std::chrono::steady_clock::now() + Patience;
    std::string content;
    do {
        std::ifstream in(path, std::ios::binary);
        content.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
        if (content == expected) break;
        std::this_thread::sleep_for(2ms);
    } while (std::chrono::steady_clock::now() < deadline);
    return content;
}

TEST(BoardProgramTest, RecordsAndCountsFollowTheSessionLineByLine) {
    TempFolder folder;
    const std::string control = folder.directory();
    folder.WriteFile("options", "--reply OK\n");
    BoardProgram program(control);
    ASSERT_FALSE(program.slavePath().empty()) << "the program printed no slave path";
    Client client(program.slavePath());

    client.Write("?");
    ASSERT_EQ(client.ReadChunk(2000), "S");
    for (const std::string line : {":00000001FF", ":0100000055AA"}) {
        client.Write(line);
        ASSERT_EQ(client.ReadChunk(2000), "OK") << "the reply the options file asks for";
        client.Write("!");
    }
    EXPECT_EQ(FileOnceItHolds(control + "/acks", "2\n"), "2\n");
    const std::string both = ":00000001FF\n:0100000055AA\n";
    EXPECT_EQ(FileOnceItHolds(control + "/record", both), both);
    EXPECT_EQ(FileOnceItHolds(control + "/received.txt", both), both);
    EXPECT_EQ(FileOnceItHolds(control + "/probes", "1\n"), "1\n");
    EXPECT_EQ(FileOnceItHolds(control + "/missing-acks", "0\n"), "0\n");

    // A new session starts the records afresh.
    client.Write("?");
    ASSERT_EQ(client.ReadChunk(2000), "S");
    EXPECT_EQ(FileOnceItHolds(control + "/probes", "2\n"), "2\n");
    EXPECT_EQ(FileOnceItHolds(control + "/record", ""), "");
    client.Write(":00000001FF");
    ASSERT_EQ(client.ReadChunk(2000), "OK");
    client.Write("!");
    EXPECT_EQ(FileOnceItHolds(control + "/acks", "1\n"), "1\n");
    EXPECT_EQ(FileOnceItHolds(control + "/record", ":00000001FF\n"), ":00000001FF\n");
    EXPECT_EQ(FileOnceItHolds(control + "/received.txt", ":00000001FF\n"), ":00000001FF\n");
}

// The Windows tests steer the program through options files that
// BoardOptionLines writes: the board answers as those options say, also with
// a value that starts with a space or holds bytes that are no text.
TEST(BoardProgramTest, OptionsFileOfBoardOptionLinesGivesTheRepliesAskedFor) {
    TempFolder folder;
    BoardOptions options;
    options.probeReply = " S";
    options.lineReply = std::string(" K\0\t", 4);
    folder.WriteFile("options", BoardOptionLines(options));
    BoardProgram program(folder.directory());
    ASSERT_FALSE(program.slavePath().empty()) << "the program printed no slave path";
    Client client(program.slavePath());

    client.Write("?");
    EXPECT_EQ(client.ReadUntilQuiet(SilenceMs), " S");
    client.Write(":00000001FF");
    EXPECT_EQ(client.ReadUntilQuiet(SilenceMs), options.lineReply);
}

// Scripts wait for the first line and then open the port by its link: the
// link is there by then, and the board answers.
TEST(BoardProgramTest, PrintsItsPathOnceTheLinkIsThere) {
    TempFolder folder;
    const std::string link = folder.directory() + "/COM1";
    BoardProgram program(folder.directory(), link);
    ASSERT_FALSE(program.slavePath().empty()) << "the program printed no slave path";
    char target[256] = {};
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    ASSERT_GT(length, 0) << "no link when the path was printed: " << std::strerror(errno);
    EXPECT_EQ(std::string(target, static_cast<std::size_t>(length)), program.slavePath());
    Client client(link);
    client.Write("?");
    EXPECT_EQ(client.ReadChunk(2000), "S");
}

// The options as the board program is given them in a file: applied to the
// defaults, the lines give back exactly the options they were made from.
TEST(BoardOptionTable, LinesGiveBackTheOptions) {
    BoardOptions options;
    options.answerProbe = false;
    options.probeReply = std::string("X S\\", 4);
    options.lineReply = std::string("\0K\xFF", 3);
    options.splitReply = true;
    options.splitGapMs = 7;
    options.silentFromLine = 3;
    options.extraBytes = "zz";
    options.replyDelayMs = 5;
    options.pace9600 = true;
    options.quietGapMs = 15;
    options.floodAtLine = 2;
    options.chunkSeed = 4000000000u;
    std::istringstream lines(BoardOptionLines(options));
    BoardOptions given;
    for (std::string line; std::getline(lines, line);) {
        const auto space = line.find(' ');
        const std::string name = line.substr(0, space);
        const std::string value = space == std::string::npos ? "" : line.substr(space + 1);
        EXPECT_EQ(ApplyBoardOption(given, name, value), "") << line;
    }
    EXPECT_TRUE(given == options);
    EXPECT_TRUE(BoardOptionLines(BoardOptions{}).find("--no-answer") == std::string::npos);
}

TEST(BoardOptionTable, SettingsWithoutAnOptionAreRefused) {
    BoardOptions options;
    options.floodBytes = 10;
    EXPECT_THROW(BoardOptionLines(options), std::invalid_argument);
    options = BoardOptions{};
    options.chunkDelayMaxMs = 9;
    EXPECT_THROW(BoardOptionLines(options), std::invalid_argument);
}

TEST(BoardOptionTable, BadValuesAndUnknownNamesAreNamed) {
    BoardOptions options;
    EXPECT_EQ(ApplyBoardOption(options, "--silent-from", "-1"), "bad value for --silent-from: -1");
    EXPECT_EQ(ApplyBoardOption(options, "--reply", "\\xZZ"), "bad value for --reply: \\xZZ");
    EXPECT_EQ(ApplyBoardOption(options, "--colour", ""), "unknown option --colour");
    EXPECT_TRUE(options == BoardOptions{});
}

}  // namespace
