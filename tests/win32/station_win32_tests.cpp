// The station's wait for the next board on Windows: the COM port's entry in
// the registry's serial device map, which a USB adapter's driver takes out
// on unplugging and puts back on plugging in (the test plays the driver and
// writes the entry itself), and standard input as a pipe.
#include <gtest/gtest.h>
#include <windows.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <future>
#include <string>
#include <vector>

#include "arming_fixture.h"
#include "job/arming_watch.h"
#include "job/auto_port.h"

namespace {

using namespace std::chrono_literals;

const char* const MapKey = "HARDWARE\\DEVICEMAP\\SERIALCOMM";
const char* const TestDevice = "\\Device\\VelmoraTestVCP";
const char* const TestPort = "COM42";

class Win32Arm : public ArmingFixture {
protected:
    void TearDown() override { Unplug(); }

    // What the adapter's driver does on plugging in and unplugging.
    void Plug(const char* device = TestDevice) {
        HKEY map = nullptr;
        ASSERT_EQ(RegCreateKeyExA(HKEY_LOCAL_MACHINE, MapKey, 0, nullptr, REG_OPTION_VOLATILE,
                                  KEY_SET_VALUE, nullptr, &map, nullptr),
                  ERROR_SUCCESS);
        ASSERT_EQ(RegSetValueExA(map, device, 0, REG_SZ, reinterpret_cast<const BYTE*>(TestPort),
                                 static_cast<DWORD>(std::strlen(TestPort) + 1)),
                  ERROR_SUCCESS);
        RegCloseKey(map);
    }
    void Unplug(const char* device = TestDevice) {
        HKEY map = nullptr;
        if (RegOpenKeyExA(HKEY_LOCAL_MACHINE, MapKey, 0, KEY_SET_VALUE, &map) != ERROR_SUCCESS) {
            return;
        }
        RegDeleteValueA(map, device);
        RegCloseKey(map);
    }
};

TEST_F(Win32Arm, ThePortLeavingTheMapAndComingBackArms) {
    Plug();
    auto wait = Start("\\\\.\\com42", false);  // any spelling of the port
    EXPECT_EQ(wait.wait_for(SeveralLooks), std::future_status::timeout);
    Unplug();
    ASSERT_EQ(seenGone.wait_for(Hung), std::future_status::ready);
    EXPECT_EQ(wait.wait_for(SeveralLooks), std::future_status::timeout);
    Plug();
    EXPECT_EQ(Finish(wait).by, ArmedBy::DeviceReturned);
}

TEST_F(Win32Arm, AnotherAdapterTakingTheNumberArms) {
    Plug();
    auto wait = Start(TestPort, false);
    EXPECT_EQ(wait.wait_for(SeveralLooks), std::future_status::timeout);
    Unplug();
    Plug("\\Device\\VelmoraTestVCP2");
    const Arming armed = Finish(wait);
    Unplug("\\Device\\VelmoraTestVCP2");
    EXPECT_EQ(armed.by, ArmedBy::DeviceReturned);
}

TEST_F(Win32Arm, APipedListOfSerialsArmsABoardEachThenEnds) {
    HANDLE readEnd = nullptr;
    HANDLE writeEnd = nullptr;
    ASSERT_TRUE(CreatePipe(&readEnd, &writeEnd, nullptr, 0));
    const HANDLE savedInput = GetStdHandle(STD_INPUT_HANDLE);
    ASSERT_TRUE(SetStdHandle(STD_INPUT_HANDLE, readEnd));
    const std::string serials = "SN-1\r\nSN-2\nSN-3";
    DWORD written = 0;
    ASSERT_TRUE(
        WriteFile(writeEnd, serials.data(), static_cast<DWORD>(serials.size()), &written, nullptr));
    std::vector<std::string> lines;
    auto wait = Start("", true);
    Arming armed = Finish(wait);
    lines.push_back(armed.line);
    wait = Start("", true);
    lines.push_back(Finish(wait).line);
    // The last serial has no line end yet: it waits for more, or the end.
    wait = Start("", true);
    EXPECT_EQ(wait.wait_for(SeveralLooks), std::future_status::timeout);
    CloseHandle(writeEnd);
    armed = Finish(wait);
    EXPECT_EQ(armed.by, ArmedBy::Line);
    lines.push_back(armed.line);
    wait = Start("", true);
    EXPECT_EQ(Finish(wait).by, ArmedBy::InputEnded);
    EXPECT_EQ(lines, (std::vector<std::string>{"SN-1", "SN-2", "SN-3"}));
    SetStdHandle(STD_INPUT_HANDLE, savedInput);
    CloseHandle(readEnd);
}

TEST_F(Win32Arm, CancelEndsTheWaitWithinASecond) {
    auto wait = Start("COM43", false);
    ExpectCancelWithinASecond(wait);
}

// Wine's COM ports are plain serial devices with no USB adapter behind
// them: listed, with no USB ids, and so no choice for --port auto.
TEST(Win32DeviceList, PortsWithoutAUsbAdapterAreListedButNeverChosen) {
    const std::vector<SerialDevice> devices = ListSerialDevices();
    ASSERT_FALSE(devices.empty()) << "the test's boards sit behind COM1 and COM2";
    for (const SerialDevice& device : devices) {
        EXPECT_EQ(device.name.rfind("COM", 0), 0u) << device.name;
        EXPECT_EQ(device.vendorId, "") << device.name;
    }
    const AutoPortChoice choice = ResolveAutoPort();
    EXPECT_EQ(choice.port, "");
    EXPECT_TRUE(choice.found.empty());
    EXPECT_EQ(choice.message, "Kein USB-Seriell-Adapter gefunden in der Geräteliste von Windows");
}

}  // namespace
