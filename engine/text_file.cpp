#include "text_file.h"

#include <filesystem>
#include <string>
#include <system_error>

#include "open_file_kind.h"

namespace {

constexpr int EndOfData = -1;
constexpr int CtrlZ = 0x1A;
constexpr int LineCharacters = LineBufferSize - 1;

char FoldCase(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool SameNameIgnoringCase(const std::string& a, const std::string& b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (FoldCase(a[i]) != FoldCase(b[i])) return false;
    }
    return true;
}

// The name to open: the exact name when an entry has it, else the single
// entry of the current directory that differs from it in case only. Empty
// when there is none, or more than one and so no way to choose.
std::string ResolveName(const char* name) {
    std::error_code error;
    if (std::filesystem::exists(std::filesystem::symlink_status(name, error))) return name;
    std::string found;
    const std::string wanted = name;
    for (auto it = std::filesystem::directory_iterator(".", error);
         !error && it != std::filesystem::directory_iterator(); it.increment(error)) {
        const std::string entry = it->path().filename().string();
        if (!SameNameIgnoringCase(entry, wanted)) continue;
        if (!found.empty()) return {};
        found = entry;
    }
    return found;
}

// Opening a FIFO would wait for a writer, and a directory or device is no
// text file: only a regular file is opened at all.
bool IsRegularFile(const std::string& name) {
    std::error_code error;
    return std::filesystem::is_regular_file(name, error);
}

// The next character of the data in text mode, or EndOfData.
int NextChar(TextFile& file) {
    if (file.dataEnded) return EndOfData;
    for (;;) {
        int c = EOF;
        if (!file.inMemory) {
            c = std::getc(file.stream);
        } else if (file.position < file.bytes.size()) {
            c = static_cast<unsigned char>(file.bytes[file.position++]);
        }
        if (c == EOF || c == CtrlZ) {
            // A read error ends the data just as the end of the file does.
            file.dataEnded = true;
            return EndOfData;
        }
        if (c != '\r') return c;
    }
}

}  // namespace

bool OpenTextFile(TextFile& file, const char* name) {
    file = TextFile{};
    const std::string resolved = ResolveName(name);
    if (!resolved.empty() && IsRegularFile(resolved)) {
        file.stream = std::fopen(resolved.c_str(), "rb");
    }
    // Checked again on the open file, in case the entry changed in between.
    if (file.stream != nullptr && !IsRegularStream(file.stream)) {
        std::fclose(file.stream);
        file.stream = nullptr;
    }
    if (file.stream == nullptr) {
        file.failed = true;
        return false;
    }
    return true;
}

void OpenTextBytes(TextFile& file, std::string_view bytes) {
    file = TextFile{};
    file.bytes = bytes;
    file.inMemory = true;
}

WholeFile ReadWholeFile(const char* name, std::uint64_t largest) {
    WholeFile whole;
    TextFile file;
    whole.opened = OpenTextFile(file, name);
    if (!whole.opened) return whole;
    long size = 0;
    if (std::fseek(file.stream, 0, SEEK_END) == 0) size = std::ftell(file.stream);
    whole.size = static_cast<std::uint64_t>(size);
    whole.tooLarge = size < 0 || whole.size > largest;
    std::rewind(file.stream);
    char chunk[65536];
    while (!whole.tooLarge) {
        const std::size_t got = std::fread(chunk, 1, sizeof chunk, file.stream);
        if (got == 0) break;
        whole.bytes.append(chunk, got);
        // It may have grown since its size was taken.
        whole.tooLarge = whole.bytes.size() > largest;
    }
    CloseTextFile(file);
    if (whole.tooLarge) whole.bytes.clear();
    return whole;
}

std::size_t ReadLine(TextFile& file, char (&line)[LineBufferSize]) {
    if ((file.stream == nullptr && !file.inMemory) || file.failed || file.dataEnded) {
        line[0] = '\0';
        file.failed = true;
        return 0;
    }
    std::size_t count = 0;
    while (count < LineCharacters) {
        const int c = NextChar(file);
        if (c == EndOfData) break;
        if (c == '\n') {
            line[count] = '\0';
            return count;
        }
        line[count++] = static_cast<char>(c);
    }
    line[count] = '\0';
    if (count < LineCharacters) {
        if (count == 0) file.failed = true;
        return count;
    }
    // 49 characters: a proper line only when a line feed follows at once.
    const int next = NextChar(file);
    if (next == '\n') return count;
    if (next != EndOfData) {
        if (file.inMemory) {
            --file.position;
        } else {
            std::ungetc(next, file.stream);
        }
    }
    file.failed = true;
    return count;
}

void CloseTextFile(TextFile& file) {
    if (file.stream != nullptr) {
        // A read-only stream: nothing is lost if closing reports an error.
        (void)std::fclose(file.stream);
    }
    file.stream = nullptr;
}
