/*
 * Turns a command line into LoaderOptions and, the other way round, LoaderOptions into the command
 * line of a child for one port. ParseOptions lets CLI11 write into the result and check values one
 * at a time, then splits the tags and notes which options were given. CompleteOptions comes
 * second: it may take the port from the environment, then refuses options that contradict each
 * other. A refusal is not printed here but stored in ParsedOptions with exit status 1, and the
 * second step leaves a result alone that has an exit status already.
 */
#include "options/options.h"

#include <CLI/CLI.hpp>
#include <algorithm>
#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <sstream>

#include "options/option_values.h"

#ifndef VELMORA8_VERSION
// Stands in when the build defines no version, so that --version still has something to print.
#define VELMORA8_VERSION "unknown"
#endif

namespace {

// What the check of an empty value says to the parser, which puts the
// option's name before it: the catch below knows it by this and makes it a
// UsageFault::EmptyValue. No other check's message ends so (the parser's
// own end in a figure or a parenthesis).
constexpr char EmptyMark[] = "\x01";

// An empty value (an unset shell variable) is a mistake, never a default.
std::string NotEmpty(const std::string& value) {
    // CLI11 reads an empty string from a check as acceptance and any other text as the reason for
    // a refusal. The checks below keep to the same convention.
    return value.empty() ? std::string(EmptyMark) : std::string();
}

// 64 hex digits, in either case.
std::string Sha256Text(const std::string& value) {
    // The length is tested as well as the alphabet, because find_first_not_of finds nothing wrong
    // with a short or an empty string.
    const bool hex = value.size() == 64 &&
                     value.find_first_not_of("0123456789abcdefABCDEF") == std::string::npos;
    return hex ? std::string() : std::string("64 hex digits");
}

std::string ReplyByteText(const std::string& value) {
    return ParseReplyByte(value) ? std::string() : std::string("a character or 0xNN");
}

// KEY=VALUE with a key that is not empty.
std::string TagText(const std::string& value) {
    const std::size_t equals = value.find('=');
    // The first '=' decides: "station=3" and "station=" pass, while "=3" has no key and "station"
    // has no '='.
    return equals == std::string::npos || equals == 0 ? std::string("KEY=VALUE") : std::string();
}

// The parser's refusal as a usage error: an empty value by its option's
// name, anything else by the parser's message.
UsageError ParserRefusal(const CLI::ParseError& error) {
    const std::string message = error.what();
    // CLI11 words a failed check as the option's name, ": " and the check's own text. An empty
    // --file therefore arrives as "--file: " and the mark, and cutting these last three characters
    // leaves "--file".
    const std::string empty = std::string(": ") + EmptyMark;
    // The type is tested too, so that only a failed check can count as an empty value. The size
    // test comes before the subtraction, which would wrap around for a message shorter than the
    // suffix.
    if (dynamic_cast<const CLI::ValidationError*>(&error) != nullptr &&
        message.size() > empty.size() &&
        message.compare(message.size() - empty.size(), empty.size(), empty) == 0) {
        return {UsageFault::EmptyValue, message.substr(0, message.size() - empty.size()), {}};
    }
    return {UsageFault::CommandLine, {}, message};
}

}  // namespace

void ParsedOptions::Refuse(UsageError why) {
    // Both members are set together: the status tells the caller to stop, the error tells why.
    // CompleteOptions tests the status alone.
    error = std::move(why);
    exitNow = 1;
}

