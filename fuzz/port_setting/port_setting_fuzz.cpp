// The setting loader on arbitrary contents of "Velmora8.cfg": whatever the
// file holds, PortNumber comes out 1 or 2, and it is 1 exactly when the file's
// first line holds the number 1, read plainly here: the line as text mode
// shows it (carriage returns dropped, the data ends at Ctrl-Z) up to its line
// feed, at most 49 characters and up to a zero byte; then white space, an
// optional plus sign, any number of zeros, the digit 1, and no further digit.
// The file is written into a private folder that the target makes its current
// directory, and removed with the folder when the process ends.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>

#include "fuzz_check.h"
#include "port_setting.h"
#include "temp_folder.h"
#include "text_file.h"

namespace {

constexpr std::size_t MaxLine = LineBufferSize - 1;

std::string FirstLine(const std::uint8_t* data, std::size_t size) {
    std::string line;
    for (std::size_t i = 0; i < size && line.size() < MaxLine; ++i) {
        const char c = static_cast<char>(data[i]);
        if (c == '\x1A' || c == '\n' || c == '\0') break;
        if (c != '\r') line += c;
    }
    return line;
}

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool HoldsOne(const std::string& line) {
    std::size_t i = line.find_first_not_of(" \t\n\v\f\r");
    if (i == std::string::npos) return false;
    if (line[i] == '+') ++i;
    while (i < line.size() && line[i] == '0') ++i;
    if (i == line.size() || line[i] != '1') return false;
    ++i;
    return i == line.size() || !IsDigit(line[i]);
}

void WriteSettingFile(const std::uint8_t* data, std::size_t size) {
    std::FILE* file = std::fopen(PortSettingFileName, "wb");
    FUZZ_CHECK(file != nullptr);
    FUZZ_CHECK(std::fwrite(data, 1, size, file) == size);
    FUZZ_CHECK(std::fclose(file) == 0);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    static const TempFolder folder;
    WriteSettingFile(data, size);
    // Neither value, so that a loader that leaves it alone is caught.
    PortNumber = 0;
    LoadPortSetting();
    FUZZ_CHECK(PortNumber == 1 || PortNumber == 2);
    FUZZ_CHECK((PortNumber == 1) == HoldsOne(FirstLine(data, size)));
    return 0;
}
