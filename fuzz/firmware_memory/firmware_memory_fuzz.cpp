// Any bytes as a firmware file read once into memory, through the loader's
// check and the in-memory reader it sends from. A file the check accepts
// must write back, record by record, to the very lines the download would
// send from those bytes (hex digits in upper case), and every record must
// have a length field that matches its data and a checksum that brings the
// sum of its bytes to zero. The bytes are the fuzzer's own heap block, so
// AddressSanitizer sees a read past their end.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "hex_records.h"
#include "job/firmware_check.h"
#include "text_file.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TextFile file;
    OpenTextBytes(file, bytes);
    const FirmwareCheck check = CheckFirmware(file);
    CloseTextFile(file);
    if (!check.ok()) {
        FUZZ_CHECK(check.lineNumber >= 1);
        return 0;
    }
    OpenTextBytes(file, bytes);
    const std::vector<std::string> lines = ReadFirmwareLines(file);
    CloseTextFile(file);
    FUZZ_CHECK(lines.size() == check.records.size());
    for (std::size_t i = 0; i < lines.size(); ++i) {
        FUZZ_CHECK(RecordIsSound(check.records[i]));
        FUZZ_CHECK(EncodeHexRecord(check.records[i]) == Upper(lines[i]));
    }
    return 0;
}
