/*
 * Hashes every line of a log, reads the link each one carries and compares the links in order with
 * the hash of the line above. An append needs LinkAfter and then WithLink. A check goes from
 * CheckChain through Split to the first link that does not hold, and Classify then looks for the
 * same hashes elsewhere in the log to tell moves, copies, insertions and edits apart.
 */
#include "report/log_chain.h"

#include <map>
#include <vector>

#include "os/sha256.h"
#include "report/events.h"

namespace {

const std::string NoLine(64, '0');

// Parallel arrays, one element per line; the views in text point into the caller's log, which must
// outlive them.
struct Lines {
    std::vector<std::string_view> text;
    std::vector<std::string> hash;
    std::vector<std::optional<std::string>> link;
    std::multimap<std::string, std::size_t> byHash;
};

// A last line without a line end counts like the others, and so does an empty line between two
// line ends.
Lines Split(std::string_view log) {
    Lines lines;
    std::size_t start = 0;
    while (start < log.size()) {
        std::size_t end = log.find('\n', start);
        if (end == std::string_view::npos) end = log.size();
        lines.text.push_back(log.substr(start, end - start));
        start = end + 1;
    }
    for (std::size_t i = 0; i < lines.text.size(); ++i) {
        lines.hash.push_back(Sha256Hex(lines.text[i]));
        lines.byHash.emplace(lines.hash.back(), i);
        // With exceptions off, a line that is no JSON comes back as a discarded value, fails
        // is_object and gets no link.
        const Event record = Event::parse(lines.text[i], nullptr, false);
        std::optional<std::string> link;
        if (record.is_object() && record.contains(ChainField) && record[ChainField].is_string())
            link = record[ChainField].get<std::string>();
        lines.link.push_back(std::move(link));
    }
    return lines;
}

// The link the record at index i must carry.
const std::string& Expected(const Lines& lines, std::size_t i) {
    return i == 0 ? NoLine : lines.hash[i - 1];
}

// Another line than skip whose hash is hash, if any.
std::optional<std::size_t> LineWithHash(const Lines& lines, const std::string& hash,
                                        std::size_t skip) {
    const auto [first, last] = lines.byHash.equal_range(hash);
    for (auto it = first; it != last; ++it) {
        if (it->second != skip) return it->second;
    }
    return std::nullopt;
}

// A record other than skip whose link names the line with this hash.
std::optional<std::size_t> RecordAfter(const Lines& lines, const std::string& hash,
                                       std::size_t skip) {
    for (std::size_t r = 0; r < lines.link.size(); ++r) {
        if (r != skip && lines.link[r] == hash) return r;
    }
    return std::nullopt;
}

// What became of the log around index p, the first record whose link fails.
void Classify(const Lines& lines, std::size_t p, ChainCheck& check) {
    auto set = [&](ChainFault fault, std::size_t named, std::optional<std::size_t> other = {}) {
        check.fault = fault;
        check.named = static_cast<int>(named) + 1;
        check.other = other ? static_cast<int>(*other) + 1 : 0;
    };
    check.brokenAt = static_cast<int>(p) + 1;
    // The record after p links to the line before p: p stands where it
    // does not belong.
    const bool extra = p + 1 < lines.link.size() && lines.link[p + 1] == Expected(lines, p);
    if (!lines.link[p]) {
        set(extra ? ChainFault::Inserted : ChainFault::NotARecord, p);
        return;
    }
    const std::string& link = *lines.link[p];
    if (extra) {
        // The copy is tested first: the record after the original also links to this hash and
        // would make a copy look moved.
        if (const auto original = LineWithHash(lines, lines.hash[p], p)) {
            set(ChainFault::Copied, p, original);
        } else if (const auto next = RecordAfter(lines, lines.hash[p], p + 1)) {
            set(ChainFault::MovedHere, p, next);
        } else {
            set(ChainFault::Inserted, p);
        }
        return;
    }
    const auto before = LineWithHash(lines, link, p);
    if (before && *before > p) {
        set(ChainFault::MovedAway, *before, p);
    } else if (before && *before + 1 < p) {
        set(ChainFault::Inserted, *before + 1);
    } else if (p == 0) {
        set(ChainFault::FirstDeleted, p);
    } else {
        set(ChainFault::Edited, p - 1);
    }
}

}  // namespace

std::string LinkAfter(std::optional<std::string_view> previousLine) {
    return previousLine ? Sha256Hex(*previousLine) : NoLine;
}

std::string WithLink(std::string_view record, const std::string& link) {
    if (record.empty() || record.front() != '{') return {};
    std::string linked = "{\"";
    linked.append(ChainField).append("\":\"").append(link).append("\"");
    const std::string_view rest = record.substr(1);
    const std::size_t next = rest.find_first_not_of(" \t");
    // An empty object takes no comma, since the link is then its one member.
    if (next != std::string_view::npos && rest[next] != '}') linked += ',';
    linked.append(rest);
    return linked;
}

ChainCheck CheckChain(std::string_view log) {
    ChainCheck check;
    const Lines lines = Split(log);
    // Lines before the first link are still hashed, because that link names the line just above
    // it.
    std::size_t first = 0;
    while (first < lines.link.size() && !lines.link[first]) ++first;
    check.records = static_cast<int>(lines.link.size() - first);
    for (std::size_t i = first; i < lines.link.size(); ++i) {
        if (lines.link[i] != Expected(lines, i)) {
            Classify(lines, i, check);
            return check;
        }
    }
    if (!log.empty() && log.back() != '\n' && check.records > 0) {
        check.fault = ChainFault::Unfinished;
        check.brokenAt = check.named = static_cast<int>(lines.text.size());
    }
    return check;
}
