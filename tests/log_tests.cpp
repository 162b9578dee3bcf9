// The log as the loader writes it, run as a process against boards on
// pseudo-terminals: the chain of records and its check (--verify-log), a
// link planted where the log should be, a file system too full for a
// record, a lock that another process holds, the permissions of a new log.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "case_name.h"
#include "loader_helpers.h"
#include "second_user.h"

namespace {

using namespace std::chrono_literals;

constexpr int ChainBroken = 11;
constexpr int LogRefused = 9;
const std::string Records = "Datens\xC3\xA4tze: ";

std::vector<std::string> SplitLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
}

std::string JoinWithEnds(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

// Loads one board on a pty of its own with the log given.
LoaderResult LoadOne(const std::vector<std::string>& extra = {}) {
    PtyBoard board;
    std::vector<std::string> arguments{"--port", board.path()};
    arguments.insert(arguments.end(), extra.begin(), extra.end());
    return RunLoader(arguments);
}

class Log : public Loader {
protected:
    void SetUp() override { WriteFirmware(Firmware(2)); }
};

TEST_F(Log, RecordsOfSeveralLoadersAtOnceFormOneChain) {
    const std::string older = "{\"from\":\"an older loader\"}\n";
    folder.WriteFile("loads.log", older);
    std::vector<std::unique_ptr<PtyBoard>> boards;
    std::vector<std::string> arguments{"--log", "loads.log"};
    for (int i = 0; i < 6; ++i) {
        boards.push_back(std::make_unique<PtyBoard>());
        arguments.insert(arguments.end(), {"--port", boards.back()->path()});
    }
    PtyBoard alone;
    LoaderProcess second({"--log", "loads.log", "--port", alone.path()});
    const LoaderResult several = RunLoader(arguments);
    const LoaderResult single = second.Finish();
    ASSERT_EQ(several.exitStatus, 0) << several.err;
    ASSERT_EQ(single.exitStatus, 0) << single.err;

    const std::string log = folder.ReadFile("loads.log");
    const auto lines = SplitLines(log);
    ASSERT_EQ(lines.size(), 8u) << log;
    const auto records = LogRecords(log.substr(older.size()));
    for (std::size_t i = 1; i < lines.size(); ++i) {
        EXPECT_EQ(records[i - 1]["prev_sha256"], Sha256Of(lines[i - 1])) << "line " << i + 1;
    }
    const LoaderResult verified = RunLoader({"--verify-log", "loads.log"});
    EXPECT_EQ(verified.exitStatus, 0) << verified.out << verified.err;
    EXPECT_EQ(verified.out,
              "Protokolldatei loads.log: Kette vollst\xC3\xA4ndig, " + Records + "7\n");
}

TEST_F(Log, TheFirstRecordOfANewLogLinksToNoLine) {
    ASSERT_EQ(LoadOne({"--log", "new.log"}).exitStatus, 0);
    const auto records = LogRecords(folder.ReadFile("new.log"));
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]["prev_sha256"], std::string(64, '0'));
}

// The log of five boards, loaded one after the other, then changed as the
// case says; --verify-log names the first line that no longer holds.
struct Tampering : NamedCase {
    std::vector<std::string> (*change)(std::vector<std::string>);
    std::string report;  // after "Protokolldatei loads.log: "; empty: whole
};

class LogChain : public Log, public ::testing::WithParamInterface<Tampering> {};

TEST_P(LogChain, VerifyNamesTheFirstLineThatWasChanged) {
    for (int board = 0; board < 5; ++board)
        ASSERT_EQ(LoadOne({"--log", "loads.log"}).exitStatus, 0);
    const auto lines = SplitLines(folder.ReadFile("loads.log"));
    ASSERT_EQ(lines.size(), 5u);
    folder.WriteFile("loads.log", JoinWithEnds(GetParam().change(lines)));

    const LoaderResult result = RunLoader({"--verify-log", "loads.log"});

    const bool whole = GetParam().report.empty();
    EXPECT_EQ(result.exitStatus, whole ? 0 : ChainBroken) << result.out << result.err;
    EXPECT_EQ(result.out, "Protokolldatei loads.log: " +
                              (whole ? "Kette vollst\xC3\xA4ndig, " + Records + "5"
                                     : "Kette unterbrochen bei Zeile " + GetParam().report) +
                              "\n");
    EXPECT_EQ(result.err, "");
}

