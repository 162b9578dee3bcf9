// What a workshop throws at the tool: cables pulled, boards that reset or
// run wild, odd entries where the port, the firmware or the setting file
// should be. Each case must end with the outcome the download prescribes,
// with nothing lost, nothing cut, nothing spinning and nothing hanging.
#include <fcntl.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <vector>

#include "board_fixture.h"
#include "case_name.h"
#include "engine_test.h"
#include "download.h"
#include "firmware.h"
#include "port_setting.h"
#include "pty_helpers.h"
#include "serial_link.h"
#include "test_platform.h"
#include "texts.h"

namespace {

// Resident memory of this process, in kilobytes.
long ResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == "VmRSS:") {
            long value = 0;
            status >> value;
            return value;
        }
        status.ignore(4096, '\n');
    }
    return -1;
}

using Fault = EngineTest;

TEST_F(Fault, CablePulledMidTransferNeitherSpinsNorHangsAndTheCableCanComeBack) {
    const auto lines = HexLines(5);
    folder.StartBoard(1);
    folder.WriteFile(FirmwareFileName, JoinLines(lines));
    int passesBeforePull = 0;
    platform.OnProcessMessages = [&](TestPlatform& p) {
        if (passesBeforePull == 0 && p.Status == lines[2]) {
            passesBeforePull = p.Passes;
            folder.PullCable();
        }
    };
    const Events events = Run();
    ASSERT_GT(passesBeforePull, 0);
    EXPECT_EQ(events.back(), ErrorEvent(texts::TransmissionError));
    // Ticks come only when a pass blocked for its whole slice: a wait that
    // spun on the dead device would run up passes without ticks (and never
    // end, the countdown never falling).
    EXPECT_LE(platform.Passes - passesBeforePull, platform.Ticks + 2);
    EXPECT_GE(platform.Ticks, ReplyTimeoutTicks - 1);
    EXPECT_EQ(PortIsOpen, 0);

    // The adapter plugged in again (a new device behind the same COM1).
    folder.StartBoard(1);
    platform.OnProcessMessages = nullptr;
    EXPECT_EQ(Run(), SucceededEvents(lines));
    EXPECT_EQ(folder.LinesAfter(5), lines);
}

TEST_F(Fault, FloodInPlaceOfAReplyIsTakenAsRepliesWithoutMemoryGrowth) {
    const auto lines = HexLines(4);
    BoardOptions options;
    options.floodAtLine = 2;
    folder.StartBoard(1, options);
    folder.WriteFile(FirmwareFileName, JoinLines(lines));
    const long before = ResidentKilobytes();
    // Any chunk whose first byte is not zero is a reply: the flood answers
    // the lines after it before the board itself gets to them.
    EXPECT_EQ(Run(), SucceededEvents(lines));
    const long after = ResidentKilobytes();
    EXPECT_EQ(folder.LinesAfter(4), lines);
    EXPECT_EQ(folder.Acknowledgements(), 4);
    EXPECT_LT(after - before, 512) << "the host keeps no more of the flood than one poll's 50 bytes";
}

TEST_F(Fault, ReplyJustBeforeTheTimeOutRunsOutCounts) {
    const auto lines = HexLines(1);
    BoardOptions silent;
    silent.silentFromLine = 1;
    folder.StartBoard(1, silent);
    folder.WriteFile(FirmwareFileName, JoinLines(lines));
    const int master = folder.pty().masterFd();
    platform.OnProcessMessages = [&, answered = false](TestPlatform& p) mutable {
        if (!answered && p.Status == lines[0] && Countdown == 1) {
            answered = true;
            WriteToHost(master, "K");
            ASSERT_TRUE(WaitQueued());
        }
    };
    EXPECT_EQ(Run(), SucceededEvents(lines));
    EXPECT_GE(platform.Ticks, ReplyTimeoutTicks - 1);
}

