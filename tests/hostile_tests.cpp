// velmora8-load against what an attacker on the same machine, or bad input,
// hands it: names full of escape sequences, bytes that are no UTF-8, devices
// that are no serial port, output nobody reads, signals a script sends, the
// options only a batch's parent gives. Each attack is a row; the loader
// runs as a process of its own against simulated boards on real
// pseudo-terminals.
#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/file.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "loader_helpers.h"
#include "report/display_text.h"
#include "report/events.h"

namespace {

using namespace std::chrono_literals;

// The loader started with the descriptors the test chose for its standard
// input, output and error (closed in the test after the start).
class Started {
public:
    Started(const std::vector<std::string>& arguments, int in, int out, int err) {
        std::vector<std::string> all{VELMORA8_LOAD_PROGRAM};
        all.insert(all.end(), arguments.begin(), arguments.end());
        std::vector<char*> argv;
        for (std::string& argument : all) argv.push_back(argument.data());
        argv.push_back(nullptr);
        pid_ = fork();
        if (pid_ == 0) {
            dup2(in, STDIN_FILENO);
            dup2(out, STDOUT_FILENO);
            dup2(err, STDERR_FILENO);
            setpgid(0, 0);
            // A terminal gets the loader's texts in the locale's encoding, and
            // they are compared here as UTF-8, whatever locale the tests run in.
            setenv("LC_ALL", "C.UTF-8", 1);
            execv(argv[0], argv.data());
            _exit(127);
        }
    }
    ~Started() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            Wait(10s);
        }
    }
    Started(const Started&) = delete;
    Started& operator=(const Started&) = delete;

    pid_t pid() const { return pid_; }
    // The exit status, -1 for a signal, -2 when it did not end in time.
    int Wait(std::chrono::milliseconds timeout) {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (pid_ > 0) {
            int raw = 0;
            const pid_t ended = waitpid(pid_, &raw, WNOHANG);
            if (ended == pid_) {
                pid_ = 0;
                return WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
            }
            if (std::chrono::steady_clock::now() >= deadline) return -2;
            std::this_thread::sleep_for(5ms);
        }
        return -2;
    }

private:
    pid_t pid_ = -1;
};

struct Pipe {
    Pipe() {
        if (pipe2(ends, O_CLOEXEC) != 0) ends[0] = ends[1] = -1;
    }
    ~Pipe() {
        for (const int end : ends)
            if (end >= 0) close(end);
    }
    void CloseWriteEnd() {
        close(ends[1]);
        ends[1] = -1;
    }
    void CloseReadEnd() {
        close(ends[0]);
        ends[0] = -1;
    }
    // Everything until the writers have gone.
    std::string ReadAll() const {
        std::string all;
        char buffer[65536];
        for (ssize_t got; (got = read(ends[0], buffer, sizeof buffer)) != 0;) {
            if (got < 0 && errno == EINTR) continue;
            if (got < 0) break;
            all.append(buffer, static_cast<std::size_t>(got));
        }
        return all;
    }
    int ends[2];
};

std::vector<Json> ParseLines(const std::string& text) {
    std::vector<Json> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const Json parsed = Json::parse(line, nullptr, false);
        EXPECT_FALSE(parsed.is_discarded()) << line;
        lines.push_back(parsed);
    }
    return lines;
}

int Count(const std::vector<Json>& events, const std::string& kind) {
    int count = 0;
    for (const Json& event : events) count += event.value("event", "") == kind ? 1 : 0;
    return count;
}

// No byte a terminal acts on (escape, bell, the C1 controls) and nothing
// that is no UTF-8: what a stranger's bytes must never bring to the screen.
::testing::AssertionResult HarmlessOnATerminal(const std::string& text) {
    if (!IsValidUtf8(text)) return ::testing::AssertionFailure() << "no UTF-8: " << text;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if ((byte < 0x20 && byte != '\n') || byte == 0x7F)
            return ::testing::AssertionFailure() << "control byte " << int{byte} << " at " << i;
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0)
            return ::testing::AssertionFailure() << "C1 control at " << i;
    }
    return ::testing::AssertionSuccess();
}

