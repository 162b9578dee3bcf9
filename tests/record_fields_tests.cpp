// The record's fields that come from the system: run ids, times, the host.
#ifndef _WIN32
#include <sys/utsname.h>
#endif

#include <gtest/gtest.h>

#include <chrono>
#include <ostream>
#include <regex>
#include <set>
#include <string>

#include "case_name.h"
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

class UtcTimes : public ::testing::TestWithParam<TimeCase> {};

TEST_P(UtcTimes, HaveMillisecondsAndTheZone) {
    const std::chrono::system_clock::time_point moment{
        std::chrono::milliseconds(GetParam().millisSince1970)};
    EXPECT_EQ(UtcIsoMillis(moment), GetParam().text);
}

INSTANTIATE_TEST_SUITE_P(
    RecordFields, UtcTimes,
    ::testing::Values(TimeCase{"Epoch", 0, "1970-01-01T00:00:00.000Z"},
                      TimeCase{"LastMillisecondOfAYear", 1767225599999LL,
                               "2025-12-31T23:59:59.999Z"},
                      TimeCase{"LeapDay", 1709208000005LL, "2024-02-29T12:00:00.005Z"},
                      // Rounded down, not toward zero: the millisecond before 1970.
                      TimeCase{"BeforeTheEpoch", -1, "1969-12-31T23:59:59.999Z"}),
    CaseName{});

TEST(RecordFields, NowIsNow) {
    const auto before =
        std::chrono::floor<std::chrono::milliseconds>(std::chrono::system_clock::now());
    const std::string now = UtcNowIsoMillis();
    const auto after = std::chrono::system_clock::now();
    EXPECT_GE(now, UtcIsoMillis(before));
    EXPECT_LE(now, UtcIsoMillis(after));
}

TEST(RecordFields, HostNameIsTheSystemsNodeName) {
    EXPECT_FALSE(HostName().empty());
#ifndef _WIN32
    utsname system{};
    ASSERT_EQ(uname(&system), 0);
    EXPECT_EQ(HostName(), system.nodename);
#endif
}

}  // namespace
