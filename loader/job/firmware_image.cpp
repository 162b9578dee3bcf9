/*
 * Builds the description of a run's firmware (bytes, size, hash, line count and check result) from
 * a file or from the parent's pipe. Both ways meet in FirmwareFromBytes, and ReadRunFirmware then
 * adds the release through ExpectRelease. OnRecord later copies the part that a board's record
 * keeps.
 */
#include "job/firmware_image.h"

#include <utility>

#include "download.h"
#include "os/child_process.h"
#include "os/sha256.h"
#include "text_file.h"

FirmwareAhead FirmwareFromBytes(const std::string& file, std::string bytes, bool opened,
                                bool check) {
    FirmwareAhead firmware;
    firmware.name = file.empty() ? FirmwareFileName : file;
    firmware.opened = opened;
    // A file that was not opened keeps its name but has no hash, no lines and a check without a
    // fault, so opened must be looked at before check.
    if (!opened) return firmware;
    firmware.bytes = std::move(bytes);
    firmware.size = firmware.bytes.size();
    firmware.sha256 = Sha256Hex(firmware.bytes);
    TextFile text;
    OpenTextBytes(text, firmware.bytes);
    if (check) {
        firmware.check = CheckFirmwareBytes(firmware.bytes);
        // One record stands for one line; after a fault the records are empty and this is 0.
        firmware.lines = static_cast<int>(firmware.check.records.size());
    } else {
        firmware.lines = static_cast<int>(ReadFirmwareLines(text).size());
    }
    return firmware;
}

FirmwareAhead ReadFirmwareAhead(const std::string& file, bool check) {
    WholeFile whole =
        ReadWholeFile(file.empty() ? FirmwareFileName : file.c_str(), LargestFirmwareBytes);
    FirmwareAhead firmware = FirmwareFromBytes(file, std::move(whole.bytes), whole.opened, check);
    // The size is the one the reader reports, and the bytes, hash and line count are emptied so
    // that none of them stands for the file.
    if (whole.tooLarge) {
        firmware.tooLarge = true;
        firmware.size = whole.size;
        firmware.bytes.clear();
        firmware.sha256.clear();
        firmware.lines = 0;
    }
    return firmware;
}

void ExpectRelease(FirmwareAhead& firmware, const LoaderOptions& options) {
    firmware.release.expectedSha256 = options.expectSha256;
    firmware.release.jobSha256 = options.jobSha256;
    firmware.release.jobKeySha256 = options.jobKeySha256;
    firmware.release.refusal = options.jobRefusal;
}

FirmwareAhead ReadRunFirmware(const LoaderOptions& options, bool& complete) {
    complete = true;
    FirmwareAhead firmware;
    if (!options.fromParent) {
        firmware = ReadFirmwareAhead(options.file, !options.noCheck);
    } else {
        // A negative size tells the child that the file could not be opened; nothing is read from
        // the pipe then.
        const bool opened = *options.fromParent >= 0;
        std::string bytes;
        if (opened) bytes = ReadFromParent(static_cast<std::size_t>(*options.fromParent), complete);
        // Comes after the read, as the firmware arrives on the same input that is watched from
        // here on.
        WatchParent();
        firmware = FirmwareFromBytes(options.file, std::move(bytes), opened, !options.noCheck);
    }
    ExpectRelease(firmware, options);
    return firmware;
}

FirmwareOnRecord OnRecord(const FirmwareAhead& firmware) {
    FirmwareOnRecord record;
    record.file = firmware.name;
    if (firmware.opened && !firmware.tooLarge) {
        record.size = firmware.bytes.size();
        record.sha256 = firmware.sha256;
    }
    record.expectedSha256 = firmware.release.expectedSha256;
    record.jobSha256 = firmware.release.jobSha256;
    record.jobKeySha256 = firmware.release.jobKeySha256;
    return record;
}