// --- the escaping itself -------------------------------------------------

struct EscapeCase : NamedCase {
    std::string bytes;
    std::string shown;
};

class Escaping : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(Escaping, ShowsEveryControlAndBrokenByteAsAnEscape) {
    const EscapeCase& row = GetParam();
    EXPECT_EQ(Escaped(row.bytes), row.shown);
    EXPECT_TRUE(HarmlessOnATerminal(Escaped(row.bytes)));
}

INSTANTIATE_TEST_SUITE_P(
    Bytes, Escaping,
    ::testing::Values(EscapeCase{{"Plain"}, "COM1 /dev/ttyUSB0", "COM1 /dev/ttyUSB0"},
                      EscapeCase{{"Umlauts"},
                                 "Gr\xC3\xBC\xC3\x9F"
                                 "e \xE2\x82\xAC \xF0\x9F\x98\x80",
                                 "Gr\xC3\xBC\xC3\x9F"
                                 "e \xE2\x82\xAC \xF0\x9F\x98\x80"},
                      EscapeCase{
                          {"TitleAndClear"}, "\x1b]0;OWNED\a\x1b[2J", "\\e]0;OWNED\\x07\\e[2J"},
                      EscapeCase{{"LineBreaks"}, "a\nb\rc\td", "a\\nb\\rc\\td"},
                      EscapeCase{{"NulAndDel"}, std::string("x\0y\x7F", 4), "x\\x00y\\x7F"},
                      EscapeCase{{"InvalidBytes"}, "\xFF\xFE", "\\xFF\\xFE"},
                      EscapeCase{{"CutSequence"}, "ab\xC3", "ab\\xC3"},
                      EscapeCase{{"Overlong"}, "\xC0\xAF", "\\xC0\\xAF"},
                      EscapeCase{{"Surrogate"}, "\xED\xA0\x80", "\\xED\\xA0\\x80"},
                      EscapeCase{{"AboveUnicode"}, "\xF4\x90\x80\x80", "\\xF4\\x90\\x80\\x80"},
                      EscapeCase{{"C1Csi"},
                                 "\xC2\x9B"
                                 "2J",
                                 "\\u009B2J"},
                      EscapeCase{{"RightToLeftOverride"},
                                 "a\xE2\x80\xAE"
                                 "b",
                                 "a\\u202Eb"},
                      EscapeCase{{"LineSeparator"},
                                 "a\xE2\x80\xA8"
                                 "b",
                                 "a\\u2028b"}),
    CaseName{});

// Pairs of inputs that a lossy form (U+FFFD, or \xNN without escaping the
// backslash) would make one: JSON keeps them apart, and gives back each.
struct JsonCase : NamedCase {
    std::string first;
    std::string second;
};

class JsonForm : public ::testing::TestWithParam<JsonCase> {};

TEST_P(JsonForm, KeepsTwoInputsTwoAndGivesBackTheBytes) {
    const JsonCase& row = GetParam();
    ASSERT_NE(row.first, row.second);
    EXPECT_NE(JsonSafe(row.first), JsonSafe(row.second));
    for (const std::string& bytes : {row.first, row.second}) {
        EXPECT_TRUE(IsValidUtf8(JsonSafe(bytes)));
        EXPECT_EQ(JsonBytes(JsonSafe(bytes)), bytes);
        // Through a JSON line and a JSON reader as a key and as a value.
        const Json back = Json::parse(EventLine(Json{{bytes, bytes}}));
        ASSERT_EQ(back.size(), 1u);
        EXPECT_EQ(back.begin().key(), JsonSafe(bytes));
        EXPECT_EQ(back.begin().value(), JsonSafe(bytes));
    }
}