std::vector<std::string> Unchanged(std::vector<std::string> lines) { return lines; }
std::vector<std::string> EditLine2(std::vector<std::string> lines) {
    const std::size_t at = lines[1].find("\"lines_sent\":3");
    lines[1].replace(at, 14, "\"lines_sent\":2");
    return lines;
}
std::vector<std::string> DeleteLine3(std::vector<std::string> lines) {
    lines.erase(lines.begin() + 2);
    return lines;
}
std::vector<std::string> DeleteLine1(std::vector<std::string> lines) {
    lines.erase(lines.begin());
    return lines;
}
// A record made up from line 2, with a serial of its own, put in as line 3.
std::vector<std::string> InsertMadeUpRecord(std::vector<std::string> lines) {
    std::string made = lines[1];
    made.replace(made.find("\"serial\":null"), 13, "\"serial\":\"SN-1\"");
    lines.insert(lines.begin() + 2, made);
    return lines;
}
std::vector<std::string> InsertText(std::vector<std::string> lines) {
    lines.insert(lines.begin() + 2, "board 3 loaded fine");
    return lines;
}
std::vector<std::string> CopyLine1AsLine4(std::vector<std::string> lines) {
    lines.insert(lines.begin() + 3, lines[0]);
    return lines;
}
std::vector<std::string> MoveLine4Up(std::vector<std::string> lines) {
    const std::string moved = lines[3];
    lines.erase(lines.begin() + 3);
    lines.insert(lines.begin() + 1, moved);
    return lines;
}
std::vector<std::string> MoveLine2Down(std::vector<std::string> lines) {
    const std::string moved = lines[1];
    lines.erase(lines.begin() + 1);
    lines.insert(lines.begin() + 3, moved);
    return lines;
}
std::vector<std::string> EditTheLink(std::vector<std::string> lines) {
    const std::size_t at = lines[2].find("\"prev_sha256\":\"") + 15;
    lines[2][at] = lines[2][at] == '0' ? '1' : '0';
    return lines;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LogChain,
    ::testing::Values(
        Tampering{"Whole", Unchanged, ""},
        Tampering{"Edited", EditLine2,
                  "3: Zeile 2 ge\xC3\xA4ndert, oder die Zeile nach ihr gel\xC3\xB6scht."},
        Tampering{"Deleted", DeleteLine3,
                  "3: Zeile 2 ge\xC3\xA4ndert, oder die Zeile nach ihr gel\xC3\xB6scht."},
        Tampering{"FirstDeleted", DeleteLine1, "1: Zeilen vor Zeile 1 gel\xC3\xB6scht."},
        Tampering{"Inserted", InsertMadeUpRecord, "3: Zeile 3 eingef\xC3\xBCgt."},
        Tampering{"InsertedText", InsertText, "3: Zeile 3 eingef\xC3\xBCgt."},
        Tampering{"Copied", CopyLine1AsLine4,
                  "4: Zeile 4 eingef\xC3\xBCgt, eine Kopie von Zeile 1."},
        Tampering{"MovedUp", MoveLine4Up, "2: Zeile 2 verschoben; sie geh\xC3\xB6rt vor Zeile 5."},
        Tampering{"MovedDown", MoveLine2Down, "2: Zeile 4 verschoben; sie stand vor Zeile 2."},
        Tampering{"LinkEdited", EditTheLink,
                  "3: Zeile 2 ge\xC3\xA4ndert, oder die Zeile nach ihr gel\xC3\xB6scht."}),
    CaseName{});

TEST_F(Log, VerifyOfALogThatCannotBeReadIsNoWholeChain) {
    const LoaderResult result = RunLoader({"--verify-log", "missing.log"});
    EXPECT_EQ(result.exitStatus, ChainBroken);
    EXPECT_EQ(result.err, "Protokolldatei missing.log kann nicht gelesen werden!\n");
}