ParsedOptions ParseOptions(int argc, char** argv) {
    ParsedOptions parsed;
    // A reference, so CLI11 writes straight into the result. The parser keeps references to its
    // targets until parse runs; options, tags and expectReply must therefore all live until then.
    LoaderOptions& options = parsed.options;
    CLI::App app{"Loads firmware into Velmora8 boards over a serial line.", "velmora8-load"};
    // expected(1) ties one value to each --port, so a vector option does not swallow the arguments
    // after it; TakeAll then gathers the repeated ones in order. --tag and --by work the same way.
    app.add_option("-p,--port", options.ports,
                   "COM1, COM2, a serial device (/dev/ttyUSB0; on Windows any COMn)\n"
                   "or auto (the one USB adapter). Repeat for several boards at once.\n"
                   "Default: $VELMORA8_PORT, else the port Velmora8.cfg names.")
        ->expected(1)
        ->type_name("PORT")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(NotEmpty);
    app.add_option("-f,--file", options.file, "Firmware file (default: Velmora8.hex here)")
        ->type_name("FILE")
        ->check(NotEmpty);
    app.add_flag("--no-check", options.noCheck, "Send the file unchecked, as the windows do");
    app.add_flag("--check-only", options.checkOnly,
                 "Check the file and show its figures; no port opened");
    app.add_option("--log", options.log, "Append a JSON record of each board to this file")
        ->type_name("FILE")
        ->check(NotEmpty);
    app.add_flag("--json", options.json, "Report every event as one JSON object a line");
    app.add_flag("--list", options.list, "List the serial devices (with --json as JSON)");
    // The range is enforced by the check, while its description is blanked because the help text
    // states the limits already. --count and --hook-timeout do likewise.
    app.add_option("--wait", options.waitSeconds,
                   "Seconds the search for the board lasts (1 to 3600, default 180)")
        ->type_name("SECONDS")
        ->check(CLI::Range(1, 3600).description(""));
    app.add_flag("--repeat", options.repeat,
                 "Station: board after board; the next one is armed by\n"
                 "unplugging and plugging the adapter, or by Enter");
    app.add_option("--count", options.count, "With --repeat: stop after N boards")
        ->type_name("N")
        ->check(CLI::PositiveNumber.description(""));
    app.add_flag("--ask-serial", options.askSerial,
                 "With --repeat: read each board's serial (a barcode) first");
    app.add_flag("--allow-reload", options.allowReload,
                 "With --ask-serial: load a serial again that has loaded a board");
    app.add_option("--serial-pattern", options.serialPattern,
                   "With --ask-serial: take only serials that match the whole\n"
                   "regular expression (ECMAScript), e.g. 'SN-[0-9]{6}'")
        ->type_name("REGEX")
        ->check(NotEmpty);
    app.add_flag("--bell", options.bell,
                 "With --repeat: ring the terminal's bell when a board fails");
    // Collected as raw KEY=VALUE texts and split only after the parse, where a repeated key can be
    // told from a new one.
    std::vector<std::string> tags;
    app.add_option("--tag", tags, "In every event and record (repeatable)")
        ->expected(1)
        ->type_name("KEY=VALUE")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(TagText);
    // Unlike --port, one --report takes a whole row of names: "--report a.log b.log --by station"
    // reads two logs and stops at the next option.
    app.add_option("--report", options.report,
                   "Report loaded, failed and yield over these logs (- for\n"
                   "standard input); no port opened")
        ->expected(1, CLI::detail::expected_max_vector_size)
        ->type_name("LOG...")
        ->check(NotEmpty);
    app.add_option("--by", options.reportBy, "With --report: figures per tag, host or port")
        ->expected(1)
        ->type_name("KEY")
        ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll)
        ->check(NotEmpty);
    // The time is only tried here and its result dropped; the option keeps the text. An empty text
    // fails as well, so an empty since or until later means that the option was not given.
    const auto isoTime = [](const std::string& value) {
        return ParseIsoTime(value) ? std::string() : std::string("ISO 8601: 2026-03-02T08:00Z");
    };
    app.add_option("--since", options.since, "With --report: boards started at or after")
        ->type_name("TIME")
        ->check(isoTime);
    app.add_option("--until", options.until, "With --report: boards started before")
        ->type_name("TIME")
        ->check(isoTime);
    app.add_option("--html", options.html, "With --report: write the report as a page")
        ->type_name("FILE")
        ->check(NotEmpty);
    app.add_flag("--quiet", options.quiet, "Only the outcome of each board");
    app.add_flag("--verbose", options.verbose,
                 "Trace every byte sent and received on standard error");
    // Only the released image, the board's answers, the factory's hooks.
    app.add_option("--expect-sha256", options.expectSha256,
                   "The file's SHA-256 must be this (else exit 6, nothing sent)")
        ->type_name("HEX")
        ->check(Sha256Text);
    app.add_option("--job", options.job, "A released job: file, its SHA-256 and settings (JSON)")
        ->type_name("FILE")
        ->check(NotEmpty);
    app.add_option("--job-key", options.jobKey,
                   "With --job: FILE.sig must verify with this key (P-256)")
        ->type_name("PUBLIC.pem")
        ->check(NotEmpty);
    // Held as text until the parse is over. ReplyByteText has refused whatever ParseReplyByte
    // cannot read, the empty text included, so empty means not given and the conversion further
    // down yields a byte.
    std::string expectReply;
    app.add_option("--expect-reply", expectReply,
                   "Each line's reply must be BYTE (a character or 0xNN);\n"
                   "another ends the download there (exit 10)")
        ->type_name("BYTE")
        ->check(ReplyByteText);
    app.add_option("--before-board", options.beforeBoard,
                   "Run CMD before each board (sh -c; Windows cmd /c); not 0 refuses it")
        ->type_name("CMD")
        ->check(NotEmpty);
    app.add_option("--after-board", options.afterBoard,
                   "Run CMD after each board's record, the record on its input")
        ->type_name("CMD")
        ->check(NotEmpty);
    app.add_option("--hook-timeout", options.hookSeconds,
                   "Seconds a hook may run (1 to 30, default 30); then it refuses")
        ->type_name("SECONDS")
        ->check(CLI::Range(1, 30).description(""));
    app.add_flag("--log-follow-links", options.logFollowLinks,
                 "Accept a --log that is a symbolic link");
    app.add_option("--verify-log", options.verifyLog,
                   "Check the chain of a log's records; no port opened")
        ->type_name("FILE")
        ->check(NotEmpty);
    // The parent of several boards starts its children with these; no group
    // keeps them out of --help.
    app.add_option("--from-parent", options.fromParent)->group("");
    app.add_option("--run-id", options.runId)->group("");
    app.add_option("--auto-device", options.autoDevice)->group("");
    app.add_option("--job-sha256", options.jobSha256)->group("");
    app.add_option("--job-key-sha256", options.jobKeySha256)->group("");
    app.set_version_flag("--version", std::string("velmora8-load ") + VELMORA8_VERSION);
    app.footer(
        "Example (a station with a barcode reader):\n"
        "  velmora8-load --port auto --repeat --ask-serial --tag station=3 --log loads.log\n"
        "Exit status: 0 success, 1 bad usage, 2 port cannot be opened, 3 no answer,\n"
        "4 a line without reply, 5 file cannot be opened, 6 invalid firmware,\n"
        "7 port went away, 8 not every board succeeded (or refused by --before-board),\n"
        "9 log cannot be written, 10 a line refused by the board (--expect-reply),\n"
        "130 cancelled (Ctrl-C, Ctrl-\\, SIGTERM, SIGHUP and other signals).\n"
        "--verify-log: 0 the chain is whole, 11 it is broken.");
    try {
        // CLI11 reports --help and --version by exceptions that derive from ParseError too. Their
        // handlers must stay ahead of the general one, or asking for help would end as bad usage
        // with status 1.
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp& help) {
        std::ostringstream text;
        // Both of the parser's streams lead into the same buffer, so nothing is printed here: the
        // caller finds the text in parsed.text and the status, 0 for help, in exitNow.
        parsed.exitNow = app.exit(help, text, text);
        parsed.text = text.str();
        return parsed;
    } catch (const CLI::CallForVersion& version) {
        std::ostringstream text;
        parsed.exitNow = app.exit(version, text, text);
        parsed.text = text.str();
        return parsed;
    } catch (const CLI::ParseError& error) {
        parsed.Refuse(ParserRefusal(error));
        return parsed;
    }
    // A key given twice is refused: JsonSafe keeps two different keys apart
    // in the events' JSON, so none are one there that are two here.
    for (const std::string& tag : tags) {
        // TagText has made sure that there is an '='. Splitting at the first one leaves later ones
        // to the value: "note=a=b" has the key "note" and the value "a=b".
        const std::size_t equals = tag.find('=');
        // emplace leaves an existing key untouched and says so in second; without this test the
        // later value would be lost silently.
        if (!options.tags.emplace(tag.substr(0, equals), tag.substr(equals + 1)).second) {
            parsed.Refuse({UsageFault::TagTwice, tag, {}});
            return parsed;
        }
    }
    if (!expectReply.empty()) options.expectReply = ParseReplyByte(expectReply);
    // Brings the digest to lower case, so that "AB" and "ab" are one value from here on.
    // Sha256Text has let only hex digits through, which keeps the argument of tolower in its valid
    // range.
    for (char& c : options.expectSha256) c = static_cast<char>(std::tolower(c));
    // A key without a job has no signature to verify, so it is refused rather than ignored.
    if (!options.jobKey.empty() && options.job.empty()) {
        parsed.Refuse({UsageFault::JobKeyWithoutJob, {}, {}});
        return parsed;
    }
    // Records presence, which the values cannot show: "--wait 180" looks just like the default.
    // The list fills the members of GivenOptions by position, so its order must follow their
    // declaration.
    parsed.given = {app.count("--file") > 0,           app.count("--expect-sha256") > 0,
                    app.count("--wait") > 0,           !expectReply.empty(),
                    app.count("--serial-pattern") > 0, app.count("--port") > 0};
    return parsed;
}

