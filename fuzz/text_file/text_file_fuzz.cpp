// The line reader on arbitrary file contents, against a plain model of what
// it must deliver: the data as text mode shows it (carriage returns dropped,
// cut at the first Ctrl-Z) split at its line feeds, each line whole up to 49
// characters; the first line longer than that, or a last line of exactly 49,
// ends the reading with its first 49 characters. Every read after the last
// delivers an empty line. Each input is read twice: to its end, and with a
// read error half-way, which must end the data there. The reader takes the
// bytes through a stdio stream that serves them from the fuzzer's block, and
// writes into a line buffer of exactly its size on the heap, so that
// AddressSanitizer sees a byte read or written past the end of either.
#include <sys/types.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "text_file.h"

namespace {

constexpr std::size_t MaxLine = LineBufferSize - 1;
constexpr char Untouched = '\xA5';
constexpr int ReadsAfterTheEnd = 3;

struct Read {
    std::string line;
    bool dataEnded;
    bool failed;
};

std::string AsTextMode(const std::uint8_t* data, std::size_t size) {
    std::string text;
    for (std::size_t i = 0; i < size && data[i] != 0x1A; ++i) {
        if (data[i] != '\r') text += static_cast<char>(data[i]);
    }
    return text;
}

std::vector<Read> ExpectedReads(const std::string& text) {
    std::vector<Read> reads;
    std::size_t start = 0;
    for (;;) {
        const std::size_t feed = text.find('\n', start);
        const bool last = feed == std::string::npos;
        const std::string line = text.substr(start, (last ? text.size() : feed) - start);
        if (line.size() > MaxLine || (line.size() == MaxLine && last)) {
            reads.push_back({line.substr(0, MaxLine), last && line.size() == MaxLine, true});
            return reads;
        }
        if (last) {
            reads.push_back({line, true, line.empty()});
            return reads;
        }
        reads.push_back({line, false, false});
        start = feed + 1;
    }
}

// A read-only stdio stream over the first end bytes of the fuzzer's block.
// When end falls short of the block, the read there fails as a disk's would.
struct Block {
    const std::uint8_t* data;
    std::size_t size;
    std::size_t end;
    std::size_t position;
};

ssize_t ReadBlock(void* cookie, char* buffer, std::size_t wanted) {
    auto& block = *static_cast<Block*>(cookie);
    if (block.position == block.end && block.end < block.size) return -1;
    const std::size_t count = std::min(wanted, block.end - block.position);
    std::memcpy(buffer, block.data + block.position, count);
    block.position += count;
    return static_cast<ssize_t>(count);
}

int CloseBlock(void*) { return 0; }

std::FILE* OpenBlock(Block& block) {
    const cookie_io_functions_t functions{ReadBlock, nullptr, nullptr, CloseBlock};
    return fopencookie(&block, "rb", functions);
}

// One read into a fresh heap buffer of exactly LineBufferSize bytes, all
// marked untouched, checked for what every read must leave in it.
Read ReadOne(TextFile& file) {
    const auto buffer = std::make_unique<char[]>(LineBufferSize);
    std::memset(buffer.get(), Untouched, LineBufferSize);
    auto& line = *reinterpret_cast<char(*)[LineBufferSize]>(buffer.get());
    const std::size_t length = ReadLine(file, line);
    FUZZ_CHECK(length <= MaxLine);
    FUZZ_CHECK(line[length] == '\0');
    for (std::size_t i = length + 1; i < LineBufferSize; ++i) FUZZ_CHECK(line[i] == Untouched);
    const std::string delivered(line, length);
    FUZZ_CHECK(delivered.find('\r') == std::string::npos);
    FUZZ_CHECK(delivered.find('\x1A') == std::string::npos);
    return {delivered, file.dataEnded, file.failed};
}

// Reads the block through to its end, or to a read error at end, checking
// each line against the model.
void ReadThrough(const std::uint8_t* data, std::size_t size, std::size_t end) {
    Block block{data, size, end, 0};
    TextFile file;
    file.stream = OpenBlock(block);
    FUZZ_CHECK(file.stream != nullptr);

    // A read error ends the data just as the end of the file does.
    const std::vector<Read> expected = ExpectedReads(AsTextMode(data, end));
    for (const Read& want : expected) {
        const Read got = ReadOne(file);
        FUZZ_CHECK(got.line == want.line);
        FUZZ_CHECK(got.dataEnded == want.dataEnded);
        FUZZ_CHECK(got.failed == want.failed);
    }
    // Nothing more comes, and an end of the data once seen stays set.
    const bool endedAtTheEnd = expected.back().dataEnded;
    for (int i = 0; i < ReadsAfterTheEnd; ++i) {
        const Read got = ReadOne(file);
        FUZZ_CHECK(got.line.empty());
        FUZZ_CHECK(got.failed);
        FUZZ_CHECK(got.dataEnded == endedAtTheEnd);
    }
    CloseTextFile(file);
    FUZZ_CHECK(file.stream == nullptr);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    ReadThrough(data, size, size);
    if (size > 0) ReadThrough(data, size, size / 2);
    return 0;
}