INSTANTIATE_TEST_SUITE_P(
    Pairs, JsonForm,
    ::testing::Values(JsonCase{{"TwoInvalidBytes"}, "\xFF", "\xFE"},
                      JsonCase{{"InvalidByteAndReplacementCharacter"}, "\xFF", "\xEF\xBF\xBD"},
                      JsonCase{{"InvalidByteAndItsEscapeTyped"}, "\xFF", "\\xFF"},
                      JsonCase{{"EscapeTypedAndBackslashEscapeTyped"}, "\\xFF", "\\x5CxFF"},
                      JsonCase{{"WindowsPathAndBroken"}, "C:\\fw\\a.hex", "C:\\fw\\a\xE9.hex"},
                      JsonCase{{"CutSequenceAndWhole"}, "\xC3", "\xC3\xA4"}),
    CaseName{});

// --- what reaches the terminal -------------------------------------------

// A process of another user, named with escape sequences, that holds the
// port the way a terminal program does (an exclusive lock).
class HostileHolder {
public:
    HostileHolder(const std::string& device, const std::string& name, uid_t user) {
        int ready[2];
        if (pipe(ready) != 0) return;
        pid_ = fork();
        if (pid_ == 0) {
            close(ready[0]);
            if (user != 0 && (setgid(user) != 0 || setuid(user) != 0)) _exit(1);
            prctl(PR_SET_NAME, name.c_str(), 0, 0, 0);
            const int fd = open(device.c_str(), O_RDWR | O_NOCTTY | O_NONBLOCK);
            if (fd < 0 || flock(fd, LOCK_EX | LOCK_NB) != 0) _exit(1);
            (void)!write(ready[1], "R", 1);
            for (;;) pause();
        }
        close(ready[1]);
        char byte = 0;
        holding_ = read(ready[0], &byte, 1) == 1;
        close(ready[0]);
    }
    ~HostileHolder() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
    }
    HostileHolder(const HostileHolder&) = delete;
    HostileHolder& operator=(const HostileHolder&) = delete;
    bool holding() const { return holding_; }
    pid_t pid() const { return pid_; }

private:
    pid_t pid_ = -1;
    bool holding_ = false;
};

// The unprivileged user the holder runs as (nobody): what another account
// on the machine can do. 0 when the test cannot change user.
uid_t Stranger() { return geteuid() == 0 ? 65534 : 0; }

TEST_F(Loader, AHolderNamedWithEscapeSequencesIsShownEscaped) {
    WriteFirmware(Firmware(2));
    PtyBoard board;
    // Another user's program may not be opened by it where only root
    // may: the pty is made open to all for the stranger.
    ASSERT_EQ(chmod(board.path().c_str(), 0666), 0);
    const std::string name = "\x1b]0;OWNED\a\x1b[2J";
    HostileHolder holder(board.path(), name, Stranger());
    ASSERT_TRUE(holder.holding());

    const LoaderResult result = RunLoader({"--port", board.path()});

    EXPECT_EQ(result.exitStatus, 2) << result.err;
    EXPECT_TRUE(
        Contains(result.err, "(\\e]0;OWNED\\x07\\e[2J, PID " + std::to_string(holder.pid()) + ")"))
        << result.err;
    EXPECT_TRUE(HarmlessOnATerminal(result.err));
    EXPECT_TRUE(HarmlessOnATerminal(result.out));
    EXPECT_EQ(board.board.RawReceived(), "");
}

// Control bytes in what the operator or a script passes, each where the
// loader quotes it back.
struct QuotedCase : NamedCase {
    std::vector<std::string> arguments;
    int exitStatus;
    std::string shown;
    // Files the row needs beside the firmware, by name.
    std::vector<std::pair<std::string, std::string>> files = {};
};

class LoaderQuoting : public Loader, public ::testing::WithParamInterface<QuotedCase> {};

TEST_P(LoaderQuoting, ShowsOutsideBytesEscaped) {
    const QuotedCase& row = GetParam();
    WriteFirmware(Firmware(2));
    for (const auto& [name, content] : row.files) folder.WriteFile(name, content);

    const LoaderResult result = RunLoader(row.arguments);

    EXPECT_EQ(result.exitStatus, row.exitStatus) << result.err;
    EXPECT_TRUE(Contains(result.err + result.out, row.shown)) << result.err << result.out;
    EXPECT_TRUE(HarmlessOnATerminal(result.err)) << result.err;
    EXPECT_TRUE(HarmlessOnATerminal(result.out)) << result.out;
}

