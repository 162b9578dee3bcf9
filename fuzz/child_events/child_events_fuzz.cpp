// Any bytes as what a child of a batch writes to its parent: split into
// lines as the parent splits them, each taken or passed over by ChildEvent,
// each taken one applied to its board as the parent applies it and drawn
// as a live line and in the table. Nothing may crash or throw; a live line
// keeps to the columns it is given; and a taken event written again as a
// JSON line is taken again, the same.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "job/several_boards.h"
#include "report/events.h"
#include "report/progress.h"

namespace {

constexpr int Columns = 60;

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view bytes(reinterpret_cast<const char*>(data), size);
    std::vector<BoardState> boards(1);
    boards[0].port = "COM1";
    for (std::size_t start = 0; start < bytes.size();) {
        std::size_t end = bytes.find('\n', start);
        // A last piece without its line end is never a line.
        if (end == std::string_view::npos) break;
        const std::optional<Event> event = ChildEvent(bytes.substr(start, end - start));
        start = end + 1;
        if (!event) continue;
        FUZZ_CHECK(event->is_object());
        const std::optional<Event> again = ChildEvent(EventLine(*event));
        FUZZ_CHECK(again.has_value());
        FUZZ_CHECK(*again == JsonSafeEvent(*event));
        ApplyEvent(boards[0], *event);
        FUZZ_CHECK(DisplayWidth(LiveLine(boards[0], 8, Columns)) <= Columns);
        (void)LiveLine(boards[0]);
        (void)SummaryTable(boards);
    }
    return 0;
}
