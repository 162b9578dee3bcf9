// What a workshop throws at the tool: cables pulled, boards that run wild,
// binary garbage and endless lines in the firmware file, a full disk or a
// read-only folder under the setting file. Each case must end with the
// outcome the download prescribes, with nothing lost, nothing cut, nothing
// spinning and nothing hanging.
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
#include "download.h"
#include "engine_test.h"
#include "firmware.h"
#include "port_setting.h"
#include "pty_helpers.h"
#include "serial_link.h"
#include "temp_folder.h"
#include "test_platform.h"
#include "texts.h"

namespace {

// A field of /proc/self/status, in kilobytes; -1 when there is none.
long StatusKilobytes(const std::string& field) {
    std::ifstream status("/proc/self/status");
    std::string key;
    while (status >> key) {
        if (key == field) {
            long value = 0;
            status >> value;
            return value;
        }
        status.ignore(4096, '\n');
    }
    return -1;
}

// Puts the peak resident size back to the present one.
bool ResetPeak() {
    std::ofstream out("/proc/self/clear_refs");
    out << "5" << std::flush;
    return static_cast<bool>(out);
}

// How far the process's resident size rose, at its peak, above its size when
// this was made: a host that held data for a moment and let it go shows too.
class PeakGrowth {
public:
    PeakGrowth() : reset_(ResetPeak()), start_(StatusKilobytes("VmRSS:")) {}
    bool ok() const { return reset_ && start_ >= 0; }
    long Kilobytes() const { return StatusKilobytes("VmHWM:") - start_; }

private:
    bool reset_;
    long start_;
};

using Fault = EngineTest;

TEST_F(Fault, CablePulledMidTransferNeitherSpinsNorHangsAndTheCableCanComeBack) {
    const auto lines = HexLines(5);
    Prepare(lines);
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
    // Far more than an allocator's slack, so that a host that took the
    // flood in would show it.
    options.floodBytes = std::size_t{16} << 20;
    Prepare(lines, options);
    const PeakGrowth growth;
    ASSERT_TRUE(growth.ok());
    // Any chunk whose first byte is not zero is a reply: the flood answers
    // the lines after it before the board itself gets to them.
    EXPECT_EQ(Run(), SucceededEvents(lines));
    EXPECT_EQ(folder.LinesAfter(4), lines);
    EXPECT_EQ(folder.Acknowledgements(), 4);
    EXPECT_LT(growth.Kilobytes(), 4096)
        << "the host keeps no more of the flood than one poll's 50 bytes";
}

TEST_F(Fault, ReplyJustBeforeTheTimeOutRunsOutCounts) {
    const auto lines = HexLines(1);
    BoardOptions silent;
    silent.silentFromLine = 1;
    Prepare(lines, silent);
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
    PrepareFile(content, options);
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
    constexpr int Megabytes = 100;
    folder.StartBoard(1);
    {
        std::ofstream out(FirmwareFileName, std::ios::binary);
        const std::string block(1 << 20, 'A');
        for (int i = 0; i < Megabytes; ++i)
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    const PeakGrowth growth;
    ASSERT_TRUE(growth.ok());
    const Events events = Run();
    EXPECT_EQ(events, (Events{StatusEvent(texts::SearchingController),
                              StatusEvent(std::string(49, 'A')), ErrorEvent(texts::InvalidLine)}));
    EXPECT_TRUE(folder.LinesAfter(0).empty());
    // Loading the line would take the whole file; a quarter of it is beyond
    // any allocator's slack and still far below that.
    EXPECT_LT(growth.Kilobytes(), Megabytes * 1024 / 4);
}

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
    TempFolder folder;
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
        // Nothing but the old file and the filler: the temporary file is gone.
        int entries = 0;
        for ([[maybe_unused]] const auto& entry : std::filesystem::directory_iterator("."))
            ++entries;
        EXPECT_EQ(entries, 2);
        LoadPortSetting();
        EXPECT_EQ(PortNumber, 2);
    });
    if (verdict == 77) GTEST_SKIP() << "no private mount namespace on this machine";
    EXPECT_EQ(verdict, 0);
}

TEST(FaultSave, ReadOnlyFolderLeavesTheOldFileWhole) {
    TempFolder folder;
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
