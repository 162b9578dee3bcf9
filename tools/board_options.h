// What the simulated board can be told to do, and the one table of its
// options as the program velmora8-board takes them: each option's name,
// whether it takes a value, its help line and how it applies to
// BoardOptions. The program's usage text and parser and the Windows tests,
// which steer the program through option files, all read this table. Plain
// C++, so that it builds for Windows too.
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// A line's reply goes out in the first of these modes that applies:
//   1. flood:         floodAtLine is this line;
//   2. random chunks: chunkSeed is not 0;
//   3. split:         splitReply is set;
//   4. plain:         the reply and extraBytes in one chunk.
// The probe's answer always goes out plain.
enum class ReplyMode { Flood, RandomChunks, Split, Plain };

struct BoardOptions {
    // Answer the probe at all.
    bool answerProbe = true;
    // Answer only from this probe on (1-based, counted since the board
    // started): a board switched on after the first probes went out.
    int answerFromProbe = 1;
    // What the board writes, in one chunk, in answer to the probe. "XS" is a
    // first chunk that does not start with 'S'.
    std::string probeReply = "S";
    // What the board writes as the reply to each line. A reply starting with
    // a zero byte is "\0K" (mind std::string's length).
    std::string lineReply = "K";
    // Split mode: the reply's first byte, then, after splitGapMs, the rest
    // and extraBytes (nothing more when there is no rest).
    bool splitReply = false;
    int splitGapMs = 20;
    // From this line on (1-based), no reply at all; 0 never.
    int silentFromLine = 0;
    // This line (1-based) is answered with NAK (0x15) in place of the
    // reply, as a board that refuses the line; 0 never.
    int nakLine = 0;
    // Each line's reply is the next single byte of lineReply, in turn and
    // over again, as a board that mixes its answers.
    bool cycleReply = false;
    // Bytes the board writes right after each reply and after the probe
    // answer (in the same chunk), as noise on the line.
    std::string extraBytes;
    // Pause before each reply and before the probe answer.
    int replyDelayMs = 0;
    // Take and give bytes at the pace of a 9600 baud line, 10 bits a byte
    // (about 1.04 ms a byte), instead of at once.
    bool pace9600 = false;
    // Quiet time that ends a line that is no hex record.
    int quietGapMs = 30;
    // Flood mode: in place of the reply to this line (1-based), floodBytes
    // bytes of 'K' as fast as the line takes them, a board run wild; 0 never.
    // The board stops flooding when the host has taken nothing for a while.
    int floodAtLine = 0;
    std::size_t floodBytes = std::size_t{1} << 20;
    // Random chunks mode, when not 0: every reply goes out in chunks of
    // random size, each after a random pause of up to chunkDelayMaxMs, drawn
    // from this seed.
    unsigned chunkSeed = 0;
    int chunkDelayMaxMs = 3;

    bool operator==(const BoardOptions&) const = default;
};

// The mode of the reply to line lineNumber (1-based).
ReplyMode ReplyModeFor(const BoardOptions& options, int lineNumber);

struct BoardOption {
    const char* name;   // "--reply"
    const char* value;  // the value's placeholder in the usage text; nullptr: takes none
    const char* help;   // the usage text's description; '\n' continues it on a line of its own
    // Sets the option from its value (empty for one that takes none); false
    // when the value is no good.
    bool (*apply)(BoardOptions& options, const std::string& value);
    // The value that gives options' setting when applied to the defaults: ""
    // for a flag that is to be given; nullopt for a flag that is not.
    std::optional<std::string> (*spell)(const BoardOptions& options);
};

// Every board option, in the order the usage text lists them.
const std::vector<BoardOption>& BoardOptionTable();

// The option of that name, or nullptr.
const BoardOption* FindBoardOption(std::string_view name);

// Applies one option; an empty result means done, otherwise it is the
// complaint, and options are as they were.
std::string ApplyBoardOption(BoardOptions& options, const std::string& name,
                             const std::string& value);

// One option's lines in a usage text, its help in a column of its own.
std::string OptionUsage(const char* name, const char* value, const char* help);
// The usage text's lines for the board options.
std::string BoardOptionsUsage();

// Options as the board program reads them from a file, one "--name value"
// a line. Every option that takes a value is spelled out, so that none of
// the program's command-line settings shows through. Throws
// std::invalid_argument when options holds a setting no option gives (the
// flood's size, the chunks' pauses): a test that needs one would otherwise
// run another board than it asked for.
std::string BoardOptionLines(const BoardOptions& options);

// The options' syntax for bytes: \xHH for any byte, \\ for a backslash.
bool DecodeBytes(const std::string& text, std::string& bytes);
// Bytes in that syntax; everything but visible ASCII other than the
// backslash is escaped, spaces too, since a value's leading space is trimmed.
std::string EncodeBytes(const std::string& bytes);
