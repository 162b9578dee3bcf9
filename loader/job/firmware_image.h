// The firmware image of a run, read once before any board: from the file
// (through the engine's ReadWholeFile, by the name rules the download has),
// or in a batch's child from its parent, which read the file for all. Every
// board of the run is sent exactly these bytes; they are checked here
// (firmware_check.h) unless --no-check, and their SHA-256 taken. A file
// larger than any board could take is not read at all.
#pragma once

#include <cstdint>
#include <string>

#include "job/firmware_check.h"
#include "options/options.h"
#include "report/board_record.h"

// A firmware file larger than this is refused before it is read whole.
inline constexpr std::uint64_t LargestFirmwareBytes = std::uint64_t{16} << 20;

struct FirmwareAhead {
    std::string name;  // as given, or Velmora8.hex
    bool opened = false;
    bool tooLarge = false;
    std::uint64_t size = 0;
    std::string bytes;
    int lines = 0;  // the lines the download will send
    FirmwareCheck check;
    std::string sha256;  // of bytes, once read whole; empty otherwise
    // What the run knows of the release (ExpectRelease): the SHA-256 the
    // file must have (empty: any), the job that named it and the key that
    // verified the job, or why the job cannot be used.
    struct Release {
        std::string expectedSha256;
        std::string jobSha256;
        std::string jobKeySha256;
        std::string refusal;
    } release;
};
// The file (empty: Velmora8.hex), checked when check.
FirmwareAhead ReadFirmwareAhead(const std::string& file, bool check);
// The same from bytes read already; opened false for a file that could not
// be opened.
FirmwareAhead FirmwareFromBytes(const std::string& file, std::string bytes, bool opened,
                                bool check);

// Takes the release the options name into the firmware: its expected
// SHA-256 and the job's evidence or refusal.
void ExpectRelease(FirmwareAhead& firmware, const LoaderOptions& options);

// The run's firmware as the options give it, the release included: read
// from the file, or in a batch's child (--from-parent) from the parent, whose
// input the child then watches. complete is false when the parent died
// before it had sent the whole file.
FirmwareAhead ReadRunFirmware(const LoaderOptions& options, bool& complete);

// What a board's record says of it.
FirmwareOnRecord OnRecord(const FirmwareAhead& firmware);