INSTANTIATE_TEST_SUITE_P(
    Arguments, LoaderQuoting,
    ::testing::Values(
        QuotedCase{{"Port"},
                   {"--port", "/dev/velmora8-none\x1b[2J\xFF"},
                   2,
                   "/dev/velmora8-none\\e[2J\\xFF kann nicht"},
        QuotedCase{{"File"},
                   {"--check-only", "--file", "fw\x1b]0;X\a\xFE.hex"},
                   5,
                   "Datei fw\\e]0;X\\x07\\xFE.hex kann nicht"},
        QuotedCase{{"Log"},
                   {"--port", "/dev/velmora8-none", "--log", "no-such-folder/\x1b[2J.log"},
                   9,
                   "no-such-folder/\\e[2J.log kann nicht geschrieben"},
        QuotedCase{{"TagTwice"},
                   {"--check-only", "--tag", "k\x1b[1m=1", "--tag", "k\x1b[1m=2"},
                   1,
                   "--tag k\\e[1m=2: derselbe"},
        // A file that is not the released one, named as given.
        QuotedCase{
            {"NotReleased"},
            {"--check-only", "--file", "fw\x1b[2J.hex", "--expect-sha256", std::string(64, 'a')},
            6,
            "Datei fw\\e[2J.hex ist nicht",
            {{"fw\x1b[2J.hex", ":00000001FF\r\n"}}},
        // A tag key of the job's, as --tag contradicts it.
        QuotedCase{{"TagContradictsTheJob"},
                   {"--check-only", "--job", "job.json", "--tag", "k\x1b[1m=2"},
                   1,
                   "--tag k\\e[1m: widerspricht",
                   {{"job.json",
                     "{\"schema\": 1, \"file\": \"Velmora8.hex\", "
                     "\"sha256\": \"" +
                         std::string(64, 'a') + "\", \"tags\": {\"k\\u001b[1m\": \"1\"}}"}}},
        QuotedCase{{"ParserError"}, {"--bogus\x1b[2J\a"}, 1, "--bogus\\e[2J\\x07"},
        QuotedCase{{"ParserValue"}, {"--wait", "9\x1b[2J"}, 1, "9\\e[2J"}),
    CaseName{});

// Names of adapters, as another user or a device's own serial number can
// make them, in the message of --port auto that lists them.
TEST_F(Loader, AdapterNamesInTheAutoPortMessageAreEscaped) {
    WriteFirmware(Firmware(2));
    ASSERT_EQ(mkdir("by-id", 0755), 0);
    ASSERT_EQ(symlink("/dev/null", "by-id/usb-\x1b]0;OWNED\a-if00"), 0);
    ASSERT_EQ(symlink("/dev/null", "by-id/usb-\xFF-if00"), 0);
    LoaderSetup setup;
    setup.environment = {"VELMORA8_SERIAL_BY_ID=" + folder.directory() + "/by-id"};

    LoaderProcess loader({"--port", "auto"}, setup);
    const LoaderResult result = loader.Finish();

    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_TRUE(Contains(result.err, "by-id/usb-\\e]0;OWNED\\x07-if00")) << result.err;
    EXPECT_TRUE(Contains(result.err, "by-id/usb-\\xFF-if00")) << result.err;
    EXPECT_TRUE(HarmlessOnATerminal(result.err)) << result.err;
}

// --- invalid UTF-8 in JSON -----------------------------------------------

