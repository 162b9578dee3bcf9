// Any bytes as a port's name, as --port or a link in the folder gives it.
// The COM rules must agree with each other (COM1 and COM2 are the windows'
// interfaces and COM names), the identity of a device must not depend on
// how a relative name is spelled (P and ./P are one port), and the name as
// the terminal shows it must carry no control character and be valid
// UTF-8, while its JSON form gives back every byte.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "os/device_names.h"
#include "report/display_text.h"

namespace {

// Longer names only make the file system slower, not the rules different.
constexpr std::size_t LongestName = 512;

bool HarmlessOnATerminal(const std::string& text) {
    if (!IsValidUtf8(text)) return false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte < 0x20 || byte == 0x7F) return false;
        if (byte == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0)
            return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size > LongestName) return 0;
    // A name from the command line or a folder ends at its first zero byte.
    std::string name(reinterpret_cast<const char*>(data), size);
    name.resize(std::min(name.size(), name.find('\0')));

    const int number = InterfaceNumber(name);
    FUZZ_CHECK(number == 0 || number == 1 || number == 2);
    if (number != 0) FUZZ_CHECK(IsComName(name) && name.size() == 4);
    if (IsComName(name)) FUZZ_CHECK(name.size() > 3);

    if (!name.empty() && name.front() != '/') {
        FUZZ_CHECK(DeviceIdentity(name) == DeviceIdentity("./" + name));
    }

    const std::string shown = Escaped(name);
    FUZZ_CHECK(HarmlessOnATerminal(shown));
    // What is shown once is shown as it is; printable ASCII is never touched.
    FUZZ_CHECK(Escaped(shown) == shown);
    bool printable = true;
    for (const char c : name) printable = printable && c >= 0x20 && c < 0x7F;
    if (printable) FUZZ_CHECK(shown == name);
    const std::string json = JsonSafe(name);
    FUZZ_CHECK(IsValidUtf8(json));
    FUZZ_CHECK(JsonBytes(json) == name);
    if (IsValidUtf8(name) && name.find("\\x") == std::string::npos) FUZZ_CHECK(json == name);
    return 0;
}
