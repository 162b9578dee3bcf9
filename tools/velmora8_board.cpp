// velmora8-board: a simulated Velmora8 on a pseudo-terminal, for operators,
// demos and the tests of the Windows build under Wine, which cannot run the
// board in their own process. It can link a name to the slave, prints the
// slave's path as its first line once that link is made and the board
// listens, and writes what it received to files so that they can be compared
// with the firmware file. Runs until SIGINT or SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "board_options.h"
#include "pseudo_terminal.h"
#include "sim_board.h"

namespace {

// The program's own options; the board's come from BoardOptionTable.
struct ProgramOption {
    const char* name;
    const char* value;  // nullptr: takes none
    const char* help;
};

const ProgramOption ProgramOptions[] = {
    {"--link", "PATH", "make PATH a symbolic link to the slave (removed on exit)"},
    {"--record", "FILE",
     "keep FILE holding the lines of the current session,\n"
     "one per line"},
    {"--control", "DIR",
     "at each probe read DIR/options (one option a line, as\n"
     "below, on top of the command line's); keep DIR/record,\n"
     "DIR/acks, DIR/missing-acks and DIR/probes up to date"},
    {"--help", nullptr, "print this text"},
};

std::string Usage() {
    std::string usage =
        "usage: velmora8-board [options]\n"
        "\n"
        "Runs a simulated Velmora8 on a new pseudo-terminal and prints the path of\n"
        "its slave side as the first line. Stops on SIGINT or SIGTERM.\n"
        "\n";
    for (const ProgramOption& option : ProgramOptions)
        usage += OptionUsage(option.name, option.value, option.help);
    usage +=
        "\n"
        "Board behaviour (TEXT accepts \\xHH for any byte and \\\\ for a backslash; a\n"
        "line's reply is a flood, else random chunks, else split, else whole):\n";
    return usage + BoardOptionsUsage();
}

struct Settings {
    BoardOptions board;
    std::string link;
    std::string record;
    std::string control;
    bool help = false;
};

const ProgramOption* FindProgramOption(const std::string& name) {
    for (const ProgramOption& option : ProgramOptions)
        if (name == option.name) return &option;
    return nullptr;
}

std::optional<Settings> ParseCommandLine(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        const ProgramOption* own = FindProgramOption(name);
        const BoardOption* board = FindBoardOption(name);
        std::string value;
        if ((own != nullptr && own->value != nullptr) ||
            (board != nullptr && board->value != nullptr)) {
            if (i + 1 == argc) {
                std::cerr << "velmora8-board: " << name << " needs a value\n";
                return std::nullopt;
            }
            value = argv[++i];
        }
        if (name == "--help") {
            settings.help = true;
        } else if (name == "--link") {
            settings.link = value;
        } else if (name == "--record") {
            settings.record = value;
        } else if (name == "--control") {
            settings.control = value;
        } else if (const std::string complaint = ApplyBoardOption(settings.board, name, value);
                   !complaint.empty()) {
            std::cerr << "velmora8-board: " << complaint << "\n";
            return std::nullopt;
        }
    }
    return settings;
}