TEST_F(Loader, TwoInvalidTagKeysStayTwoKeysInEveryEventAndRecord) {
    WriteFirmware(Firmware(2));
    PtyBoard board;

    const LoaderResult result =
        RunLoader({"--port", board.path(), "--json", "--log", "loads.log", "--tag", "\xFF=1",
                   "--tag", "\xFE=2", "--tag", "\\xFF=3"});

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    const Json tags = {{"\\xFF", "1"}, {"\\xFE", "2"}, {"\\x5CxFF", "3"}};
    const std::vector<Json> events = JsonLines(result);
    ASSERT_FALSE(events.empty());
    for (const Json& event : events) EXPECT_EQ(event["tags"], tags) << event.dump();
    const std::vector<Json> records = LogRecords(folder.ReadFile("loads.log"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["tags"], tags);
}

TEST_F(Loader, TagKeysThatAreOneKeyInJsonAreAUsageError) {
    WriteFirmware(Firmware(2));
    const LoaderResult result = RunLoader({"--check-only", "--tag", "\xFF=1", "--tag", "\xFF=2"});
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_TRUE(Contains(result.err, "--tag \\xFF=2: derselbe")) << result.err;
}

// --- devices that are no serial port -------------------------------------

// Every open of the path the loader made (any flags), from strace's trace.
std::vector<std::string> OpensOf(const std::string& trace, const std::string& path) {
    std::vector<std::string> opens;
    std::istringstream in(trace);
    for (std::string line; std::getline(in, line);) {
        if (line.find("open") != std::string::npos &&
            line.find("\"" + path + "\"") != std::string::npos)
            opens.push_back(line);
    }
    return opens;
}

bool HaveStrace() { return std::system("strace -V >/dev/null 2>&1") == 0; }

struct DeviceCase : NamedCase {
    std::string device;
};

class LoaderNoSerialDevice : public Loader, public ::testing::WithParamInterface<DeviceCase> {};

TEST_P(LoaderNoSerialDevice, IsRefusedWithoutBeingOpened) {
    const DeviceCase& row = GetParam();
    struct stat info {};
    if (stat(row.device.c_str(), &info) != 0) GTEST_SKIP() << row.device << " is not here";
    if (!HaveStrace()) GTEST_SKIP() << "strace is not installed";
    WriteFirmware(Firmware(2));

    const LoaderResult result = RunLoader({"--port", row.device, "--log", "loads.log"});
    // LeakSanitizer cannot work under ptrace and would end a sanitized
    // loader with an abort: the leak check is left to the other runs.
    const std::string command =
        std::string(
            "ASAN_OPTIONS=\"$ASAN_OPTIONS:detect_leaks=0\" strace -f -qq -e "
            "trace=open,openat -o trace.txt ") +
        VELMORA8_LOAD_PROGRAM + " --port " + row.device + " >/dev/null 2>&1";
    const int traced = std::system(command.c_str());

    EXPECT_EQ(result.exitStatus, 2) << result.err;
    EXPECT_TRUE(Contains(result.err, "kein serielles Ger\xC3\xA4t")) << result.err;
    EXPECT_EQ(LogRecords(folder.ReadFile("loads.log")).at(0)["outcome"], "port-cannot-be-opened");
    ASSERT_TRUE(WIFEXITED(traced)) << traced;
    EXPECT_EQ(WEXITSTATUS(traced), 2);
    const std::string trace = folder.ReadFile("trace.txt");
    ASSERT_FALSE(OpensOf(trace, "Velmora8.hex").empty()) << "the trace saw no open at all";
    const std::vector<std::string> opens = OpensOf(trace, row.device);
    EXPECT_TRUE(opens.empty()) << opens.front();
}

INSTANTIATE_TEST_SUITE_P(Devices, LoaderNoSerialDevice,
                         ::testing::Values(DeviceCase{{"Zero"}, "/dev/zero"},
                                           DeviceCase{{"Null"}, "/dev/null"},
                                           DeviceCase{{"PtyMultiplexer"}, "/dev/ptmx"},
                                           DeviceCase{{"PtyMultiplexerInPts"}, "/dev/pts/ptmx"},
                                           DeviceCase{{"Console"}, "/dev/tty0"},
                                           DeviceCase{{"Memory"}, "/dev/full"}),
                         CaseName{});

TEST_F(Loader, APseudoTerminalSlaveIsStillAPort) {
    WriteFirmware(Firmware(2));
    PtyBoard board;
    const LoaderResult result = RunLoader({"--port", board.path()});
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(board.board.Lines().size(), 3u);
}

TEST_F(Loader, ALinkToAPseudoTerminalMasterIsRefused) {
    WriteFirmware(Firmware(2));
    ASSERT_EQ(symlink("/dev/ptmx", "COM1"), 0);
    const LoaderResult result = RunLoader({"--port", "COM1"});
    EXPECT_EQ(result.exitStatus, 2) << result.err;
    EXPECT_TRUE(Contains(result.err, "kein serielles Ger\xC3\xA4t")) << result.err;
}

// --- output nobody reads -------------------------------------------------

constexpr int StallLines = 200;

// Standard output into a pipe that holds a page at most and is not read
// until the board has all its lines.
TEST_F(Loader, AStalledJsonReaderDoesNotHoldTheBoard) {
    WriteFirmware(Firmware(StallLines));
    PtyBoard board;
    Pipe out;
    ASSERT_GT(fcntl(out.ends[1], F_SETPIPE_SZ, 4096), 0);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    Started loader({"--port", board.path(), "--json"}, null, out.ends[1], null);
    close(null);
    out.CloseWriteEnd();

    // Without a queue the loader stops at the pipe's page, some 15 lines in.
    EXPECT_TRUE(board.board.WaitForAcknowledgements(StallLines + 1, 20s))
        << board.board.Lines().size();
    const std::vector<Json> events = ParseLines(out.ReadAll());

    EXPECT_EQ(loader.Wait(20s), 0);
    EXPECT_EQ(Count(events, "line"), StallLines + 1);
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["outcome"], "success");
}

