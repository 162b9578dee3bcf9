// The setting file's save in a folder that others may write: no link
// planted under any name makes it write elsewhere, and a save that fails
// leaves the old file whole and nothing beside it. Run as root, the race is
// run by a second, unprivileged user that the test makes.
#include <poll.h>
#include <signal.h>
#include <sys/inotify.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <new>
#include <string>
#include <vector>

#include "port_setting.h"
#include "second_user.h"
#include "temp_folder.h"

namespace {

constexpr int RaceSaves = 1000;
const std::string VictimBytes = "root's own file\n";

// A file of root's outside the shared folder, that the saves must leave alone.
std::string MakeVictim() {
    std::filesystem::create_directory("protected");
    const std::string path = std::filesystem::absolute("protected/victim").string();
    std::FILE* out = std::fopen(path.c_str(), "wb");
    std::fputs(VictimBytes.c_str(), out);
    std::fclose(out);
    return path;
}

std::string Contents(const std::string& path) {
    std::string bytes;
    if (std::FILE* in = std::fopen(path.c_str(), "rb")) {
        char buffer[256];
        for (std::size_t got; (got = std::fread(buffer, 1, sizeof buffer, in)) > 0;)
            bytes.append(buffer, got);
        std::fclose(in);
    }
    return bytes;
}

TEST(SettingSave, ALinkAtTheSettingFileIsReplacedNotFollowed) {
    TempFolder folder;
    const std::string victim = MakeVictim();
    std::filesystem::create_symlink(victim, PortSettingFileName);
    SavePortSetting(1);
    EXPECT_EQ(Contents(victim), VictimBytes);
    EXPECT_FALSE(std::filesystem::is_symlink(PortSettingFileName));
    EXPECT_EQ(folder.ReadFile(PortSettingFileName), "1\r\n");
}

TEST(SettingSave, ALinkAtTheOldTemporaryNameIsNotFollowed) {
    TempFolder folder;
    const std::string victim = MakeVictim();
    std::filesystem::create_symlink(victim, std::string(PortSettingFileName) + ".new");
    SavePortSetting(2);
    EXPECT_EQ(Contents(victim), VictimBytes);
    EXPECT_EQ(folder.ReadFile(PortSettingFileName), "2\r\n");
}

TEST(SettingSave, ANewFileGetsTheUmasksPermissionsAndAReplacedOneKeepsItsOwn) {
    TempFolder folder;
    const mode_t before = umask(027);
    SavePortSetting(1);
    umask(before);
    struct stat info {};
    ASSERT_EQ(stat(PortSettingFileName, &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    ASSERT_EQ(chmod(PortSettingFileName, 0604), 0);
    SavePortSetting(2);
    ASSERT_EQ(stat(PortSettingFileName, &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0604u);
}

// A write that fails half-way (here the file size limit after one byte, as
// a full disk would): the old file stays, and no temporary file is left.
TEST(SettingSave, AFailedWriteLeavesTheOldFileAndNothingBesideIt) {
    TempFolder folder;
    folder.WriteFile(PortSettingFileName, "2\r\n");
    const auto oldHandler = std::signal(SIGXFSZ, SIG_IGN);
    rlimit old{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &old), 0);
    rlimit tiny = old;
    tiny.rlim_cur = 1;
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &tiny), 0);
    SavePortSetting(1);
    setrlimit(RLIMIT_FSIZE, &old);
    std::signal(SIGXFSZ, oldHandler);
    EXPECT_EQ(folder.ReadFile(PortSettingFileName), "2\r\n");
    EXPECT_EQ(folder.Entries(), std::vector<std::string>{PortSettingFileName});
}

// The attacker: as the second user, watches the folder and puts a link to
// the victim in the place of every file that appears beside the setting
// file, and keeps a link at the old fixed temporary name. Counts its hits.
[[noreturn]] void Attack(const SecondUser& user, const std::string& victim,
                         std::atomic<int>& planted) {
    if (!user.Become()) _exit(2);
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    if (watch < 0 || inotify_add_watch(watch, ".", IN_CREATE | IN_MOVED_TO) < 0) _exit(3);
    const std::string prefix = std::string(PortSettingFileName) + ".";
    const std::string oldName = prefix + "new";
    alignas(inotify_event) char buffer[4096];
    for (;;) {
        if (symlink(victim.c_str(), oldName.c_str()) != 0 && errno != EEXIST) _exit(4);
        pollfd ready{watch, POLLIN, 0};
        if (poll(&ready, 1, 0) <= 0) continue;
        const ssize_t got = read(watch, buffer, sizeof buffer);
        for (ssize_t at = 0; at < got;) {
            const auto* event = reinterpret_cast<const inotify_event*>(buffer + at);
            at += static_cast<ssize_t>(sizeof(inotify_event) + event->len);
            const std::string name = event->len > 0 ? event->name : "";
            // Only the saver's files; its own links come back as events too.
            struct stat info {};
            if (name.rfind(prefix, 0) != 0 || name == oldName || lstat(name.c_str(), &info) != 0 ||
                !S_ISREG(info.st_mode))
                continue;
            if (unlink(name.c_str()) == 0 && symlink(victim.c_str(), name.c_str()) == 0)
                planted.fetch_add(1);
        }
    }
}

TEST(SettingSave, ALinkRaceOfAnotherUserNeverReachesTheVictim) {
    const SecondUser user;
    if (!user.Usable()) GTEST_SKIP() << user.WhyNot();
    TempFolder folder;
    const std::string victim = MakeVictim();
    struct stat victimBefore {};
    ASSERT_EQ(stat(victim.c_str(), &victimBefore), 0);
    // A shared folder that anyone may write, without the sticky bit.
    ASSERT_EQ(chmod(".", 0777), 0);
    void* shared = mmap(nullptr, sizeof(std::atomic<int>), PROT_READ | PROT_WRITE,
                        MAP_SHARED | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(shared, MAP_FAILED);
    auto* planted = new (shared) std::atomic<int>(0);
    const pid_t attacker = fork();
    ASSERT_GE(attacker, 0);
    if (attacker == 0) Attack(user, victim, *planted);

    for (int save = 0; save < RaceSaves; ++save) SavePortSetting(save % 2 == 0 ? 1 : 2);

    kill(attacker, SIGKILL);
    int status = 0;
    waitpid(attacker, &status, 0);
    struct stat victimAfter {};
    ASSERT_EQ(stat(victim.c_str(), &victimAfter), 0);
    EXPECT_EQ(Contents(victim), VictimBytes);
    EXPECT_EQ(victimAfter.st_mtim.tv_sec, victimBefore.st_mtim.tv_sec);
    EXPECT_EQ(victimAfter.st_mtim.tv_nsec, victimBefore.st_mtim.tv_nsec);
    EXPECT_GT(planted->load(), 0) << "the attacker never got a link in: no race was run";
    std::cout << "links planted on the saves' new files: " << planted->load() << " of " << RaceSaves
              << "\n";
    munmap(shared, sizeof(std::atomic<int>));
}

}  // namespace
