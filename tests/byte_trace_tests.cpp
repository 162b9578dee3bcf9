// The byte trace of --verbose: each chunk one line, its bytes as a C string
// literal would write them, whatever the board or the file holds.
#include <gtest/gtest.h>

#include <string>

#include "case_name.h"
#include "report/byte_trace.h"

namespace {

// The expected line includes the closing line feed, and bytes is a std::string so that a row can
// carry a zero byte.
struct TraceCase : NamedCase {
    double seconds;
    char direction;
    std::string bytes;
    std::string line;
};

class ByteTrace : public ::testing::TestWithParam<TraceCase> {};

TEST_P(ByteTrace, IsOneLineOfPlainText) {
    const TraceCase& c = GetParam();
    EXPECT_EQ(TraceLine(c.seconds, c.direction, c.bytes), c.line);
}

// Times are rounded to three decimals: 12.3456 becomes 12.346 and 0.0004 becomes 0.000. Carriage
// return and line feed get their short escapes, while a tab is written as \x09. The explicit
// length 4 in ControlCharacters keeps the zero byte and the tab after it.
INSTANTIATE_TEST_SUITE_P(
    Chunks, ByteTrace,
    ::testing::Values(TraceCase{"ProbeSent", 0.0, '>', "?", "0.000 > \"?\"\n"},
                      TraceCase{"ALineAndItsEnd", 12.3456, '>', ":00000001FF\r\n",
                                "12.346 > \":00000001FF\\r\\n\"\n"},
                      TraceCase{"QuoteAndBackslash", 1.5, '<', "a\"b\\c",
                                "1.500 < \"a\\\"b\\\\c\"\n"},
                      TraceCase{"ControlCharacters", 2, '<', std::string("\x15\x1b\x00\t", 4),
                                "2.000 < \"\\x15\\x1B\\x00\\x09\"\n"},
                      TraceCase{"DelAndHighBytes", 3, '<', "\x7F\x80\xFF\xC3\xBC",
                                "3.000 < \"\\x7F\\x80\\xFF\\xC3\\xBC\"\n"},
                      TraceCase{"Nothing", 0.0004, '<', "", "0.000 < \"\"\n"},
                      TraceCase{"PrintableAsItIs", 60, '>', "K !~", "60.000 > \"K !~\"\n"}),
    CaseName{});

}  // namespace
