// The chain that makes an edit of the log visible: every record carries, as
// prev_sha256, the SHA-256 of the line before it as it stood on disk (the
// line's bytes without its line end; 64 zeros for a record that starts a
// file). The append fills the link in while it holds the log's lock, so
// that records of several loaders at once form one chain; the check walks
// it from the first record that has a link (lines before it, from older
// versions of the loader, are outside the chain) and names the first line
// that was edited, deleted, inserted or moved. Nothing here touches a file.
//
// What a chain of links backwards cannot show: an edit of the very last
// record, or records cut off the end of the file.
#pragma once

#include <optional>
#include <string>
#include <string_view>

inline constexpr char ChainField[] = "prev_sha256";

// The link of a record appended after previousLine (its bytes without the
// line end); 64 zeros when the file has no line yet (nullopt).
std::string LinkAfter(std::optional<std::string_view> previousLine);

// The record, one JSON object on one line, with the link as its first
// member; empty when the record does not begin with '{'.
std::string WithLink(std::string_view record, const std::string& link);

enum class ChainFault {
    None,
    Edited,        // line `named` was changed, or the line after it deleted
    FirstDeleted,  // the first record's link names a line that is gone
    Inserted,      // line `named` does not belong where it stands
    Copied,        // line `named` is a copy of line `other`, put in
    MovedHere,     // line `named` was moved; it belongs before line `other`
    MovedAway,     // line `named` was moved from before line `other`
    NotARecord,    // line `named` carries no link (a foreign or spoilt line)
    Unfinished,    // the last line, `named`, has no line end
};

struct ChainCheck {
    int records = 0;  // the lines from the first record with a link on
    ChainFault fault = ChainFault::None;
    int brokenAt = 0;  // the first line (from 1) whose link does not hold
    int named = 0;     // the line the fault names, from 1
    int other = 0;     // the second line it names, from 1, where there is one
    bool Whole() const { return fault == ChainFault::None; }
};

// Checks every link of the log's bytes.
ChainCheck CheckChain(std::string_view log);