TEST_F(Fault, BoardThatResetsMidTransferStopsTheDownloadAtThatLine) {
    const auto lines = HexLines(6);
    BoardOptions options;
    options.silentFromLine = 4;
    folder.StartBoard(1, options);
    folder.WriteFile(FirmwareFileName, JoinLines(lines));
    Events expected = ShownEvents({lines[0], lines[1], lines[2], lines[3]});
    expected.push_back(ErrorEvent(texts::TransmissionError));
    EXPECT_EQ(Run(), expected);
    EXPECT_EQ(folder.LinesAfter(3), (std::vector<std::string>{lines[0], lines[1], lines[2], lines[3]}));
}

struct FirmwareCase {
    const char* name;
    std::string content;
    std::vector<std::string> sent;  // what the board must receive, in order
    bool succeeds;
};

void PrintTo(const FirmwareCase& c, std::ostream* out) { *out << c.name; }

class FirmwareContent : public Fault, public ::testing::WithParamInterface<FirmwareCase> {};

TEST_P(FirmwareContent, BoardReceivesExactlyTheLinesSentWhole) {
    const FirmwareCase& c = GetParam();
    folder.StartBoard(1);
    folder.WriteFile(FirmwareFileName, c.content);
    const Events events = Run();
    EXPECT_EQ(folder.LinesAfter(static_cast<int>(c.sent.size())), c.sent);
    EXPECT_EQ(folder.Acknowledgements(), static_cast<int>(c.sent.size()));
    if (c.succeeds) {
        EXPECT_EQ(events, SucceededEvents(c.sent));
    } else {
        EXPECT_EQ(events.back(), ErrorEvent(texts::InvalidLine));
    }
}

const std::vector<std::string> Three = HexLines(3);

INSTANTIATE_TEST_SUITE_P(
    Fault, FirmwareContent,
    ::testing::Values(
        FirmwareCase{"CtrlZEndsTheFile", Three[0] + "\r\n" + Three[1] + "\r\n\x1A" + Three[2] + "\r\n",
                     {Three[0], Three[1]}, true},
        FirmwareCase{"CarriageReturnInMidLineIsDropped",
                     Three[0].substr(0, 20) + "\r" + Three[0].substr(20) + "\n" + Three[1] + "\n",
                     {Three[0], Three[1]}, true},
        FirmwareCase{"UnixLineEnds", Three[0] + "\n" + Three[1] + "\n" + Three[2] + "\n", Three, true},
        FirmwareCase{"ZeroByteStopsBeforeTheLine",
                     Three[0] + "\r\n" + Three[1].substr(0, 9) + std::string(1, '\0') +
                         Three[1].substr(10) + "\r\n" + Three[2] + "\r\n",
                     {Three[0]}, false},
        FirmwareCase{"LongLineStopsBeforeIt",
                     Three[0] + "\r\n" + Three[1] + Three[2] + "\r\n" + Three[2] + "\r\n", {Three[0]},
                     false}),
    CaseName{});

TEST_F(Fault, BinaryGarbageGoesOutOnlyAsWholeLines) {
    // Lines of random bytes (none zero, none a line end), then one too long
    // to go out whole, then more: the board must get the lines before the
    // long one, byte for byte, and nothing of it or after it.
    std::mt19937 random(8);
    std::uniform_int_distribution<int> byte(1, 255);
    auto garbage = [&](int length) {
        std::string line;
        while (static_cast<int>(line.size()) < length) {
            const int b = byte(random);
            // '?' would start a new session of the simulated board and ':' a
            // hex record it frames by length; neither is about the host.
            if (b != '\n' && b != '\r' && b != 0x1A && b != '?' && b != ':') {
                line += static_cast<char>(b);
            }
        }
        return line;
    };
    std::uniform_int_distribution<int> length(1, 49);
    std::string content, expected;
    for (int i = 0; i < 20; ++i) {
        const std::string line = garbage(length(random));
        content += line + "\n";
        expected += line;
    }
    const std::string tooLong = garbage(60);
    content += tooLong + "\n" + garbage(10) + "\n";

    BoardOptions options;
    options.quietGapMs = 15;  // garbage is no hex record: its end is the quiet gap
    folder.StartBoard(1, options);
    folder.WriteFile(FirmwareFileName, content);
    const Events events = Run();
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events[events.size() - 2], StatusEvent(tooLong.substr(0, 49)));
    EXPECT_EQ(events.back(), ErrorEvent(texts::InvalidLine));
    std::string received;
    for (const auto& line : folder.LinesAfter(20)) received += line;
    EXPECT_EQ(received, expected);
    EXPECT_EQ(folder.Acknowledgements(), 20);
}

