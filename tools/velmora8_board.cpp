// velmora8-board: a simulated Velmora8 on a pseudo-terminal, for operators,
// demos and the tests of the Windows build under Wine, which cannot run the
// board in their own process. It prints the slave's path as its first line,
// can link a name to it, and writes what it received to files so that they
// can be compared with the firmware file. Runs until SIGINT or SIGTERM.
#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <charconv>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

#include "sim_board.h"

namespace {

const char* const Usage =
    "usage: velmora8-board [options]\n"
    "\n"
    "Runs a simulated Velmora8 on a new pseudo-terminal and prints the path of\n"
    "its slave side as the first line. Stops on SIGINT or SIGTERM.\n"
    "\n"
    "  --link PATH         make PATH a symbolic link to the slave (removed on exit)\n"
    "  --record FILE       keep FILE holding the lines of the current session,\n"
    "                      one per line\n"
    "  --control DIR       at each probe read DIR/options (one option a line, as\n"
    "                      below, on top of the command line's); keep DIR/record,\n"
    "                      DIR/acks, DIR/missing-acks and DIR/probes up to date\n"
    "  --help              print this text\n"
    "\n"
    "Board behaviour (TEXT accepts \\xHH for any byte and \\\\ for a backslash):\n"
    "  --no-answer         do not answer the probe\n"
    "  --probe-reply TEXT  answer to the probe (default S)\n"
    "  --reply TEXT        reply to each line (default K)\n"
    "  --split-reply       write the reply in two pieces, --split-gap MS apart\n"
    "  --split-gap MS      (default 20)\n"
    "  --silent-from N     no reply from line N on (1-based)\n"
    "  --extra TEXT        bytes written after each reply and the probe answer\n"
    "  --reply-delay MS    pause before each reply and the probe answer\n"
    "  --pace-9600         take and give bytes at the pace of a 9600 baud line\n"
    "  --quiet-gap MS      quiet time that ends a line that is no hex record\n"
    "                      (default 30)\n"
    "  --flood-at N        in place of the reply to line N, a megabyte of 'K'\n"
    "  --chunk-seed N      replies in random chunks after random short pauses\n";

bool DecodeText(const std::string& text, std::string& bytes) {
    bytes.clear();
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] != '\\' || i + 1 == text.size()) {
            bytes.push_back(text[i]);
        } else if (text[i + 1] == '\\') {
            bytes.push_back('\\');
            ++i;
        } else if (text[i + 1] == 'x') {
            unsigned value = 0;
            const char* begin = text.data() + i + 2;
            const char* end = text.data() + std::min(text.size(), i + 4);
            const auto [stop, error] = std::from_chars(begin, end, value, 16);
            if (error != std::errc() || stop != end) return false;
            bytes.push_back(static_cast<char>(value));
            i += 3;
        } else {
            bytes.push_back(text[i]);
        }
    }
    return true;
}

bool ParseMilliseconds(const std::string& text, int& value) {
    const char* end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    return error == std::errc() && stop == end && value >= 0;
}

bool TakesValue(const std::string& name) {
    return name == "--probe-reply" || name == "--reply" || name == "--split-gap" ||
           name == "--silent-from" || name == "--extra" || name == "--reply-delay" ||
           name == "--quiet-gap" || name == "--flood-at" || name == "--chunk-seed";
}

// Applies one board option; an empty result means done, otherwise it is
// the complaint.
std::string ApplyBoardOption(BoardOptions& options, const std::string& name,
                             const std::string& value) {
    bool good = true;
    if (name == "--no-answer")
        options.answerProbe = false;
    else if (name == "--split-reply")
        options.splitReply = true;
    else if (name == "--pace-9600")
        options.pace9600 = true;
    else if (name == "--probe-reply")
        good = DecodeText(value, options.probeReply);
    else if (name == "--reply")
        good = DecodeText(value, options.lineReply);
    else if (name == "--extra")
        good = DecodeText(value, options.extraBytes);
    else if (name == "--split-gap")
        good = ParseMilliseconds(value, options.splitGapMs);
    else if (name == "--silent-from")
        good = ParseMilliseconds(value, options.silentFromLine);
    else if (name == "--reply-delay")
        good = ParseMilliseconds(value, options.replyDelayMs);
    else if (name == "--quiet-gap")
        good = ParseMilliseconds(value, options.quietGapMs);
    else if (name == "--flood-at")
        good = ParseMilliseconds(value, options.floodAtLine);
    else if (name == "--chunk-seed") {
        int seed = 0;
        good = ParseMilliseconds(value, seed);
        options.chunkSeed = static_cast<unsigned>(seed);
    }
    else
        return "unknown option " + name;
    if (!good) return "bad value for " + name + ": " + value;
    return {};
}

struct Settings {
    BoardOptions board;
    std::string link;
    std::string record;
    std::string control;
    bool help = false;
};

std::optional<Settings> ParseCommandLine(int argc, char** argv) {
    Settings settings;
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        const bool ownValue = name == "--link" || name == "--record" || name == "--control";
        if (name == "--help") {
            settings.help = true;
            continue;
        }
        std::string value;
        if (ownValue || TakesValue(name)) {
            if (i + 1 == argc) {
                std::cerr << "velmora8-board: " << name << " needs a value\n";
                return std::nullopt;
            }
            value = argv[++i];
        }
        if (name == "--link") {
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

std::string JoinLines(const std::vector<std::string>& lines) {
    std::string text;
    for (const std::string& line : lines) text += line + "\n";
    return text;
}

void WriteProgress(const Settings& settings, const SimBoard::Progress& progress) {
    if (!settings.record.empty()) WriteAtomically(settings.record, JoinLines(progress.lines));
    if (!settings.control.empty()) {
        WriteAtomically(settings.control + "/record", JoinLines(progress.lines));
        WriteAtomically(settings.control + "/acks", std::to_string(progress.acknowledgements) + "\n");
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
        std::cerr << Usage;
        return 2;
    }
    const Settings settings = *parsed;
    if (settings.help) {
        std::cout << Usage;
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
        std::cout << pty.slavePath() << std::endl;
        if (!settings.link.empty()) {
            std::string directory, name;
            SplitPath(settings.link, directory, name);
            pty.LinkAs(directory, name);
        }

        WriteProgress(settings, SimBoard::Progress{});
        SimBoard::OptionsProvider provider;
        if (!settings.control.empty())
            provider = [&settings] { return ReadControlOptions(settings.control, settings.board); };
        SimBoard board(pty.masterFd(), settings.board, provider,
                       [&settings](const SimBoard::Progress& progress) {
                           WriteProgress(settings, progress);
                       });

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
