/*
 * Keeps the board's settings and their command-line spelling in one table, which drives parsing,
 * usage text and writing back. Each row pairs a function that applies a text value to a
 * BoardOptions with one that spells the current value as text, and the two must stay inverses.
 * ApplyBoardOption looks up a row and applies it, while BoardOptionLines spells a whole
 * BoardOptions and replays the result to prove nothing was lost. ReplyModeFor turns the settings
 * into the way one line is answered.
 */
#include "board_options.h"

#include <algorithm>
#include <charconv>
#include <cstdio>
#include <stdexcept>
#include <type_traits>
#include <utility>

namespace {

// The column at which the usage text's descriptions start.
constexpr std::size_t HelpColumn = 22;

// Succeeds only if the whole text is a non-negative number that fits the type: "12" passes, while
// "", "12a", "-3" and an overflowing number fail and leave value as it was.
template <class Number>
bool ParseNumber(const std::string& text, Number& value) {
    const char* end = text.data() + text.size();
    Number parsed{};
    const auto [stop, error] = std::from_chars(text.data(), end, parsed);
    if (error != std::errc() || stop != end) return false;
    if constexpr (std::is_signed_v<Number>) {
        if (parsed < 0) return false;
    }
    value = parsed;
    return true;
}

// An empty string means the flag is given but has no value to show; nullopt means it is left out.
std::optional<std::string> Flag(bool given) {
    return given ? std::optional<std::string>("") : std::nullopt;
}

// The rows of the three common kinds, each bound to its field once.
template <auto Field>
BoardOption NumberOption(const char* name, const char* value, const char* help) {
    return {name, value, help,
            [](BoardOptions& o, const std::string& v) { return ParseNumber(v, o.*Field); },
            [](const BoardOptions& o) { return std::optional(std::to_string(o.*Field)); }};
}

// EncodeBytes must yield text that DecodeBytes turns back into the same bytes, or BoardOptionLines
// will throw.
template <auto Field>
BoardOption BytesOption(const char* name, const char* value, const char* help) {
    return {name, value, help,
            [](BoardOptions& o, const std::string& v) { return DecodeBytes(v, o.*Field); },
            [](const BoardOptions& o) { return std::optional(EncodeBytes(o.*Field)); }};
}

template <auto Field>
BoardOption FlagOption(const char* name, const char* help) {
    return {name, nullptr, help,
            [](BoardOptions& o, const std::string&) {
                o.*Field = true;
                return true;
            },
            [](const BoardOptions& o) { return Flag(o.*Field); }};
}

// Row order is the order of the usage text and of the written lines. A null value name marks an
// option without a value. The first row is spelled out by hand because it clears its field, where
// FlagOption can only set one.
const std::vector<BoardOption> Table{
    {"--no-answer", nullptr, "do not answer the probe",
     [](BoardOptions& o, const std::string&) {
         o.answerProbe = false;
         return true;
     },
     [](const BoardOptions& o) { return Flag(!o.answerProbe); }},
    NumberOption<&BoardOptions::answerFromProbe>("--answer-from-probe", "N",
                                                 "answer only the Nth probe and after"),
    BytesOption<&BoardOptions::probeReply>("--probe-reply", "TEXT",
                                           "answer to the probe (default S)"),
    BytesOption<&BoardOptions::lineReply>("--reply", "TEXT", "reply to each line (default K)"),
    FlagOption<&BoardOptions::splitReply>(
        "--split-reply", "write the reply's first byte, then the rest\n--split-gap MS later"),
    NumberOption<&BoardOptions::splitGapMs>("--split-gap", "MS", "(default 20)"),
    NumberOption<&BoardOptions::silentFromLine>("--silent-from", "N",
                                                "no reply from line N on (1-based)"),
    NumberOption<&BoardOptions::nakLine>("--nak-line", "N",
                                         "answer line N with NAK (0x15) in place of the reply"),
    FlagOption<&BoardOptions::cycleReply>(
        "--cycle-reply", "answer each line with the next single byte of --reply,\nin turn"),
    BytesOption<&BoardOptions::extraBytes>("--extra", "TEXT",
                                           "bytes written after each reply and the probe answer"),
    NumberOption<&BoardOptions::replyDelayMs>("--reply-delay", "MS",
                                              "pause before each reply and the probe answer"),
    FlagOption<&BoardOptions::pace9600>("--pace-9600",
                                        "take and give bytes at the pace of a 9600 baud line"),
    NumberOption<&BoardOptions::quietGapMs>(
        "--quiet-gap", "MS", "quiet time that ends a line that is no hex record\n(default 30)"),
    NumberOption<&BoardOptions::floodAtLine>("--flood-at", "N",
                                             "in place of the reply to line N, a megabyte of 'K'"),
    NumberOption<&BoardOptions::chunkSeed>("--chunk-seed", "N",
                                           "replies in random chunks after random short pauses"),
};

}  // namespace