// The options of one session: the command line's, changed by DIR/options.
BoardOptions ReadControlOptions(const std::string& directory, const BoardOptions& base) {
    BoardOptions options = base;
    std::ifstream in(directory + "/options", std::ios::binary);
    std::string line;
    while (std::getline(in, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        const auto start = line.find_first_not_of(" \t");
        if (start == std::string::npos) continue;
        const auto nameEnd = line.find_first_of(" \t", start);
        const std::string name = line.substr(start, nameEnd - start);
        std::string value;
        if (nameEnd != std::string::npos) {
            const auto valueStart = line.find_first_not_of(" \t", nameEnd);
            if (valueStart != std::string::npos) value = line.substr(valueStart);
        }
        if (const std::string complaint = ApplyBoardOption(options, name, value);
            !complaint.empty())
            std::cerr << "velmora8-board: " << directory << "/options: " << complaint << "\n";
    }
    return options;
}

// Replaces path's content at once: a reader sees the old file or the new one.
void WriteAtomically(const std::string& path, const std::string& content) {
    const std::string temporary = path + ".tmp";
    const int fd = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::cerr << "velmora8-board: cannot write " << temporary << ": " << std::strerror(errno)
                  << "\n";
        return;
    }
    std::size_t done = 0;
    bool good = true;
    while (done < content.size()) {
        const ssize_t written = write(fd, content.data() + done, content.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            good = false;
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    if (close(fd) != 0) good = false;
    if (good && rename(temporary.c_str(), path.c_str()) == 0) return;
    std::cerr << "velmora8-board: cannot write " << path << ": " << std::strerror(errno) << "\n";
    (void)unlink(temporary.c_str());  // best effort; the complaint is made
}

// Adds one line to the record; written in one call, so that a reader sees
// whole lines.
void AppendLine(const std::string& path, const std::string& line) {
    const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        std::cerr << "velmora8-board: cannot write " << path << ": " << std::strerror(errno)
                  << "\n";
        return;
    }
    const std::string text = line + "\n";
    std::size_t done = 0;
    while (done < text.size()) {
        const ssize_t written = write(fd, text.data() + done, text.size() - done);
        if (written < 0 && errno == EINTR) continue;
        if (written <= 0) {
            std::cerr << "velmora8-board: cannot write " << path << ": " << std::strerror(errno)
                      << "\n";
            break;
        }
        done += static_cast<std::size_t>(written);
    }
    (void)close(fd);  // a failed close of a file opened for appending loses nothing written
}

// The records of the lines follow the session line by line: emptied when a
// session starts, one line added for each line received.
void WriteProgress(const Settings& settings, const SimBoard::Progress& progress) {
    std::vector<std::string> records;
    if (!settings.record.empty()) records.push_back(settings.record);
    if (!settings.control.empty()) records.push_back(settings.control + "/record");
    using Event = SimBoard::Progress::Event;
    for (const std::string& record : records) {
        if (progress.event == Event::SessionStarted) WriteAtomically(record, "");
        if (progress.event == Event::Line) AppendLine(record, progress.line);
    }
    if (!settings.control.empty()) {
        WriteAtomically(settings.control + "/acks",
                        std::to_string(progress.acknowledgements) + "\n");
        WriteAtomically(settings.control + "/probes", std::to_string(progress.probes) + "\n");
        WriteAtomically(settings.control + "/missing-acks",
                        std::to_string(progress.missingAcknowledgements) + "\n");
    }
}

void SplitPath(const std::string& path, std::string& directory, std::string& name) {
    const auto slash = path.find_last_of('/');
    if (slash == std::string::npos) {
        directory = ".";
        name = path;
    } else {
        directory = slash == 0 ? "/" : path.substr(0, slash);
        name = path.substr(slash + 1);
    }
}

// Removes the link only while it still leads to this board's slave: another
// board may have taken the name over since.
void RemoveLink(const std::string& link, const std::string& slavePath) {
    char target[256];
    const ssize_t length = readlink(link.c_str(), target, sizeof target - 1);
    if (length < 0) return;  // gone already
    if (std::string(target, static_cast<std::size_t>(length)) != slavePath) return;
    if (unlink(link.c_str()) != 0)
        std::cerr << "velmora8-board: cannot remove " << link << ": " << std::strerror(errno)
                  << "\n";
}

}  // namespace

int main(int argc, char** argv) {
    const std::optional<Settings> parsed = ParseCommandLine(argc, argv);
    if (!parsed) {
        std::cerr << Usage();
        return 2;
    }
    const Settings settings = *parsed;
    if (settings.help) {
        std::cout << Usage();
        return 0;
    }

    // Blocked before the board's thread starts, so that it inherits the
    // mask and the signals reach sigwait below alone.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    if (const int error = pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr); error != 0) {
        std::cerr << "velmora8-board: pthread_sigmask: " << std::strerror(error) << "\n";
        return 1;
    }

    try {
        PseudoTerminal pty;
        if (!settings.link.empty()) {
            std::string directory, name;
            SplitPath(settings.link, directory, name);
            pty.LinkAs(directory, name);
        }

        WriteProgress(settings, SimBoard::Progress{});
        SimBoard::OptionsProvider provider;
        if (!settings.control.empty())
            provider = [&settings] { return ReadControlOptions(settings.control, settings.board); };
        SimBoard board(
            pty.masterFd(), settings.board, provider,
            [&settings](const SimBoard::Progress& progress) { WriteProgress(settings, progress); });
        // Whoever reads this line may open the port at once, by the path or
        // by the link: both are there and the board listens.
        std::cout << pty.slavePath() << std::endl;

        int signal = 0;
        if (const int error = sigwait(&stopSignals, &signal); error != 0)
            std::cerr << "velmora8-board: sigwait: " << std::strerror(error) << "\n";
        board.Stop();
        if (!settings.link.empty()) RemoveLink(settings.link, pty.slavePath());
    } catch (const std::exception& error) {
        std::cerr << "velmora8-board: " << error.what() << "\n";
        return 1;
    }
    return 0;
}
