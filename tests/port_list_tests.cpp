// The device list's text and JSON forms, the reading of Windows instance ids, and the
// choice of --port auto among a folder of stable names that the test makes
// itself, with ptys as the adapters.
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "case_name.h"
#include "job/auto_port.h"
#include "pseudo_terminal.h"
#include "report/device_list.h"
#include "temp_folder.h"

namespace {

// The adapter is compared as one whole object, so a key that is added, dropped or renamed in the
// JSON fails here. Its target and description are left unset and still have to appear, as "" and
// not as null.
TEST(DeviceList, JsonHasEveryFieldAndNullForAnUnknownLatency) {
    SerialDevice adapter;
    adapter.name = "/dev/ttyUSB0";
    adapter.aliases = {"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"};
    adapter.stableName = adapter.aliases.front();
    adapter.vendorId = "0403";
    adapter.productId = "6001";
    adapter.serialNumber = "A1B2C3";
    adapter.driver = "ftdi_sio";
    adapter.latencyTimerMs = 16;
    // Only the name and the driver are set. The unknown latency then has to come out as null,
    // because a 0 could be taken for a real timer value, while an unknown vendor id is an empty
    // string.
    SerialDevice uart;
    uart.name = "/dev/ttyS0";
    uart.driver = "serial8250";

    const nlohmann::json list = DeviceListJson({adapter, uart});
    ASSERT_TRUE(list.is_array());
    // This has to stop the test and not only note a failure: indexing a const JSON array past its
    // end, as the lines below would on a shorter list, is undefined.
    ASSERT_EQ(list.size(), 2u);
    EXPECT_EQ(list[0], nlohmann::json::parse(R"({"name":"/dev/ttyUSB0","target":"",
        "aliases":["/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"],
        "description":"",
        "stable_name":"/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0",
        "vendor_id":"0403","product_id":"6001","serial_number":"A1B2C3","driver":"ftdi_sio",
        "latency_timer_ms":16})"));
    EXPECT_TRUE(list[1]["latency_timer_ms"].is_null());
    EXPECT_EQ(list[1]["vendor_id"], "");
    EXPECT_EQ(list[1]["driver"], "serial8250");
}

// What --list prints for a device: its line, the details the system gave
// on a line below, its stable names under it, every name escaped.
struct DeviceTextCase : NamedCase {
    SerialDevice device;
    // The complete output for this one device, with the line feed at its end.
    std::string text;
};

class DeviceText : public ::testing::TestWithParam<DeviceTextCase> {};

TEST_P(DeviceText, IsItsLineTheDetailsAndItsStableNames) {
    EXPECT_EQ(DeviceListText({GetParam().device}), GetParam().text);
}

// A device with every detail known. The stable name is also the first alias, so the text shows it
// twice: on the details line and again in the list below it. Inside the AutoPortFolder tests the
// fixture's own Adapter hides this function.
SerialDevice Adapter() {
    SerialDevice adapter;
    adapter.name = "/dev/ttyUSB0";
    adapter.description = "FT232R USB UART";
    adapter.stableName = "/dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
    adapter.aliases = {adapter.stableName, "/dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0"};
    adapter.vendorId = "0403";
    adapter.productId = "6001";
    adapter.serialNumber = "A1B2C3";
    adapter.driver = "ftdi_sio";
    adapter.latencyTimerMs = 16;
    return adapter;
}

// Leaves the ids, the serial number, the stable name, the aliases and the latency at their
// defaults, so the expected texts show that unknown details drop out without a label or a gap. All
// four parameters are strings, so a swapped pair still compiles.
SerialDevice Named(const std::string& name, const std::string& target,
                   const std::string& description, const std::string& driver) {
    SerialDevice device;
    device.name = name;
    device.target = target;
    device.description = description;
    device.driver = driver;
    return device;
}

// Works on its own copy and returns it, so it can wrap a call of Named inside the table.
SerialDevice WithSerial(SerialDevice device, const std::string& serial) {
    device.serialNumber = serial;
    return device;
}

// A part is printed only if it has a value: COM3 gets its bare name and no details line, the UART
// a details line with the driver alone. Control bytes from the device must not reach the terminal:
// ESC becomes \e, BEL becomes \x07 and the byte 0x9B becomes \x9B. The serial literal is split
// after \x9B because the "1" would otherwise be read as another digit of the hex escape.
INSTANTIATE_TEST_SUITE_P(
    DeviceList, DeviceText,
    ::testing::Values(
        DeviceTextCase{"UsbAdapter", Adapter(),
                       "/dev/ttyUSB0  (FT232R USB UART)\n"
                       "  stable name /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0"
                       "  USB 0403:6001  serial A1B2C3  driver ftdi_sio  latency timer 16 ms\n"
                       "    /dev/serial/by-id/usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0\n"
                       "    /dev/serial/by-path/pci-0000:00:14.0-usb-0:2:1.0\n"},
        DeviceTextCase{"EntryOfTheFolder",
                       Named("COM1", "/dev/pts/7", "entry of the current folder", ""),
                       "COM1 -> /dev/pts/7  (entry of the current folder)\n"},
        DeviceTextCase{"UartWithItsDriverAlone", Named("/dev/ttyS0", "", "", "serial8250"),
                       "/dev/ttyS0\n  driver serial8250\n"},
        DeviceTextCase{"NothingKnown", Named("COM3", "", "", ""), "COM3\n"},
        DeviceTextCase{"NamesFromTheDeviceEscaped",
                       WithSerial(Named("/dev/ttyUSB1", "", "Evil\x1b]0;owned\x07", ""),
                                  "A\x9B"
                                  "1"),
                       "/dev/ttyUSB1  (Evil\\e]0;owned\\x07)\n  serial A\\x9B1\n"}),
    CaseName{});

// The text of a list is the plain joining of the single texts, so there is no heading, numbering
// or separator that depends on the number of devices. An empty list gives an empty string, not a
// message.
TEST(DeviceList, TextOfSeveralIsEachInTurnAndOfNoneNothing) {
    const SerialDevice uart = Named("/dev/ttyS0", "", "", "serial8250");
    EXPECT_EQ(DeviceListText({uart, Adapter()}),
              DeviceListText({uart}) + DeviceListText({Adapter()}));
    EXPECT_EQ(DeviceListText({}), "");
}

struct InstanceIdCase : NamedCase {
    std::string instanceId;
    // An empty field means that the instance id does not give this value.
    UsbIds expected;
};

class InstanceIds : public ::testing::TestWithParam<InstanceIdCase> {};

TEST_P(InstanceIds, GiveTheUsbIdsAndASerialNumberOnlyWhereThereIsOne) {
    const UsbIds ids = UsbIdsFromInstanceId(GetParam().instanceId);
    EXPECT_EQ(ids.vendorId, GetParam().expected.vendorId);
    EXPECT_EQ(ids.productId, GetParam().expected.productId);
    EXPECT_EQ(ids.serialNumber, GetParam().expected.serialNumber);
}

// The ids come out in lower case, so 067B gives 067b. In the FTDIBUS form the parts are joined by
// "+" and the last letter is not part of the serial number: A1B2C3DEA gives A1B2C3DE. In the USB
// form a last part containing "&", such as 5&2B3C4D5E&0&2, is no serial number and gives "". The
// ACPI id has a last part too, "1", but without USB ids it must not be taken for a serial number.
INSTANTIATE_TEST_SUITE_P(
    DeviceList, InstanceIds,
    ::testing::Values(
        InstanceIdCase{
            "FtdiBus", "FTDIBUS\\VID_0403+PID_6001+A1B2C3DEA\\0000", {"0403", "6001", "A1B2C3DE"}},
        InstanceIdCase{
            "UsbWithSerial", "USB\\VID_067B&PID_2303\\12345678", {"067b", "2303", "12345678"}},
        InstanceIdCase{
            "UsbWithoutSerial", "USB\\VID_1A86&PID_7523\\5&2B3C4D5E&0&2", {"1a86", "7523", ""}},
        InstanceIdCase{"InterfaceOfACompositeDevice",
                       "USB\\VID_2341&PID_0043&MI_00\\6&1234&0&0000",
                       {"2341", "0043", ""}},
        InstanceIdCase{"OnBoardUart", "ACPI\\PNP0501\\1", {"", "", ""}},
        InstanceIdCase{"Empty", "", {"", "", ""}}),
    CaseName{});

// The folder of stable names: each entry a link, made by the case.
class AutoPortFolder : public ::testing::Test {
protected:
    // A link named name to a new pty, as udev makes one to a plugged adapter.
    std::string Adapter(const std::string& name) {
        // Kept in the fixture so that the terminal lives until the test ends; with a local object
        // the link would lose its terminal before the folder is searched.
        ptys.push_back(std::make_unique<PseudoTerminal>());
        ptys.back()->LinkAs(folder.directory(), name);
        return folder.directory() + "/" + name;
    }
    // The name comes first here, the other way round from create_symlink. The target need not
    // exist, which is how the tests make dangling links; a name already in the folder throws.
    void Link(const std::string& name, const std::string& target) {
        std::filesystem::create_symlink(target, folder.directory() + "/" + name);
    }

