// A fresh temporary directory that is the current directory for as long as
// the object lives: the engine reads and writes its files by bare name, so a
// test that works in here leaves nothing behind and sees nothing of another's.
// Made with std::filesystem alone, so that it serves the Windows build too.
#pragma once

#include <string>
#include <string_view>
#include <vector>

class TempFolder {
public:
    TempFolder();   // makes the directory and enters it
    ~TempFolder();  // leaves the directory and removes it with all it holds
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    // Writes a file of the test's own into the directory, byte for byte.
    void WriteFile(const std::string& name, std::string_view bytes) const;
    // The file's bytes; empty when it cannot be read.
    std::string ReadFile(const std::string& name) const;
    const std::string& directory() const { return directory_; }
    // The names the directory holds, sorted.
    std::vector<std::string> Entries() const;

private:
    std::string previousDirectory_;
    std::string directory_;
};
