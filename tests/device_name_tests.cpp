// The serial link opening a device by its name in place of COM<PortNumber>,
// and the download sending a file named in place of Velmora8.hex.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "engine_test.h"
#include "firmware.h"
#include "port_error_text.h"
#include "port_setting.h"
#include "serial_link.h"
#include "sim_board.h"
#include "text_file.h"

namespace {

class DeviceName : public EngineTest {
protected:
    void TearDown() override {
        PortDeviceName.clear();
        OpenFirmware = nullptr;
        EngineTest::TearDown();
    }
};

TEST_F(DeviceName, OpensTheNamedDeviceInsteadOfTheComEntry) {
    const auto lines = HexLines(4);
    folder.WriteFile("Velmora8.hex", JoinLines(lines));
    // A board behind COM1 as well, which must hear nothing.
    folder.StartBoard(1);
    PseudoTerminal other;
    SimBoard board(other.masterFd(), {});
    PortNumber = 1;
    PortDeviceName = other.slavePath();

    const Events events = Run();

    EXPECT_EQ(events, SucceededEvents(lines));
    board.WaitForAcknowledgements(4, std::chrono::seconds(2));
    EXPECT_EQ(board.Lines(), lines);
    EXPECT_EQ(folder.RawReceived(), "");
}

TEST_F(DeviceName, TheErrorBoxNamesTheDevice) {
    PortDeviceName = "/dev/velmora8-no-such-device";
    OpenPort(platform);
    ASSERT_EQ(PortIsOpen, 0);
    ASSERT_EQ(platform.Events.size(), 1u);
    EXPECT_EQ(platform.Events[0], PortErrorBox("/dev/velmora8-no-such-device"));
}

TEST_F(DeviceName, AnEmptyNameKeepsComPortNumber) {
    // COM2 leads to an adapter that has been unplugged.
    std::filesystem::create_symlink("unplugged-adapter", "COM2");
    PortNumber = 2;
    OpenPort(platform);
    ASSERT_EQ(platform.Events.size(), 1u);
    EXPECT_EQ(platform.Events[0], PortErrorBox("COM2"));
}

TEST_F(DeviceName, SendsTheNamedFirmwareFile) {
    const auto lines = HexLines(3);
    std::filesystem::create_directory("images");
    folder.WriteFile("images/board-b.hex", JoinLines(lines));
    folder.WriteFile("Velmora8.hex", JoinLines(HexLines(7)));
    folder.StartBoard(1);
    OpenFirmware = [](TextFile& file) { return OpenTextFile(file, "images/board-b.hex"); };

    EXPECT_EQ(Run(), SucceededEvents(lines));
    EXPECT_EQ(folder.LinesAfter(3), lines);
}

}  // namespace