TEST_F(Fault, EndlessLineOfHundredMegabytesIsStreamedNotLoaded) {
    folder.StartBoard(1);
    {
        std::ofstream out(FirmwareFileName, std::ios::binary);
        const std::string block(1 << 20, 'A');
        for (int i = 0; i < 100; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    const long before = ResidentKilobytes();
    const Events events = Run();
    const long after = ResidentKilobytes();
    EXPECT_EQ(events, (Events{StatusEvent(texts::SearchingController), StatusEvent(std::string(49, 'A')),
                              ErrorEvent(texts::InvalidLine)}));
    EXPECT_TRUE(folder.LinesAfter(0).empty());
    EXPECT_LT(after - before, 4096);
}

struct UnopenableFirmwareCase {
    const char* name;
    void (*make)();
};

void PrintTo(const UnopenableFirmwareCase& c, std::ostream* out) { *out << c.name; }

class UnopenableFirmware : public Fault,
                           public ::testing::WithParamInterface<UnopenableFirmwareCase> {};

TEST_P(UnopenableFirmware, IsReportedWithoutWaiting) {
    folder.StartBoard(1);
    GetParam().make();
    EXPECT_EQ(Run(), (Events{StatusEvent(texts::SearchingController),
                             InformationEvent(texts::FileCannotBeOpened)}));
    EXPECT_TRUE(folder.LinesAfter(0).empty());
}

INSTANTIATE_TEST_SUITE_P(
    Fault, UnopenableFirmware,
    ::testing::Values(
        UnopenableFirmwareCase{"Fifo", [] { ASSERT_EQ(mkfifo(FirmwareFileName, 0644), 0); }},
        UnopenableFirmwareCase{"Directory",
                               [] { ASSERT_TRUE(std::filesystem::create_directory(FirmwareFileName)); }},
        // A link that points at itself cannot be opened, not even by root.
        UnopenableFirmwareCase{"Unreadable",
                               [] { std::filesystem::create_symlink(FirmwareFileName, FirmwareFileName); }},
        UnopenableFirmwareCase{"DanglingLink",
                               [] { std::filesystem::create_symlink("gone.hex", FirmwareFileName); }},
        UnopenableFirmwareCase{"Device",
                               [] { std::filesystem::create_symlink("/dev/zero", FirmwareFileName); }}),
    CaseName{});

struct SettingCase {
    const char* name;
    void (*make)();
    int expected;
};

void PrintTo(const SettingCase& c, std::ostream* out) { *out << c.name; }

class OddSettingFile : public ::testing::TestWithParam<SettingCase> {};

TEST_P(OddSettingFile, StartsWithAUsablePort) {
    BoardFixture folder;
    GetParam().make();
    PortNumber = 0;
    LoadPortSetting();
    EXPECT_EQ(PortNumber, GetParam().expected);
}

void WriteHuge(const std::string& first) {
    std::ofstream out(PortSettingFileName, std::ios::binary);
    out << first;
    const std::string block(1 << 20, 'x');
    for (int i = 0; i < 64; ++i) out.write(block.data(), static_cast<std::streamsize>(block.size()));
}

INSTANTIATE_TEST_SUITE_P(
    Fault, OddSettingFile,
    ::testing::Values(
        SettingCase{"Unreadable", [] { std::filesystem::create_symlink(PortSettingFileName, PortSettingFileName); }, 2},
        SettingCase{"Fifo", [] { ASSERT_EQ(mkfifo(PortSettingFileName, 0644), 0); }, 2},
        SettingCase{"HugeGarbage", [] { WriteHuge(""); }, 2},
        SettingCase{"HugeAfterOne", [] { WriteHuge("1"); }, 1},
        SettingCase{"BinaryGarbage",
                    [] {
                        std::ofstream out(PortSettingFileName, std::ios::binary);
                        for (int b = 255; b >= 0; --b) out.put(static_cast<char>(b));
                    },
                    2}),
    CaseName{});

// Runs body in a child process with a private mount namespace, in which the
// current directory is a tiny tmpfs of its own; the child's exit status is
// the test's verdict. Needs root, or user namespaces where root is absent.
int InPrivateTmpfs(void (*body)()) {
    const pid_t child = fork();
    if (child < 0) return -1;
    if (child == 0) {
        if (unshare(CLONE_NEWNS) != 0 && unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) _exit(77);
        if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) _exit(77);
        const std::string here = std::filesystem::current_path().string();
        if (mount("tmpfs", here.c_str(), "tmpfs", 0, "size=16k") != 0) _exit(77);
        if (chdir("/") != 0 || chdir(here.c_str()) != 0) _exit(3);
        body();
        _exit(::testing::Test::HasFailure() ? 1 : 0);
    }
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

void ExpectSettingFile(const char* content) {
    std::ifstream in(PortSettingFileName, std::ios::binary);
    const std::string got((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_EQ(got, content);
}

void WriteSettingFile(const char* content) {
    std::ofstream out(PortSettingFileName, std::ios::binary);
    out << content;
}

TEST(FaultSave, FullDiskLeavesTheOldFileWhole) {
    BoardFixture folder;
    const int verdict = InPrivateTmpfs([] {
        WriteSettingFile("2\r\n");
        // Fill the file system to the last byte.
        std::FILE* filler = std::fopen("filler", "wb");
        if (filler == nullptr) _exit(4);
        const char block[512] = {};
        while (std::fwrite(block, 1, sizeof block, filler) == sizeof block) {
        }
        std::fclose(filler);
        while (true) {
            std::FILE* more = std::fopen("filler", "ab");
            if (more == nullptr) break;
            const bool grew = std::fputc('x', more) != EOF && std::fflush(more) == 0;
            std::fclose(more);
            if (!grew) break;
        }
        PortNumber = 2;
        SavePortSetting(1);
        ExpectSettingFile("2\r\n");
        EXPECT_EQ(PortNumber, 2);
        EXPECT_FALSE(std::filesystem::exists(std::string(PortSettingFileName) + ".new"));
        LoadPortSetting();
        EXPECT_EQ(PortNumber, 2);
    });
    if (verdict == 77) GTEST_SKIP() << "no private mount namespace on this machine";
    EXPECT_EQ(verdict, 0);
}

TEST(FaultSave, ReadOnlyFolderLeavesTheOldFileWhole) {
    BoardFixture folder;
    const int verdict = InPrivateTmpfs([] {
        WriteSettingFile("1\r\n");
        const std::string here = std::filesystem::current_path().string();
        if (mount(nullptr, here.c_str(), nullptr, MS_REMOUNT | MS_RDONLY, nullptr) != 0) _exit(77);
        SavePortSetting(2);
        ExpectSettingFile("1\r\n");
        LoadPortSetting();
        EXPECT_EQ(PortNumber, 1);
    });
    if (verdict == 77) GTEST_SKIP() << "no private mount namespace on this machine";
    EXPECT_EQ(verdict, 0);
}

}  // namespace
