// Any bytes as the loader's command line: the arguments are the pieces
// between zero bytes (at most MaxArguments). The parser must neither crash
// nor throw, whatever it is given; what it accepts must hold together (no
// empty port, file or log, a --wait in range, tag keys that are distinct in
// JSON), and the arguments a batch's parent builds from it for a child
// must parse back, in the child, to the same job.
#include <cstdint>
#include <set>
#include <string>
#include <vector>

#include "fuzz_check.h"
#include "options/options.h"
#include "report/display_text.h"

namespace {

constexpr std::size_t MaxArguments = 40;

ParsedOptions Parse(std::vector<std::string> arguments) {
    arguments.insert(arguments.begin(), "velmora8-load");
    std::vector<char*> argv;
    for (std::string& argument : arguments) argv.push_back(argument.data());
    argv.push_back(nullptr);
    ParsedOptions parsed = ParseOptions(static_cast<int>(argv.size() - 1), argv.data());
    CompleteOptions(parsed);
    return parsed;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::string> arguments(1);
    for (std::size_t i = 0; i < size; ++i) {
        if (data[i] != 0) {
            arguments.back() += static_cast<char>(data[i]);
        } else if (arguments.size() < MaxArguments) {
            arguments.emplace_back();
        }
    }
    const ParsedOptions parsed = Parse(arguments);
    if (parsed.exitNow) {
        // Help and the version are text to print; anything else a usage error.
        FUZZ_CHECK(*parsed.exitNow == 0 || *parsed.exitNow == 1);
        FUZZ_CHECK(parsed.error.has_value() == (*parsed.exitNow == 1));
        FUZZ_CHECK(parsed.error.has_value() == parsed.text.empty());
        return 0;
    }
    const LoaderOptions& options = parsed.options;
    for (const std::string& port : options.ports) FUZZ_CHECK(!port.empty());
    FUZZ_CHECK(options.waitSeconds >= 1 && options.waitSeconds <= 3600);
    FUZZ_CHECK(options.count >= 0);
    std::set<std::string> keys;
    for (const auto& [key, value] : options.tags) {
        FUZZ_CHECK(!key.empty());
        FUZZ_CHECK(keys.insert(JsonSafe(key)).second);
    }
    if (options.askSerial || (options.count != 0 && !options.repeat)) return 0;

    // The child of a batch for one of the ports gets the same job.
    const std::string port = options.ports.empty() ? "COM1" : options.ports.front();
    const ParsedOptions child = Parse(ChildArguments(options, port, 3));
    FUZZ_CHECK(!child.exitNow.has_value());
    const LoaderOptions& again = child.options;
    FUZZ_CHECK(again.ports == std::vector<std::string>{port});
    FUZZ_CHECK(again.json);
    FUZZ_CHECK(again.fromParent && *again.fromParent == 3);
    FUZZ_CHECK(again.file == options.file);
    FUZZ_CHECK(again.noCheck == options.noCheck);
    FUZZ_CHECK(again.log == options.log);
    FUZZ_CHECK(again.waitSeconds == options.waitSeconds);
    FUZZ_CHECK(again.tags == options.tags);
    FUZZ_CHECK(again.runId == options.runId);
    FUZZ_CHECK(again.autoDevice == options.autoDevice);
    FUZZ_CHECK(again.verbose == options.verbose);
    FUZZ_CHECK(again.repeat == options.repeat);
    FUZZ_CHECK(again.count == options.count);
    return 0;
}