ReplyMode ReplyModeFor(const BoardOptions& options, int lineNumber) {
    if (options.floodAtLine > 0 && lineNumber == options.floodAtLine) return ReplyMode::Flood;
    if (options.chunkSeed != 0) return ReplyMode::RandomChunks;
    if (options.splitReply) return ReplyMode::Split;
    return ReplyMode::Plain;
}

const std::vector<BoardOption>& BoardOptionTable() { return Table; }

// Returns a pointer into the constant table, so the caller must not free it, or null for an
// unknown name.
const BoardOption* FindBoardOption(std::string_view name) {
    const auto found = std::find_if(Table.begin(), Table.end(), [name](const BoardOption& option) {
        return option.name == name;
    });
    return found == Table.end() ? nullptr : &*found;
}

// Returns an empty string on success, otherwise the error message. Options without a value ignore
// the one passed.
std::string ApplyBoardOption(BoardOptions& options, const std::string& name,
                             const std::string& value) {
    const BoardOption* option = FindBoardOption(name);
    if (option == nullptr) return "unknown option " + name;
    // Applied to a copy, so that a bad value changes nothing.
    BoardOptions changed = options;
    if (!option->apply(changed, value)) return "bad value for " + name + ": " + value;
    options = std::move(changed);
    return {};
}

std::string OptionUsage(const char* name, const char* value, const char* help) {
    std::string usage = std::string("  ") + name;
    if (value != nullptr) usage += std::string(" ") + value;
    // The + 1 keeps a space before the description when the option is too long: "--nak-line N" is
    // padded to 22 characters, but "--answer-from-probe N" takes 23 with its indent and grows to
    // 24.
    usage.resize(std::max(usage.size() + 1, HelpColumn), ' ');
    for (const char* c = help; *c != '\0'; ++c) {
        if (*c == '\n')
            usage += "\n" + std::string(HelpColumn, ' ');
        else
            usage += *c;
    }
    return usage + "\n";
}

std::string BoardOptionsUsage() {
    std::string usage;
    for (const BoardOption& option : Table)
        usage += OptionUsage(option.name, option.value, option.help);
    return usage;
}

std::string BoardOptionLines(const BoardOptions& options) {
    std::string lines;
    BoardOptions given;
    for (const BoardOption& option : Table) {
        // Number and bytes rows always spell a value, so they are written even at their defaults;
        // a flag row appears only when it differs from the unset state.
        const std::optional<std::string> value = option.spell(options);
        if (!value) continue;
        lines += option.name;
        if (option.value != nullptr) lines += " " + *value;
        lines += "\n";
        // The result can be ignored: a rejected value, such as a negative number, leaves a
        // difference that the comparison below catches, as does a field that has no row.
        option.apply(given, *value);
    }
    if (!(given == options))
        throw std::invalid_argument(
            "the board program takes no option for a setting asked for"
            " (flood size, chunk delay)");
    return lines;
}

// Clears bytes first and may leave them half filled on failure, so callers need a copy to fall
// back on. A backslash at the end or before an unknown letter stands for itself.
bool DecodeBytes(const std::string& text, std::string& bytes) {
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
            // Takes at most two hex digits, and fewer only at the end of the text: "\x4" there
            // gives byte 4, but "\x4g" and a bare "\x" fail.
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

std::string EncodeBytes(const std::string& bytes) {
    std::string text;
    for (const char c : bytes) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte == '\\') {
            text += "\\\\";
        } else if (byte > 0x20 && byte < 0x7F) {
            text += c;
        } else {
            char escape[5];
            std::snprintf(escape, sizeof escape, "\\x%02X", byte);
            text += escape;
        }
    }
    return text;
}
