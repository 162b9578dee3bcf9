// Any bytes as a firmware file, through the loader's check. A file the check
// accepts must write back, record by record, to the very lines the download
// would send (hex digits in upper case), and every record it accepts must
// have a length field that matches its data and a checksum that brings the
// sum of its bytes to zero. Either failing is a fault of the check.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "hex_records.h"
#include "job/firmware_check.h"
#include "text_file.h"

namespace {

// The bytes as an open text file, for the engine's own line reader. A
// temporary file rather than a memory stream: the replay runs on every
// system the tests build for.
bool OpenBytes(TextFile& file, const std::uint8_t* data, std::size_t size) {
    file = TextFile{};
    file.stream = std::tmpfile();
    if (file.stream == nullptr) return false;
    if (std::fwrite(data, 1, size, file.stream) != size) {
        std::fclose(file.stream);
        file.stream = nullptr;
        return false;
    }
    std::rewind(file.stream);
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    TextFile file;
    if (!OpenBytes(file, data, size)) return 0;
    const FirmwareCheck check = CheckFirmware(file);
    CloseTextFile(file);
    if (!check.ok()) return 0;

    if (!OpenBytes(file, data, size)) return 0;
    const std::vector<std::string> lines = ReadFirmwareLines(file);
    CloseTextFile(file);
    if (lines.size() != check.records.size()) std::abort();
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (!RecordIsSound(check.records[i])) std::abort();
        if (EncodeHexRecord(check.records[i]) != Upper(lines[i])) std::abort();
    }
    return 0;
}