// A link where the log should be, as another user of a shared folder could
// plant it: refused before anything is sent, and its target stays as it
// was, unless --log-follow-links asks for it.
struct Planted : NamedCase {
    bool follow;
};

class LogLink : public Log, public ::testing::WithParamInterface<Planted> {};

// Plants the link as the second user in the folder opened to everyone; as
// the test's own user where no second user can be made (the loader's
// refusal does not depend on who made the link).
void PlantLink(const std::string& target, const std::string& name) {
    const SecondUser user;
    if (!user.Usable()) {
        std::filesystem::create_symlink(target, name);
        return;
    }
    ASSERT_EQ(chmod(".", 0777), 0);
    const pid_t planter = fork();
    ASSERT_GE(planter, 0);
    if (planter == 0) _exit(user.Become() && symlink(target.c_str(), name.c_str()) == 0 ? 0 : 1);
    int status = 0;
    waitpid(planter, &status, 0);
    ASSERT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the second user planted no link";
}

TEST_P(LogLink, IsRefusedUnlessAskedFor) {
    const std::string victim = "keep: this file is not a log\n";
    std::filesystem::create_directory("other");
    folder.WriteFile("other/victim", victim);
    PlantLink(std::filesystem::absolute("other/victim").string(), "loads.log");
    PtyBoard board;
    std::vector<std::string> arguments{"--port", board.path(), "--log", "loads.log"};
    if (GetParam().follow) arguments.push_back("--log-follow-links");

    const LoaderResult result = RunLoader(arguments);

    const std::string after = folder.ReadFile("other/victim");
    if (GetParam().follow) {
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        ASSERT_EQ(after.substr(0, victim.size()), victim);
        EXPECT_EQ(LogRecords(after.substr(victim.size())).size(), 1u) << after;
        return;
    }
    EXPECT_EQ(result.exitStatus, LogRefused);
    EXPECT_EQ(result.err,
              "Protokolldatei loads.log kann nicht geschrieben werden!\n"
              "Sie ist ein symbolischer Link (--log-follow-links l\xC3\xA4sst ihn zu).\n");
    EXPECT_EQ(after, victim);
    EXPECT_EQ(board.board.RawReceived(), "") << "not even the probe";
}

INSTANTIATE_TEST_SUITE_P(Cases, LogLink,
                         ::testing::Values(Planted{"Refused", false}, Planted{"Followed", true}),
                         CaseName{});

