/*
 * Gives a test its own working directory: the constructor notes the current directory, makes a new
 * one and enters it, and the destructor goes back and deletes it. The current directory belongs to
 * the whole process, so nested objects must end in the reverse order of their making.
 */
#include "temp_folder.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <stdexcept>
#include <system_error>

namespace {

// Tests of several processes share the temporary directory: a random name,
// tried until one is free.
std::string MakeDirectory() {
    const auto base = std::filesystem::temp_directory_path();
    std::random_device seed;
    std::mt19937_64 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        const auto candidate = base / ("velmora8-test-" + std::to_string(random()));
        std::error_code error;
        // False without an error means the directory already exists; with or without one, the next
        // round tries another name.
        if (std::filesystem::create_directory(candidate, error)) return candidate.string();
    }
    throw std::runtime_error("cannot make a temporary directory in " + base.string());
}

}  // namespace

TempFolder::TempFolder()
    : previousDirectory_(std::filesystem::current_path().string()), directory_(MakeDirectory()) {
    std::filesystem::current_path(directory_);
}

TempFolder::~TempFolder() {
    std::error_code error;
    // Leave first, as Windows refuses to remove a current directory. The error_code overloads keep
    // a failed clean-up from throwing out of the destructor.
    std::filesystem::current_path(previousDirectory_, error);
    std::filesystem::remove_all(directory_, error);
}

void TempFolder::WriteFile(const std::string& name, std::string_view bytes) const {
    std::ofstream out(std::filesystem::path(directory_) / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + name);
}

std::string TempFolder::ReadFile(const std::string& name) const {
    std::ifstream in(std::filesystem::path(directory_) / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> TempFolder::Entries() const {
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(directory_))
        names.push_back(entry.path().filename().string());
    // directory_iterator promises no order, so unsorted names could not be compared with a fixed
    // list.
    std::sort(names.begin(), names.end());
    return names;
}
