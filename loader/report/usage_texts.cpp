/*
 * Turns a usage error into the text shown for it. The fault chooses which option to name and the
 * reason to give; where both are needed, Line usually joins them as "option: reason". Typed values
 * pass through Escaped, the stored reasons through DisplayText.
 */
#include "report/usage_texts.h"

#include "report/display_text.h"
#include "report/loader_texts.h"
#include "report/station_texts.h"

namespace {

// Begins with a line end to close the message it follows, so the cases that append it add none
// themselves.
constexpr char SeeHelp[] = "\nRun with --help for more information.\n";

// Only the reason is converted here; the first part goes out as given, so typed text must be
// escaped by the caller.
std::string Line(const std::string& what, const char* why) {
    return what + ": " + DisplayText(why) + "\n";
}

}  // namespace

std::string UsageErrorText(const UsageError& error) {
    const std::string& value = error.value;
    switch (error.fault) {
        case UsageFault::CommandLine:
            return Escaped(error.detail) + SeeHelp;
        case UsageFault::EmptyValue:
            return Escaped(value + ": " + DisplayText(loader_texts::EmptyArgument)) + SeeHelp;
        case UsageFault::TagTwice:
            return Line("--tag " + Escaped(value), loader_texts::TagTwice);
        case UsageFault::JobKeyWithoutJob:
            return Line("--job-key", loader_texts::JobKeyWithoutJob);
        case UsageFault::JobContradicts:
            return Line(Escaped(value), loader_texts::JobContradicts);
        case UsageFault::PortVariableEmpty:
            return Line(PortVariable, loader_texts::EmptyArgument);
        case UsageFault::StationOptions:
            return DisplayText(loader_texts::StationOptions) + "\n";
        case UsageFault::ReportOptions:
            return DisplayText(loader_texts::ReportOptions) + "\n";
        case UsageFault::NamedTwice:
            return Line(Escaped(value), loader_texts::ReportTwice);
        case UsageFault::OnlyWithAskSerial:
            return Line("--allow-reload, --serial-pattern", station_texts::OnlyWithAskSerial);
        case UsageFault::BadSerialPattern:
            return "--serial-pattern " + Escaped(value) + ": " + error.detail + "\n";
        case UsageFault::BellWithoutRepeat:
            return Line("--bell", station_texts::OnlyWithRepeat);
        case UsageFault::SerialOnePort:
            return Line("--ask-serial", loader_texts::SerialOnePort);
        case UsageFault::ChildOptionByHand:
            return Line(Escaped(value), loader_texts::ChildOptionByHand);
    }
    // With no default label, a compiler can warn about a fault that has no case; a value outside
    // the cases gives an empty text.
    return {};
}
