// Which --port names the loader reads as a Windows COM port, and which of
// them as one of the windows' two interfaces.
#include <gtest/gtest.h>

#include <string>

#include "case_name.h"
#include "os/device_names.h"

namespace {

struct ComNameCase : NamedCase {
    const char* port = "";
    bool comName = false;
    int interface = 0;
};

class ComNames : public ::testing::TestWithParam<ComNameCase> {};

TEST_P(ComNames, AreReadAsTheRowSays) {
    const ComNameCase& row = GetParam();
    EXPECT_EQ(IsComName(row.port), row.comName);
    EXPECT_EQ(InterfaceNumber(row.port), row.interface);
}

INSTANTIATE_TEST_SUITE_P(
    Loader, ComNames,
    ::testing::Values(
        ComNameCase{{"Com1"}, "COM1", true, 1}, ComNameCase{{"Com2"}, "COM2", true, 2},
        ComNameCase{{"LowerCase"}, "com2", true, 2}, ComNameCase{{"MixedCase"}, "cOm1", true, 1},
        ComNameCase{{"Com3"}, "COM3", true, 0}, ComNameCase{{"Com0"}, "COM0", true, 0},
        ComNameCase{{"Com12"}, "COM12", true, 0},
        // COM1 followed by a digit is another port, not the interface.
        ComNameCase{{"Com10"}, "COM10", true, 0}, ComNameCase{{"NoDigit"}, "COM", false, 0},
        ComNameCase{{"Letter"}, "COMx", false, 0}, ComNameCase{{"Trailing"}, "COM1:", false, 0},
        ComNameCase{{"Leading"}, " COM1", false, 0},
        ComNameCase{{"Device"}, "/dev/ttyUSB0", false, 0},
        ComNameCase{{"Path"}, "./COM1", false, 0}, ComNameCase{{"Empty"}, "", false, 0}),
    CaseName());

}  // namespace
