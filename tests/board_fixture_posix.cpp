/*
 * Gives a test its own temporary working directory and a simulated board on a pseudo terminal,
 * linked there under a COM name such as COM1. StartBoard has to run before the calls that ask
 * about the board, since they go straight to board_. PullCable drops the board, so those calls
 * need another StartBoard after it.
 */
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <system_error>

#include "board_fixture.h"

namespace {

constexpr auto AckGrace = std::chrono::milliseconds(2000);

}  // namespace

BoardFixture::BoardFixture() {
    previousDirectory_ = std::filesystem::current_path().string();
    std::string pattern = (std::filesystem::temp_directory_path() / "velmora8-test-XXXXXX").string();
    // mkdtemp overwrites the six X characters in place, so pattern holds the real directory name
    // only after this call.
    if (mkdtemp(pattern.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
    directory_ = pattern;
    std::filesystem::current_path(directory_);
}

BoardFixture::~BoardFixture() {
    // The board works on the terminal's master descriptor, so it goes before the terminal that
    // supplies it.
    board_.reset();
    pty_.reset();
    std::error_code error;
    std::filesystem::current_path(previousDirectory_, error);
    // The error_code overloads keep a failed cleanup from throwing out of the destructor.
    std::filesystem::remove_all(directory_, error);
}

void BoardFixture::StartBoard(int portNumber, const BoardOptions& options) {
    board_.reset();
    pty_ = std::make_unique<PseudoTerminal>();
    linkName_ = "COM" + std::to_string(portNumber);
    pty_->LinkAs(directory_, linkName_);
    board_ = std::make_unique<SimBoard>(pty_->masterFd(), options);
}

void BoardFixture::PullCable() {
    board_.reset();
    pty_->CloseMaster();
    const auto link = std::filesystem::path(directory_) / linkName_;
    std::filesystem::remove(link);
    // A dangling link keeps the COM name in the directory while opening it fails.
    std::filesystem::create_symlink("vanished-device", link);
}

void BoardFixture::WriteFile(const std::string& name, std::string_view bytes) const {
    std::ofstream out(std::filesystem::path(directory_) / name, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    if (!out) throw std::runtime_error("cannot write " + name);
}

// A file that cannot be opened reads as an empty string.
std::string BoardFixture::ReadFile(const std::string& name) const {
    std::ifstream in(std::filesystem::path(directory_) / name, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::vector<std::string> BoardFixture::LinesAfter(int expectedAcks) {
    // The last acknowledgement may still be on its way through the pty when
    // the download returns.
    board_->WaitForAcknowledgements(expectedAcks, AckGrace);
    return board_->Lines();
}

std::vector<std::string> BoardFixture::Lines() const { return board_->Lines(); }
int BoardFixture::Acknowledgements() const { return board_->Acknowledgements(); }
int BoardFixture::MissingAcknowledgements() const { return board_->MissingAcknowledgements(); }
int BoardFixture::Probes() const { return board_->Probes(); }
std::string BoardFixture::RawReceived() const { return board_->RawReceived(); }
