/*
 * Reads a whole log into memory, has CheckChain judge it and turns the result into one German line
 * and an exit status. ChainReport builds the line and takes the sentence for a fault from Detail.
 * Both the result and the message for an unreadable file go through the output queue, so the text
 * may still be waiting there when VerifyLogFile returns.
 */
#include "report/log_verify.h"

#include <filesystem>
#include <fstream>
#include <iterator>

#include "report/display_text.h"
#include "report/loader_texts.h"
#include "report/log_chain.h"
#include "report/log_texts.h"
#include "report/outcome.h"
#include "report/output_queue.h"

namespace {

std::string Line(int number) { return DisplayText(log_texts::LineEdited) + std::to_string(number); }

// Texts that end in a line number get their full stop here. Without a default label, a compiler
// that checks enum switches can point out a new fault that has no case.
std::string Detail(const ChainCheck& check) {
    switch (check.fault) {
        case ChainFault::Edited:
            return Line(check.named) + DisplayText(log_texts::EditedAfter);
        case ChainFault::FirstDeleted:
            return DisplayText(log_texts::FirstDeleted);
        case ChainFault::Inserted:
            return Line(check.named) + DisplayText(log_texts::InsertedAfter);
        case ChainFault::Copied:
            return Line(check.named) + DisplayText(log_texts::CopyOf) +
                   std::to_string(check.other) + ".";
        case ChainFault::MovedHere:
            return Line(check.named) + DisplayText(log_texts::MovedFrom) +
                   std::to_string(check.other) + ".";
        case ChainFault::MovedAway:
            return Line(check.named) + DisplayText(log_texts::MovedAway) +
                   std::to_string(check.other) + ".";
        case ChainFault::NotARecord:
            return Line(check.named) + DisplayText(log_texts::NotARecord);
        case ChainFault::Unfinished:
            return Line(check.named) + DisplayText(log_texts::Unfinished);
        case ChainFault::None:
            break;
    }
    return {};
}

// The line that says what the check found, as it is shown (UTF-8).
std::string ChainReport(const std::string& path, const ChainCheck& check) {
    const std::string log = DisplayText(loader_texts::LogBefore) + path;
    if (check.Whole())
        return log + DisplayText(log_texts::ChainWhole) + std::to_string(check.records);
    return log + DisplayText(log_texts::ChainBroken) + std::to_string(check.brokenAt) + ": " +
           Detail(check);
}

}  // namespace

int VerifyLogFile(const std::string& path) {
    std::error_code error;
    // Only a regular file: a FIFO or a device would hold the check.
    std::ifstream in;
    // The overload with an error code does not throw: a missing file, like one that is not
    // regular, leaves the stream closed and ends in the message below. Binary mode keeps the bytes
    // as they are on disk, which the hashes depend on.
    if (std::filesystem::is_regular_file(path, error)) in.open(path, std::ios::binary);
    if (!in.is_open()) {
        WriteText(stderr, DisplayText(loader_texts::LogBefore) + path +
                              DisplayText(log_texts::CannotBeRead) + "\n");
        return ExitLogChainBroken;
    }
    const std::string log((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const ChainCheck check = CheckChain(log);
    WriteText(stdout, ChainReport(path, check) + "\n");
    return check.Whole() ? ExitSuccess : ExitLogChainBroken;
}