// The operator's terminal stopped with Ctrl-S (output held by the tty).
TEST_F(Loader, ATerminalStoppedWithCtrlSDoesNotHoldTheBoard) {
    WriteFirmware(Firmware(StallLines));
    PtyBoard board;
    int master = -1;
    int slave = -1;
    winsize size{};
    size.ws_row = 24;
    size.ws_col = 100;
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, &size), 0);
    ASSERT_EQ(tcflow(slave, TCOOFF), 0);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    Started loader({"--port", board.path()}, null, slave, slave);
    close(null);

    EXPECT_TRUE(board.board.WaitForAcknowledgements(StallLines + 1, 20s))
        << board.board.Lines().size();
    // What it waits to show stays for the terminal, until Ctrl-Q.
    EXPECT_EQ(loader.Wait(300ms), -2) << "ended with its output unshown";
    ASSERT_EQ(tcflow(slave, TCOON), 0);
    close(slave);
    std::string shown;
    char buffer[4096];
    for (;;) {
        pollfd ready{master, POLLIN, 0};
        if (poll(&ready, 1, 5000) <= 0) break;
        const ssize_t got = read(master, buffer, sizeof buffer);
        if (got <= 0) break;
        shown.append(buffer, static_cast<std::size_t>(got));
    }
    close(master);

    EXPECT_EQ(loader.Wait(20s), 0);
    EXPECT_TRUE(Contains(shown, Succeeded)) << shown;
    EXPECT_TRUE(
        Contains(shown, std::to_string(StallLines + 1) + "/" + std::to_string(StallLines + 1)))
        << shown;
}

// A reader that stalls past the queue's bound: the board is cancelled, the
// record written, and why is said, while the reader still sleeps.
TEST_F(Loader, AReaderStalledPastTheBoundCancelsTheBoardInsteadOfHoldingIt) {
    constexpr int Lines = 2000;
    WriteFirmware(Firmware(Lines));
    PtyBoard board;
    Pipe out;
    ASSERT_GT(fcntl(out.ends[1], F_SETPIPE_SZ, 4096), 0);
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    // Long events fill the bound within some hundred lines.
    Started loader({"--port", board.path(), "--json", "--log", "loads.log", "--tag",
                    "note=" + std::string(4000, 'n')},
                   null, out.ends[1], null);
    close(null);
    out.CloseWriteEnd();

    const auto recorded = [&] { return Contains(folder.ReadFile("loads.log"), "\n"); };
    for (int i = 0; i < 2000 && !recorded(); ++i) std::this_thread::sleep_for(10ms);
    ASSERT_TRUE(recorded()) << "no record while the reader stalls";
    const std::vector<Json> records = LogRecords(folder.ReadFile("loads.log"));
    const std::vector<Json> events = ParseLines(out.ReadAll());

    EXPECT_EQ(loader.Wait(20s), 130);
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["outcome"], "cancelled");
    EXPECT_LT(records[0]["lines_sent"].get<int>(), Lines);
    EXPECT_LT(board.board.Lines().size(), static_cast<std::size_t>(Lines));
    ASSERT_FALSE(events.empty());
    EXPECT_EQ(events.back()["outcome"], "cancelled");
    EXPECT_TRUE(Contains(events.back()["messages"].dump(), "Die Ausgabe wird nicht mehr gelesen"))
        << events.back().dump();
}