namespace {

// A log or a key named twice would count its boards twice: the first one
// named again, or nullptr.
const std::string* NamedTwice(const std::vector<std::string>& names) {
    // Each name is looked up among those before it. For a.log, b.log, a.log the third is found at
    // index 0 and returned; for the first name the searched range is empty. The pointer leads into
    // names, so it is good only as long as that vector is unchanged.
    for (std::size_t i = 0; i < names.size(); ++i) {
        const auto before = names.begin() + static_cast<std::ptrdiff_t>(i);
        if (std::find(names.begin(), before, names[i]) != before) return &names[i];
    }
    return nullptr;
}

// Returns the first contradiction it meets, so the order of the tests decides which one is
// reported. options is not const because the port from the environment is added to it.
std::optional<UsageError> Contradiction(LoaderOptions& options, const GivenOptions& given) {
    if (options.ports.empty()) {
        // Read only when there is no port yet, so a port already in the options wins over the
        // variable. It must come before the tests below, which count the ports.
        if (const char* port = std::getenv(PortVariable)) {
            // Neither opens a port: an empty variable is no mistake of theirs.
            const bool needsNoPort = options.checkOnly || options.list;
            if (*port == '\0' && !needsNoPort)
                return UsageError{UsageFault::PortVariableEmpty, {}, {}};
            if (*port != '\0') options.ports.emplace_back(port);
        }
    }
    // A count of 0 stands for not given: the parser takes only positive numbers for --count.
    const bool stationOnly = options.count != 0 || options.askSerial;
    if ((stationOnly && !options.repeat) || (options.checkOnly && options.repeat))
        return UsageError{UsageFault::StationOptions, {}, {}};
    // Such an option without --report is refused, and so is --report together with another mode:
    // "--by station" alone fails, as does "--report a.log --list".
    const bool reportOnly = !options.reportBy.empty() || !options.since.empty() ||
                            !options.until.empty() || !options.html.empty();
    const bool otherMode = options.repeat || options.checkOnly || options.list;
    if ((reportOnly && options.report.empty()) || (!options.report.empty() && otherMode))
        return UsageError{UsageFault::ReportOptions, {}, {}};
    for (const std::vector<std::string>* names : {&options.report, &options.reportBy}) {
        // The name is copied into the error, so the error does not depend on the vector the
        // pointer leads into.
        if (const std::string* twice = NamedTwice(*names))
            return UsageError{UsageFault::NamedTwice, *twice, {}};
    }
    // Options of the serials only a station asking for them has (a job's
    // serial_pattern waits for one).
    if ((options.allowReload || given.serialPattern) && !options.askSerial)
        return UsageError{UsageFault::OnlyWithAskSerial, {}, {}};
    // Compiled only to learn whether it can be, and the result is dropped. A bad pattern thus ends
    // the program as a usage error that carries the pattern and the library's reason.
    if (!options.serialPattern.empty()) {
        std::string error;
        if (!SerialPattern(options.serialPattern, error))
            return UsageError{UsageFault::BadSerialPattern, options.serialPattern, error};
    }
    if (options.bell && !options.repeat) return UsageError{UsageFault::BellWithoutRepeat, {}, {}};
    // One terminal supplies the serials, so they can go to one port only. No port at all passes
    // this test.
    if (options.askSerial && options.ports.size() > 1)
        return UsageError{UsageFault::SerialOnePort, {}, {}};
    return std::nullopt;
}

}  // namespace

