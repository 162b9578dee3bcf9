/*
 * StartBoard links a new pseudo-terminal into the test's folder as COMn and hands its master
 * descriptor to a SimBoard, which the query methods read until PullCable destroys it.
 */
#include <chrono>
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
    // On a second call the old board must go first: assigning pty_ destroys the terminal whose
    // descriptor it was given.
    board_.reset();
    pty_ = std::make_unique<PseudoTerminal>();
    const std::string name = "COM" + std::to_string(portNumber);
    pty_->LinkAs(directory(), name);
    link_ = (std::filesystem::path(directory()) / name).string();
    board_ = std::make_unique<SimBoard>(pty_->masterFd(), options);
}

void SystemBoard::PullCable() {
    board_.reset();
    pty_->CloseBoardSide();
    std::filesystem::remove(link_);
    // The old link has to be gone by now, since create_symlink fails on a name that exists.
    std::filesystem::create_symlink("vanished-device", link_);
}

std::vector<std::string> BoardFixture::LinesAfter(int expectedAcks) {
    // The last acknowledgement may still be on its way through the pty when
    // the download returns.
    board_->WaitForAcknowledgements(expectedAcks, AckGrace);
    return board_->Lines();
}

// These dereference board_, which is null before StartBoard and after PullCable.
std::vector<std::string> BoardFixture::Lines() const { return board_->Lines(); }
int BoardFixture::Acknowledgements() const { return board_->Acknowledgements(); }
int BoardFixture::MissingAcknowledgements() const { return board_->MissingAcknowledgements(); }
int BoardFixture::ProbesReceived() const { return board_->Probes(); }