// SIGPIPE of the loader's own write: nobody reads its output any more, the
// board goes on to its end and its record.
TEST_F(Loader, AReaderThatGoesAwayLeavesTheBoardLoading) {
    WriteFirmware(Firmware(StallLines));
    PtyBoard board;
    Pipe out;
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    Started loader({"--port", board.path(), "--json", "--log", "loads.log"}, null, out.ends[1],
                   null);
    close(null);
    out.CloseWriteEnd();
    ASSERT_TRUE(board.board.WaitForAcknowledgements(5, 20s));
    out.CloseReadEnd();

    EXPECT_EQ(loader.Wait(20s), 0);
    EXPECT_EQ(board.board.Lines().size(), static_cast<std::size_t>(StallLines + 1));
    const std::vector<Json> records = LogRecords(folder.ReadFile("loads.log"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["outcome"], "success");
}

// --- the options only a batch's parent gives -----------------------------

struct ChildOptionCase : NamedCase {
    std::vector<std::string> arguments;
    bool throughAPipe;  // standard input a pipe, as the parent gives it
    std::string named;  // the option the message names
};

class ChildOptionByHand : public Loader, public ::testing::WithParamInterface<ChildOptionCase> {};

TEST_P(ChildOptionByHand, IsAUsageErrorBeforeAnythingElse) {
    const ChildOptionCase& row = GetParam();
    WriteFirmware(Firmware(2));
    PtyBoard board;
    std::vector<std::string> arguments{"--port", board.path(), "--log", "loads.log"};
    arguments.insert(arguments.end(), row.arguments.begin(), row.arguments.end());
    Pipe in;
    Pipe err;
    const int null = open("/dev/null", O_RDWR | O_CLOEXEC);
    Started loader(arguments, row.throughAPipe ? in.ends[0] : null, null, err.ends[1]);
    close(null);
    err.CloseWriteEnd();
    const std::string said = err.ReadAll();

    EXPECT_EQ(loader.Wait(20s), 1) << said;
    EXPECT_TRUE(Contains(said, row.named + ": nur f\xC3\xBCr einen Kindprozess")) << said;
    EXPECT_EQ(board.board.RawReceived(), "");
    struct stat log {};
    EXPECT_NE(stat("loads.log", &log), 0) << "nothing is done before the refusal";
}

INSTANTIATE_TEST_SUITE_P(
    Options, ChildOptionByHand,
    ::testing::Values(
        ChildOptionCase{{"HugeSize"}, {"--from-parent", "99999999999999"}, false, "--from-parent"},
        ChildOptionCase{
            {"HugeSizeThroughAPipe"}, {"--from-parent", "99999999999999"}, true, "--from-parent"},
        ChildOptionCase{
            {"NegativeSizeThroughAPipe"}, {"--from-parent", "-2"}, true, "--from-parent"},
        ChildOptionCase{{"SmallSizeWithoutPipe"}, {"--from-parent", "3"}, false, "--from-parent"},
        ChildOptionCase{{"RunId"}, {"--run-id", "x"}, true, "--run-id"},
        ChildOptionCase{{"AutoDevice"}, {"--auto-device", "/dev/ttyS0"}, true, "--auto-device"}),
    CaseName{});

}  // namespace
