// The record's fields that come from the system: run ids, times, the host.
#ifndef _WIN32
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <regex>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

#include "case_name.h"
#include "job/station_records.h"
#include "os/record_fields.h"

namespace {

TEST(RecordFields, RunIdsAreVersionFourUuidsAndNeverRepeat) {
    const std::regex form("[0-9a-f]{8}-[0-9a-f]{4}-4[0-9a-f]{3}-[89ab][0-9a-f]{3}-[0-9a-f]{12}");
    std::set<std::string> seen;
    // Every hex digit but the fixed ones takes more than one value: a source
    // that gives the same byte everywhere, or zeros, shows here.
    std::set<char> digitsAt[36];
    for (int i = 0; i < 1000; ++i) {
        const std::string uuid = RandomUuid();
        ASSERT_TRUE(std::regex_match(uuid, form)) << uuid;
        EXPECT_TRUE(seen.insert(uuid).second) << uuid << " came twice";
        for (std::size_t at = 0; at < uuid.size(); ++at) digitsAt[at].insert(uuid[at]);
    }
    for (std::size_t at = 0; at < 36; ++at) {
        if (at == 8 || at == 13 || at == 18 || at == 23 || at == 14) continue;  // dashes, version
        EXPECT_GT(digitsAt[at].size(), 1u) << "digit " << at << " never changes";
    }
    EXPECT_EQ(digitsAt[19], (std::set<char>{'8', '9', 'a', 'b'})) << "the variant's two bits";
}

struct TimeCase : NamedCase {
    long long millisSince1970;
    std::string text;
};

const TimeCase TimeCases[] = {
    {"Epoch", 0, "1970-01-01T00:00:00.000Z"},
    {"LastMillisecondOfAYear", 1767225599999LL, "2025-12-31T23:59:59.999Z"},
    {"LeapDay", 1709208000005LL, "2024-02-29T12:00:00.005Z"},
    // When a zone with summer time is an hour further on.
    {"Summer", 1751371200000LL, "2025-07-01T12:00:00.000Z"},
    // Rounded down, not toward zero: the millisecond before 1970.
    {"BeforeTheEpoch", -1, "1969-12-31T23:59:59.999Z"},
};

std::chrono::system_clock::time_point MomentOf(const TimeCase& c) {
    return std::chrono::system_clock::time_point{std::chrono::milliseconds(c.millisSince1970)};
}

class UtcTimes : public ::testing::TestWithParam<TimeCase> {};

TEST_P(UtcTimes, HaveMillisecondsAndTheZone) {
    EXPECT_EQ(UtcIsoMillis(MomentOf(GetParam())), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(RecordFields, UtcTimes, ::testing::ValuesIn(TimeCases), CaseName{});

// TZ set to zone for as long as it lives, and put back after.
class TimeZone {
public:
    explicit TimeZone(const char* zone) {
        if (const char* before = std::getenv("TZ")) before_ = before;
        Set(zone);
    }
    ~TimeZone() { Set(before_ ? before_->c_str() : nullptr); }
    TimeZone(const TimeZone&) = delete;
    TimeZone& operator=(const TimeZone&) = delete;

private:
    static void Set(const char* zone) {
#ifdef _WIN32
        _putenv_s("TZ", zone != nullptr ? zone : "");
        _tzset();
#else
        if (zone != nullptr)
            setenv("TZ", zone, 1);
        else
            unsetenv("TZ");
        tzset();
#endif
    }
    std::optional<std::string> before_;
};

// A station may keep any zone: 14 hours ahead of UTC, 12 behind, central
// European with summer time. The records' times stay UTC at every one.
TEST(RecordFields, TimesAreUtcWhateverTheStationsZone) {
    for (const char* zone : {"XST-14", "YST+12", "CET-1CEST"}) {
        const TimeZone set(zone);
        for (const TimeCase& c : TimeCases)
            EXPECT_EQ(UtcIsoMillis(MomentOf(c)), c.text) << c.name << " with TZ=" << zone;
    }
}

#ifndef _WIN32
struct HostCase : NamedCase {
    std::string host;
};

// The line a station's start record is written as, in a child whose UTS
// namespace of its own has this host name; nothing when the child cannot
// have one (only root may).
std::optional<std::string> StationRecordOnHost(const std::string& host) {
    int out[2];
    if (pipe(out) != 0) throw std::runtime_error("pipe");
    const pid_t child = fork();
    if (child < 0) throw std::runtime_error("fork");
    if (child == 0) {
        close(out[0]);
        if (unshare(CLONE_NEWUTS) != 0 || sethostname(host.data(), host.size()) != 0) _exit(77);
        const std::string line = EventLine(StationStartRecord(LoaderOptions{}, {"COM1"}, {}));
        const bool whole =
            write(out[1], line.data(), line.size()) == static_cast<ssize_t>(line.size());
        _exit(whole ? 0 : 1);
    }
    close(out[1]);
    std::string line;
    char buffer[4096];
    for (ssize_t got; (got = read(out[0], buffer, sizeof buffer)) != 0;) {
        if (got < 0 && errno == EINTR) continue;
        if (got < 0) break;
        line.append(buffer, static_cast<std::size_t>(got));
    }
    close(out[0]);
    int status = 0;
    while (waitpid(child, &status, 0) < 0 && errno == EINTR) {
    }
    if (WIFEXITED(status) && WEXITSTATUS(status) == 77) return std::nullopt;
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the child ended with " << status;
    return line;
}

class HostNames : public ::testing::TestWithParam<HostCase> {};

TEST_P(HostNames, AreCarriedWholeByTheRecord) {
    const std::optional<std::string> line = StationRecordOnHost(GetParam().host);
    if (!line) GTEST_SKIP() << "no UTS namespace of the test's own (only root may make one)";
    const Event record = Event::parse(*line, nullptr, false);
    ASSERT_FALSE(record.is_discarded()) << *line;
    EXPECT_EQ(record.value("host", "(none)"), GetParam().host) << *line;
}

// The longest name the system takes, a station's fully qualified name.
std::string LongestHostName() {
    std::string name = "station-07.line-3.north-plant.boards.velmora8-production.example";
    name.resize(HOST_NAME_MAX, 'x');
    return name;
}

INSTANTIATE_TEST_SUITE_P(RecordFields, HostNames,
                         ::testing::Values(HostCase{{"Short"}, "st7"},
                                           HostCase{{"LongestTheSystemTakes"}, LongestHostName()}),
                         CaseName{});
#endif

}  // namespace
