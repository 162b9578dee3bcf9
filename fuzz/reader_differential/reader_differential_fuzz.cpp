// The same bytes read by the line reader from a file (the windows' way) and
// from memory (the loader's, which reads the file once and sends from what
// it read): every read must deliver the same line, the same count and the
// same flags, up to and past the end, and the loader's check and its lines
// must come out the same from both. A difference means the loader would
// send another firmware than the windows, or check one and send another.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "job/firmware_check.h"
#include "text_file.h"

namespace {

// Reads after the end that must deliver empty lines from both.
constexpr std::size_t ReadsAfterTheEnd = 2;

// A temporary file of the bytes, rather than a memory stream: the replay
// runs on every system the tests build for.
bool OpenAsFile(TextFile& file, std::string_view bytes) {
    file = TextFile{};
    file.stream = std::tmpfile();
    if (file.stream == nullptr) return false;
    if (std::fwrite(bytes.data(), 1, bytes.size(), file.stream) != bytes.size()) {
        std::fclose(file.stream);
        file.stream = nullptr;
        return false;
    }
    std::rewind(file.stream);
    return true;
}

bool SameCheck(const FirmwareCheck& a, const FirmwareCheck& b) {
    if (a.fault != b.fault || a.lineNumber != b.lineNumber) return false;
    if (a.records.size() != b.records.size()) return false;
    for (std::size_t i = 0; i < a.records.size(); ++i) {
        if (EncodeHexRecord(a.records[i]) != EncodeHexRecord(b.records[i])) return false;
    }
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    TextFile fromFile;
    if (!OpenAsFile(fromFile, bytes)) return 0;
    TextFile fromMemory;
    OpenTextBytes(fromMemory, bytes);
    // Each read takes a character or ends; a failed reader delivers empty
    // lines for ever, and those are compared a few times too.
    for (std::size_t reads = 0, after = 0; reads <= size + 1 && after <= ReadsAfterTheEnd;
         ++reads) {
        char fileLine[LineBufferSize];
        char memoryLine[LineBufferSize];
        std::memset(fileLine, 0x5A, sizeof fileLine);
        std::memset(memoryLine, 0x5A, sizeof memoryLine);
        const std::size_t fileCount = ReadLine(fromFile, fileLine);
        const std::size_t memoryCount = ReadLine(fromMemory, memoryLine);
        FUZZ_CHECK(fileCount == memoryCount);
        FUZZ_CHECK(fileCount < LineBufferSize);
        FUZZ_CHECK(std::memcmp(fileLine, memoryLine, fileCount + 1) == 0);
        FUZZ_CHECK(fromFile.failed == fromMemory.failed);
        FUZZ_CHECK(fromFile.dataEnded == fromMemory.dataEnded);
        if (NothingLeft(fromFile) || fromFile.failed) ++after;
    }
    CloseTextFile(fromFile);
    CloseTextFile(fromMemory);

    if (!OpenAsFile(fromFile, bytes)) return 0;
    OpenTextBytes(fromMemory, bytes);
    FUZZ_CHECK(SameCheck(CheckFirmware(fromFile), CheckFirmware(fromMemory)));
    CloseTextFile(fromFile);
    CloseTextFile(fromMemory);

    if (!OpenAsFile(fromFile, bytes)) return 0;
    OpenTextBytes(fromMemory, bytes);
    FUZZ_CHECK(ReadFirmwareLines(fromFile) == ReadFirmwareLines(fromMemory));
    CloseTextFile(fromFile);
    CloseTextFile(fromMemory);
    return 0;
}
