/*
 * Turns what a loader run left behind into values the tests can compare: output lines and log
 * records into JSON objects, firmware into lists of records, bytes into a SHA-256 text, a parent
 * and port into a process id. Output goes through ParsedLines, from which EventsOf and then
 * OutcomeOf narrow it down to the events of one kind. Parsed output and log lines are also
 * appended to a collection file when the environment names one.
 */
#include "loader_helpers.h"

#include <fcntl.h>
#include <openssl/evp.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

namespace {

// Every event and record the tests read goes to the file this variable
// names, for the schema test that runs after them.
void CollectForSchema(const std::string& line) {
    // An unset or empty variable turns collecting off, so the tests also run without a schema test
    // after them.
    const char* path = std::getenv("VELMORA8_COLLECTED_EVENTS");
    if (path == nullptr || *path == '\0') return;
    const int fd = open(path, O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
    if (fd < 0) {
        ADD_FAILURE() << "cannot collect events in " << path;
        return;
    }
    // The line and its newline leave in one write to an O_APPEND descriptor, so test processes
    // running side by side add whole lines instead of mixing their halves.
    const std::string whole = line + "\n";
    EXPECT_EQ(write(fd, whole.data(), whole.size()), static_cast<ssize_t>(whole.size()));
    close(fd);
}

// Every line of out parsed; on a terminal the lines end in CR LF and the
// echo of what was typed stands between them.
std::vector<Json> ParsedLines(const std::string& out, bool terminal) {
    std::vector<Json> events;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
        if (terminal && !line.empty() && line.back() == '\r') line.pop_back();
        // Echoed input does not start with '{', so it is dropped here; off a terminal nothing is
        // dropped, and a line that is not JSON makes Json::parse throw.
        if (terminal && (line.empty() || line.front() != '{')) continue;
        events.push_back(Json::parse(line));
        CollectForSchema(line);
    }
    return events;
}

}  // namespace

std::vector<std::string> Firmware(int dataRecords) {
    std::vector<std::string> lines = HexLines(dataRecords);
    lines.push_back(EndOfFileRecord);
    return lines;
}

std::vector<Json> JsonLines(const LoaderResult& result) { return ParsedLines(result.out, false); }

std::vector<Json> TerminalJsonLines(const std::string& out) { return ParsedLines(out, true); }

std::vector<Json> LogRecords(const std::string& log) {
    std::vector<Json> records;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        // Parsing without exceptions gives a discarded value for a bad line, so the test fails
        // with that line's text and the remaining records are still read.
        const Json record = Json::parse(line, nullptr, false);
        EXPECT_FALSE(record.is_discarded()) << "a log line that does not parse: " << line;
        records.push_back(record);
        CollectForSchema(line);
    }
    return records;
}

std::vector<Json> EventsOf(const LoaderResult& result, const std::string& kind) {
    std::vector<Json> found;
    for (const Json& event : JsonLines(result)) {
        if (event.value("event", "") == kind) found.push_back(event);
    }
    return found;
}

// Anything but exactly one outcome event fails the test; the empty object lets the caller's
// comparisons go on without an exception here.
Json OutcomeOf(const LoaderResult& result) {
    const std::vector<Json> outcomes = EventsOf(result, "outcome");
    if (outcomes.size() == 1) return outcomes.front();
    ADD_FAILURE() << outcomes.size() << " outcome events in\n" << result.out;
    return Json::object();
}

std::vector<std::string> ShortFirmware(int count) {
    std::vector<std::string> lines;
    for (int i = 0; i < count; ++i) lines.push_back(HexRecord(static_cast<unsigned>(i), 1));
    lines.push_back(EndOfFileRecord);
    return lines;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string Sha256Of(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        // Two hex digits and the terminating NUL fill the three characters; "%02x" keeps the
        // leading zero, so byte 10 becomes "0a".
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}

pid_t ChildFor(pid_t parent, const std::string& port) {
    for (const auto& entry : std::filesystem::directory_iterator("/proc")) {
        const std::string pid = entry.path().filename();
        // /proc also holds entries that are not processes; a name made of digits alone is a
        // process id.
        if (pid.find_first_not_of("0123456789") != std::string::npos) continue;
        std::ifstream stat(entry.path() / "stat");
        std::string field;
        // The fourth field of stat is the parent's id: "12 (name) S 7" leaves "7" in field. A
        // process that has ended meanwhile leaves the stream unreadable, and the comparison below
        // passes over it.
        for (int i = 0; i < 4 && stat >> field; ++i) {
        }
        if (field != std::to_string(parent)) continue;
        std::ifstream cmdline(entry.path() / "cmdline");
        const std::string arguments((std::istreambuf_iterator<char>(cmdline)), {});
        // Arguments in cmdline are separated by NUL bytes. With one on either side, /dev/pts/1
        // does not match /dev/pts/17; the explicit length 1 is needed because "\0" alone would
        // make an empty string.
        if (Contains(arguments, std::string("\0", 1) + port + std::string("\0", 1))) {
            return static_cast<pid_t>(std::stoi(pid));
        }
    }
    return -1;
}