void CompleteOptions(ParsedOptions& parsed) {
    // Keeps an earlier outcome: a refusal by the parser is not replaced by a second one, and the 0
    // of --help does not become 1.
    if (parsed.exitNow) return;
    if (auto error = Contradiction(parsed.options, parsed.given)) parsed.Refuse(std::move(*error));
}

// Builds the list in the form ParseOptions reads, with name and value as separate elements, so a
// path with spaces stays one argument. Strings that are empty are left out, as options such as
// --file and --log refuse an empty value.
std::vector<std::string> ChildArguments(const LoaderOptions& options, const std::string& port,
                                        long long size) {
    std::vector<std::string> arguments{"--json", "--port", port, "--from-parent",
                                       std::to_string(size)};
    if (!options.file.empty()) arguments.insert(arguments.end(), {"--file", options.file});
    if (options.noCheck) arguments.push_back("--no-check");
    if (!options.log.empty()) arguments.insert(arguments.end(), {"--log", options.log});
    // Passed even when it equals the default, so the child waits as long as its parent was told
    // to. The hook's timeout is passed in the same way.
    arguments.insert(arguments.end(), {"--wait", std::to_string(options.waitSeconds)});
    // Joins what ParseOptions split. A key taken from the command line holds no '=', so the child
    // splits at the same place and gets the same pair.
    for (const auto& [key, value] : options.tags) {
        arguments.insert(arguments.end(), {"--tag", key + "=" + value});
    }
    if (!options.runId.empty()) arguments.insert(arguments.end(), {"--run-id", options.runId});
    // The adapter --port auto chose at the start: a child looks for none again.
    if (!options.autoDevice.empty()) {
        arguments.insert(arguments.end(), {"--auto-device", options.autoDevice});
    }
    if (options.verbose) arguments.push_back("--verbose");
    // What the parent knows of the release and the board's checks; a job
    // is read once, by the parent.
    if (!options.expectSha256.empty())
        arguments.insert(arguments.end(), {"--expect-sha256", options.expectSha256});
    if (!options.jobSha256.empty())
        arguments.insert(arguments.end(), {"--job-sha256", options.jobSha256});
    if (!options.jobKeySha256.empty())
        arguments.insert(arguments.end(), {"--job-key-sha256", options.jobKeySha256});
    if (options.expectReply) {
        // Two hex digits carry any byte, also a zero, which could not stand in an argument itself.
        // The width matters: 6 must become "0x06", since ParseReplyByte refuses the three
        // characters of "0x6". Four characters and the terminator fit the buffer.
        char byte[8];
        std::snprintf(byte, sizeof byte, "0x%02X", *options.expectReply);
        arguments.insert(arguments.end(), {"--expect-reply", byte});
    }
    if (!options.serialPattern.empty())
        arguments.insert(arguments.end(), {"--serial-pattern", options.serialPattern});
    if (!options.beforeBoard.empty())
        arguments.insert(arguments.end(), {"--before-board", options.beforeBoard});
    if (!options.afterBoard.empty())
        arguments.insert(arguments.end(), {"--after-board", options.afterBoard});
    arguments.insert(arguments.end(), {"--hook-timeout", std::to_string(options.hookSeconds)});
    if (options.logFollowLinks) arguments.push_back("--log-follow-links");
    if (options.repeat) arguments.push_back("--repeat");
    // A count of 0, no limit, is expressed by leaving the option out, because the parser would
    // refuse "--count 0".
    if (options.count > 0)
        arguments.insert(arguments.end(), {"--count", std::to_string(options.count)});
    return arguments;
}
