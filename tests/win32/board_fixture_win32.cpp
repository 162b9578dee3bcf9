// The board fixture on Windows, where the tests run under Wine and the
// simulated boards cannot run in this process: one velmora8-board program per
// port runs natively behind COM1 and COM2, each with a control folder of its
// own, named <VELMORA8_BOARDS>\port1 and \port2. A board reads the folder's
// file "options" at every probe, so StartBoard writes it before the download
// probes; the board keeps "record", "acks", "missing-acks" and "probes" up to
// date, and the accessors read them.
#include <windows.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <stdexcept>
#include <string>
#include <system_error>

#include "board_fixture.h"
#include "board_folders_win32.h"

namespace {

constexpr auto AckGrace = std::chrono::milliseconds(2000);
constexpr auto AckPollInterval = std::chrono::milliseconds(2);

std::string ReadWhole(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// A counter file of the board; 0 while the board has not written it.
int ReadCount(const std::filesystem::path& path) {
    const std::string text = ReadWhole(path);
    return text.empty() ? 0 : std::atoi(text.c_str());
}

void WriteWhole(const std::filesystem::path& path, const std::string& content) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(content.data(), static_cast<std::streamsize>(content.size()));
    if (!out) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

std::filesystem::path BoardFolder(int portNumber) {
    const char* root = std::getenv(BoardsVariable);
    if (root == nullptr || *root == '\0')
        throw std::runtime_error(std::string(BoardsVariable) +
                                 " does not name the boards' folder; run the tests through "
                                 "scripts/test-windows.sh");
    const auto folder = std::filesystem::path(root) / ("port" + std::to_string(portNumber));
    if (!std::filesystem::is_directory(folder))
        throw std::runtime_error("no board folder " + folder.string());
    return folder;
}

BoardFixture::BoardFixture() = default;

BoardFixture::~BoardFixture() {
    std::error_code error;
    // The board outlives the test: what this test asked of it must not
    // carry over to whoever talks to it next.
    if (!controlDirectory_.empty())
        std::filesystem::remove(std::filesystem::path(controlDirectory_) / "options", error);
}

void BoardFixture::StartBoard(int portNumber, const BoardOptions& options) {
    controlDirectory_ = BoardFolder(portNumber).string();
    WriteWhole(std::filesystem::path(controlDirectory_) / "options", BoardOptionLines(options));
    probesBefore_ = ReadCount(std::filesystem::path(controlDirectory_) / "probes");
}

std::vector<std::string> BoardFixture::LinesAfter(int expectedAcks) {
    // The last acknowledgement may still be on its way to the board, and the
    // board's files follow a moment later.
    const auto deadline = std::chrono::steady_clock::now() + AckGrace;
    while (Acknowledgements() < expectedAcks && std::chrono::steady_clock::now() < deadline)
        Sleep(static_cast<DWORD>(AckPollInterval.count()));
    return Lines();
}

std::vector<std::string> BoardFixture::Lines() const {
    std::vector<std::string> lines;
    std::istringstream in(ReadWhole(std::filesystem::path(controlDirectory_) / "record"));
    std::string line;
    while (std::getline(in, line)) lines.push_back(line);
    return lines;
}

int BoardFixture::Acknowledgements() const {
    return ReadCount(std::filesystem::path(controlDirectory_) / "acks");
}

int BoardFixture::MissingAcknowledgements() const {
    return ReadCount(std::filesystem::path(controlDirectory_) / "missing-acks");
}

int BoardFixture::ProbesReceived() const {
    return ReadCount(std::filesystem::path(controlDirectory_) / "probes") - probesBefore_;
}