    // Members are destroyed in reverse order, so the ptys go before the folder that holds the
    // links to them.
    TempFolder folder;
    std::vector<std::unique_ptr<PseudoTerminal>> ptys;
};

// In name order this one comes before Prolific, since "F" sorts before "P"; the test with two
// adapters relies on that.
const std::string Ftdi = "usb-FTDI_FT232R_USB_UART_A1B2C3-if00-port0";
const std::string Prolific = "usb-Prolific_Technology_Inc._USB-Serial_Controller-if00-port0";

TEST_F(AutoPortFolder, OneAdapterIsChosenByItsStableName) {
    const std::string only = Adapter(Ftdi);
    // Neither a link left dangling by a pulled adapter, nor a name that is no
    // USB device's, nor a USB name that leads to no terminal counts.
    Link("usb-FTDI_FT232R_USB_UART_GONE-if00-port0", folder.directory() + "/pulled");
    // Leads to the same working pty as the real adapter, so only its name can rule it out. If it
    // counted, two adapters would be found and no port chosen.
    Link("pci-0000:00:16.3", ptys.front()->slavePath());
    folder.WriteFile("plain", "x");
    // The reverse case: the name begins like a USB device's and the target exists, but it is a
    // regular file.
    Link("usb-not-a-device", folder.directory() + "/plain");

    const AutoPortChoice choice = ChooseAutoPort(FindUsbAdaptersIn(folder.directory()));
    // The choice is the path of the link inside the folder, not the pty it leads to.
    EXPECT_EQ(choice.port, only);
    EXPECT_EQ(choice.found, std::vector<std::string>{only});
    EXPECT_EQ(choice.message, "");
}

TEST_F(AutoPortFolder, NoAdapterIsAnErrorNamingWhereItLooked) {
    // The folder is not empty, so this also shows that a dangling link alone does not count as an
    // adapter.
    Link("usb-FTDI_FT232R_USB_UART_GONE-if00-port0", folder.directory() + "/pulled");
    const AutoPortChoice choice = ChooseAutoPort(FindUsbAdaptersIn(folder.directory()));
    EXPECT_EQ(choice.port, "");
    EXPECT_TRUE(choice.found.empty());
    EXPECT_EQ(choice.message, "Kein USB-Seriell-Adapter gefunden in " + folder.directory());

    // Nor is a folder that is not there: udev makes it for the first adapter.
    const AutoPortChoice none = ChooseAutoPort(FindUsbAdaptersIn(folder.directory() + "/by-id"));
    // A folder that does not exist has to end in the same ordinary result, with its path in the
    // message, and not in an exception.
    EXPECT_EQ(none.port, "");
    EXPECT_EQ(none.message,
              "Kein USB-Seriell-Adapter gefunden in " + folder.directory() + "/by-id");
}

TEST_F(AutoPortFolder, TwoAdaptersAreAnErrorListingBoth) {
    // Made in the reverse of name order, so that the expected list, first before second, does not
    // simply follow the order of creation.
    const std::string second = Adapter(Prolific);
    const std::string first = Adapter(Ftdi);
    const AutoPortChoice choice = ChooseAutoPort(FindUsbAdaptersIn(folder.directory()));
    // With more than one candidate no port is picked, not even the first; the user has to decide.
    EXPECT_EQ(choice.port, "");
    EXPECT_EQ(choice.found, (std::vector<std::string>{first, second}));
    // Each path stands on its own line, indented by two spaces, and no line feed follows the last
    // one.
    EXPECT_EQ(choice.message,
              "Mehrere USB-Seriell-Adapter gefunden, bitte mit --port einen wählen:\n  " + first +
                  "\n  " + second);
}

TEST_F(AutoPortFolder, TheEnvironmentNamesTheFolderLookedIn) {
    const std::string only = Adapter(Ftdi);
    // The last argument, 1, replaces a value the variable may already have in the environment the
    // tests run in.
    ASSERT_EQ(setenv(StableNameFolderVariable, folder.directory().c_str(), 1), 0);
    EXPECT_EQ(StableNameFolder(), folder.directory());
    // ResolveAutoPort gets no folder, so it can find this adapter only by way of the variable.
    EXPECT_EQ(ResolveAutoPort().port, only);
    ASSERT_EQ(setenv(StableNameFolderVariable, "", 1), 0);
    EXPECT_EQ(StableNameFolder(), DefaultStableNameFolder) << "an empty variable names no folder";
    // The environment belongs to the whole process, so the variable must be gone before another
    // test asks for the folder.
    ASSERT_EQ(unsetenv(StableNameFolderVariable), 0);
    EXPECT_EQ(StableNameFolder(), DefaultStableNameFolder);
}

}  // namespace
