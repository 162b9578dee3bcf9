#include "port_setting.h"

#include "setting_save.h"
#include "text_file.h"

namespace {

constexpr std::int32_t DefaultPort = 2;

}  // namespace

std::int32_t PortNumber = DefaultPort;

void ResetPortSetting() { PortNumber = DefaultPort; }

namespace {

bool IsSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

// The line as a decimal number: leading white space skipped, an optional
// sign, the digits that follow, stopping at the first other character. A
// line without digits gives 0; a number too large for the type gives a value
// that is neither 1 nor 2, which is all that matters here.
long long ConvertDecimal(const char* text) {
    while (IsSpace(*text)) ++text;
    bool negative = false;
    if (*text == '+' || *text == '-') negative = (*text++ == '-');
    long long value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        if (value < 1000000) value = value * 10 + (*text - '0');
    }
    return negative ? -value : value;
}

}  // namespace

void LoadPortSetting() {
    TextFile file;
    if (!OpenTextFile(file, PortSettingFileName)) {
        PortNumber = DefaultPort;
        return;
    }
    char line[LineBufferSize];
    ReadLine(file, line);
    const long long value = ConvertDecimal(line);
    PortNumber = (value == 1 || value == 2) ? static_cast<std::int32_t>(value) : DefaultPort;
    CloseTextFile(file);
}

void SavePortSetting(int choice) {
    // CR LF on every system, so the file is the same wherever it was
    // written. Saved beside the old file and renamed over it: a save that
    // fails (a full disk, a crash, a planted link) leaves the old file whole,
    // and is not reported.
    (void)SaveFileWhole(PortSettingFileName, (choice == 1) ? "1\r\n" : "2\r\n");
}
