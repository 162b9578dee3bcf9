// Any bytes as the station's standard input, fed in pieces whose sizes the
// input's first byte chooses. Whatever the pieces, the lines must be the same
// as those split from the whole at once; no line keeps more than 64
// characters or a line end; a line marked too long keeps none; and the
// characters kept, with the line ends, never exceed the input.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "job/arming_lines.h"

namespace {

std::vector<InputLine> Split(std::string_view bytes, std::size_t piece) {
    InputLines lines;
    for (std::size_t at = 0; at < bytes.size(); at += piece) {
        lines.Feed(bytes.substr(at, piece));
    }
    lines.End();
    std::vector<InputLine> all;
    while (auto line = lines.Take()) all.push_back(*line);
    return all;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    const std::size_t piece = data[0] % 17 + 1;
    const std::string_view bytes(reinterpret_cast<const char*>(data) + 1, size - 1);
    const std::vector<InputLine> whole = Split(bytes, bytes.size() + 1);
    const std::vector<InputLine> pieces = Split(bytes, piece);
    FUZZ_CHECK(whole.size() == pieces.size());
    std::size_t kept = 0;
    for (std::size_t i = 0; i < whole.size(); ++i) {
        FUZZ_CHECK(whole[i].text == pieces[i].text);
        FUZZ_CHECK(whole[i].tooLong == pieces[i].tooLong);
        FUZZ_CHECK(whole[i].text.size() <= MaxSerialLength);
        FUZZ_CHECK(whole[i].text.find_first_of("\r\n") == std::string::npos);
        FUZZ_CHECK(!whole[i].tooLong || whole[i].text.empty());
        kept += whole[i].text.size() + (whole[i].tooLong ? MaxSerialLength + 1 : 0);
    }
    // Every line but the last had an end of its own.
    FUZZ_CHECK(kept + (whole.empty() ? 0 : whole.size() - 1) <= bytes.size());
    return 0;
}
