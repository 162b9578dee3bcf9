// The log's chain check on arbitrary bytes: it never fails and names only
// lines that are there. And the input's lines, each made a record and
// chained as the append chains them, always give a whole chain of that many
// records, which no longer holds once any record but the last is taken out
// (the first byte picks which).
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "report/events.h"
#include "report/log_chain.h"

namespace {

int LineCount(std::string_view log) {
    int lines = 0;
    for (std::size_t at = 0; at < log.size(); ++lines) {
        const std::size_t end = log.find('\n', at);
        at = end == std::string_view::npos ? log.size() : end + 1;
    }
    return lines;
}

void NamesLinesThatAreThere(std::string_view log) {
    const ChainCheck check = CheckChain(log);
    const int lines = LineCount(log);
    FUZZ_CHECK(check.records >= 0 && check.records <= lines);
    if (check.Whole()) return;
    FUZZ_CHECK(check.brokenAt >= 1 && check.brokenAt <= lines);
    FUZZ_CHECK(check.named >= 0 && check.named <= lines);
    FUZZ_CHECK(check.other >= 0 && check.other <= lines);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    NamesLinesThatAreThere(bytes);

    std::vector<std::string> records;
    std::string log;
    std::optional<std::string> last;
    for (std::size_t at = 0; at < bytes.size();) {
        std::size_t end = bytes.find('\n', at);
        if (end == std::string_view::npos) end = bytes.size();
        const Event fields{{"line", std::string(bytes.substr(at, end - at))}};
        std::string line = EventLine(fields);
        line.pop_back();
        const std::string record = WithLink(line, LinkAfter(last));
        FUZZ_CHECK(!record.empty());
        records.push_back(record);
        log += record + "\n";
        last = record;
        at = end + 1;
    }
    const ChainCheck whole = CheckChain(log);
    FUZZ_CHECK(whole.Whole());
    FUZZ_CHECK(whole.records == static_cast<int>(records.size()));
    if (records.size() < 2) return 0;
    const std::size_t gone = data[0] % (records.size() - 1);
    std::string cut;
    for (std::size_t i = 0; i < records.size(); ++i) {
        if (i != gone) cut += records[i] + "\n";
    }
    const ChainCheck broken = CheckChain(cut);
    FUZZ_CHECK(!broken.Whole());
    FUZZ_CHECK(broken.brokenAt == static_cast<int>(gone) + 1);
    return 0;
}