TEST_F(Log, ANewLogIsMadeForOwnerAndGroupOnly) {
    const mode_t before = umask(0);
    const LoaderResult result = LoadOne({"--log", "loads.log"});
    umask(before);
    ASSERT_EQ(result.exitStatus, 0) << result.err;
    struct stat info {};
    ASSERT_EQ(stat("loads.log", &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
}

// A tmpfs of the given size in the folder "small", for as long as it lives.
class SmallFileSystem {
public:
    explicit SmallFileSystem(const std::string& size) {
        std::filesystem::create_directory("small");
        path_ = std::filesystem::absolute("small").string();
        mounted_ = mount("tmpfs", path_.c_str(), "tmpfs", MS_NOSUID | MS_NODEV,
                         ("size=" + size + ",mode=0755").c_str()) == 0;
    }
    ~SmallFileSystem() {
        if (mounted_) umount2(path_.c_str(), MNT_DETACH);
    }
    SmallFileSystem(const SmallFileSystem&) = delete;
    SmallFileSystem& operator=(const SmallFileSystem&) = delete;
    bool Mounted() const { return mounted_; }

private:
    std::string path_;
    bool mounted_ = false;
};

// The record must fit before a board is touched: less than 1 MiB free on
// the log's file system is refused, more is taken.
struct Room : NamedCase {
    std::string size;
    bool refused;
};

class LogRoom : public Log, public ::testing::WithParamInterface<Room> {};

TEST_P(LogRoom, LessThanOneMebibyteFreeIsRefusedBeforeTheBoard) {
    const SmallFileSystem small(GetParam().size);
    if (!small.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root (CAP_SYS_ADMIN)";
    PtyBoard board;

    const LoaderResult result = RunLoader({"--port", board.path(), "--log", "small/loads.log"});

    if (!GetParam().refused) {
        EXPECT_EQ(result.exitStatus, 0) << result.err;
        EXPECT_EQ(LogRecords(folder.ReadFile("small/loads.log")).size(), 1u);
        return;
    }
    EXPECT_EQ(result.exitStatus, LogRefused);
    EXPECT_EQ(result.err,
              "Protokolldatei small/loads.log kann nicht geschrieben werden!\n"
              "Auf ihrem Laufwerk ist weniger als 1 MiB frei.\n");
    EXPECT_EQ(board.board.RawReceived(), "") << "not even the probe";
}

INSTANTIATE_TEST_SUITE_P(Cases, LogRoom,
                         ::testing::Values(Room{"HalfAMebibyte", "512k", true},
                                           Room{"FourMebibytes", "4m", false}),
                         CaseName{});

// Writes path until the file system it is on has no room left.
void FillUp(const std::string& path) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    ASSERT_GE(fd, 0) << path << ": " << std::strerror(errno);
    const std::string block(64 * 1024, 'x');
    ssize_t written = 0;
    do {
        written = write(fd, block.data(), block.size());
    } while (written > 0 || (written < 0 && errno == EINTR));
    const int error = errno;
    close(fd);
    EXPECT_EQ(error, ENOSPC) << path;
}

// The disk fills up while the board loads, after the log was found to have
// room: the record that no longer fits is not taken as written. The board
// loaded, its outcome says it has no record, the exit is 9, and the log
// holds no piece of the record.
TEST_F(Log, ARecordThatNoLongerFitsOnTheDiskIsNotTakenAsWritten) {
    const SmallFileSystem small("4m");
    if (!small.Mounted()) GTEST_SKIP() << "mounting a tmpfs needs root (CAP_SYS_ADMIN)";
    WriteFirmware(Firmware(20));
    BoardOptions slow;
    slow.replyDelayMs = 10;
    PtyBoard board(slow);
    LoaderProcess loader({"--port", board.path(), "--json", "--log", "small/loads.log"});
    ASSERT_TRUE(board.board.WaitForAcknowledgements(2, 20s)) << loader.OutSoFar();
    FillUp("small/filler");

    const LoaderResult result = loader.Finish();

    EXPECT_EQ(result.exitStatus, LogRefused) << result.err << result.out;
    const Json outcome = OutcomeOf(result);
    EXPECT_EQ(outcome["outcome"], "success");
    EXPECT_EQ(outcome["logged"], false);
    EXPECT_EQ(outcome["messages"].back(),
              "Protokolldatei small/loads.log kann nicht geschrieben werden!");
    EXPECT_EQ(board.board.Acknowledgements(), 21) << "the board itself was loaded whole";
    EXPECT_EQ(folder.ReadFile("small/loads.log"), "");
}

// Another process holds a shared lock on the log for HoldFor (a reader that
// means harm, or a backup): no record is given up for it, the wait is
// reported with the holder after 2 s. 3 s is the shortest hold that shows
// the report with a margin.
constexpr auto HoldFor = 3s;

TEST_F(Log, ALockHeldByAnotherProcessIsWaitedForAndEveryRecordWritten) {
    folder.WriteFile("loads.log", "");
    int ready[2];
    ASSERT_EQ(pipe(ready), 0);
    const pid_t holder = fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        const int fd = open("loads.log", O_RDONLY | O_CLOEXEC);
        const bool locked = fd >= 0 && flock(fd, LOCK_SH) == 0;
        (void)!write(ready[1], locked ? "1" : "0", 1);
        std::this_thread::sleep_for(HoldFor);
        _exit(0);
    }
    close(ready[1]);
    char locked = '0';
    ASSERT_EQ(read(ready[0], &locked, 1), 1);
    close(ready[0]);
    ASSERT_EQ(locked, '1');
    std::vector<std::unique_ptr<PtyBoard>> boards;
    std::vector<std::string> arguments{"--log", "loads.log"};
    for (int i = 0; i < 3; ++i) {
        boards.push_back(std::make_unique<PtyBoard>());
        arguments.insert(arguments.end(), {"--port", boards.back()->path()});
    }
    const auto start = std::chrono::steady_clock::now();

    const LoaderResult result = RunLoader(arguments);

    const auto took = std::chrono::steady_clock::now() - start;
    int status = 0;
    waitpid(holder, &status, 0);
    EXPECT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_EQ(LogRecords(folder.ReadFile("loads.log")).size(), boards.size());
    EXPECT_GE(took, HoldFor - 500ms) << "the records waited for the lock";
    EXPECT_TRUE(Contains(result.err, "Protokolldatei loads.log ist gesperrt von Prozess " +
                                         std::to_string(holder) + "; es wird gewartet."))
        << result.err;
    EXPECT_EQ(RunLoader({"--verify-log", "loads.log"}).exitStatus, 0);
}

// A station whose log stops taking records: the board it happens to is the
// station's last, counted by what became of it, and exit 9.
struct Spoilt : NamedCase {
    bool duringTheDownload;  // else between boards, before the next is touched
};

class StationLog : public Log, public ::testing::WithParamInterface<Spoilt> {};

std::vector<Json> Named(const std::vector<Json>& events, const std::string& name) {
    std::vector<Json> named;
    for (const Json& event : events) {
        if (event.value("event", "") == name) named.push_back(event);
    }
    return named;
}

TEST_P(StationLog, StopsAtTheBoardWhoseRecordCannotBeWritten) {
    WriteFirmware(Firmware(20));
    BoardOptions slow;
    slow.replyDelayMs = 10;
    PtyBoard board(slow);
    LoaderProcess loader(
        {"--port", board.path(), "--repeat", "--count", "3", "--json", "--log", "loads.log"},
        /*outOnTerminal=*/true);
    ASSERT_TRUE(loader.WaitForOut("\"event\":\"waiting\"")) << loader.OutSoFar();
    const auto spoil = [] {
        std::filesystem::remove("loads.log");
        std::filesystem::create_directory("loads.log");
    };
    if (!GetParam().duringTheDownload) spoil();
    loader.Type("\n");
    if (GetParam().duringTheDownload) {
        const auto deadline = std::chrono::steady_clock::now() + 20s;
        // The second board's session, two lines into it.
        while ((board.board.Probes() < 2 || board.board.Acknowledgements() < 2) &&
               std::chrono::steady_clock::now() < deadline)
            std::this_thread::sleep_for(5ms);
        spoil();
    }
    const LoaderResult result = loader.Finish();

    EXPECT_EQ(result.exitStatus, LogRefused) << result.err << result.out;
    const auto events = TerminalJsonLines(result.out);
    const auto outcomes = Named(events, "outcome");
    ASSERT_EQ(outcomes.size(), 2u) << "no third board: " << result.out;
    EXPECT_EQ(outcomes[0]["outcome"], "success");
    EXPECT_FALSE(outcomes[0].contains("logged"));
    const auto summary = Named(events, "summary");
    ASSERT_EQ(summary.size(), 1u);
    EXPECT_EQ(summary[0]["exit"], LogRefused);
    if (GetParam().duringTheDownload) {
        EXPECT_EQ(outcomes[1]["outcome"], "success");
        EXPECT_EQ(outcomes[1]["logged"], false);
        EXPECT_EQ(outcomes[1]["exit"], LogRefused);
        EXPECT_EQ(summary[0]["loaded"], 2) << "counted by what became of the board";
        EXPECT_EQ(summary[0]["failed"], 0);
        EXPECT_EQ(board.board.Probes(), 2);
    } else {
        EXPECT_EQ(outcomes[1]["outcome"], "log-cannot-be-written");
        EXPECT_EQ(outcomes[1]["lines_sent"], 0);
        EXPECT_EQ(summary[0]["loaded"], 1);
        EXPECT_EQ(summary[0]["failed"], 1);
        EXPECT_EQ(board.board.Probes(), 1) << "the second board was never touched";
    }
}

INSTANTIATE_TEST_SUITE_P(Cases, StationLog,
                         ::testing::Values(Spoilt{"BetweenBoards", false},
                                           Spoilt{"DuringTheDownload", true}),
                         CaseName{});

}  // namespace
