#include <filesystem>

#include "board_fixture.h"

namespace {

constexpr auto AckGrace = std::chrono::milliseconds(2000);

}  // namespace

BoardFixture::BoardFixture() = default;

BoardFixture::~BoardFixture() {
    // The board first: its link lives in the folder.
    board_.reset();
    pty_.reset();
}

void BoardFixture::StartBoard(int portNumber, const BoardOptions& options) {
    board_.reset();
    pty_ = std::make_unique<PseudoTerminal>();
    linkName_ = "COM" + std::to_string(portNumber);
    pty_->LinkAs(directory(), linkName_);
    board_ = std::make_unique<SimBoard>(pty_->masterFd(), options);
}

void BoardFixture::PullCable() {
    board_.reset();
    pty_->CloseBoardSide();
    const auto link = std::filesystem::path(directory()) / linkName_;
    std::filesystem::remove(link);
    std::filesystem::create_symlink("vanished-device", link);
}

void BoardFixture::WriteFile(const std::string& name, std::string_view bytes) const {
    folder_.WriteFile(name, bytes);
}

std::string BoardFixture::ReadFile(const std::string& name) const { return folder_.ReadFile(name); }

std::vector<std::string> BoardFixture::LinesAfter(int expectedAcks) {
    // The last acknowledgement may still be on its way through the pty when
    // the download returns.
    board_->WaitForAcknowledgements(expectedAcks, AckGrace);
    return board_->Lines();
}

std::vector<std::string> BoardFixture::Lines() const { return board_->Lines(); }
int BoardFixture::Acknowledgements() const { return board_->Acknowledgements(); }
int BoardFixture::MissingAcknowledgements() const { return board_->MissingAcknowledgements(); }
int BoardFixture::ProbesReceived() const { return board_->Probes(); }
std::string BoardFixture::RawReceived() const { return board_->RawReceived(); }
