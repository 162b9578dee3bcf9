// A job file: what a development engineer releases for a line and signs, and
// an operator only names. One JSON object:
//   {"schema": 1, "file": "Velmora8.hex", "sha256": "<64 hex digits>"}
// and any of "tags" (an object of strings), "wait" (seconds), "expect_reply"
// (a character or "0xNN"), "serial_pattern" (a regular expression) and
// "ports" (a list of ports); any other field is an error. "file" is
// relative to the job's folder. With a key, the job's detached signature
// FILE.sig must verify first (signature.h). The job is read once, at the
// start, and becomes the run's options; an option given on the command line
// that says otherwise is a usage error.
#pragma once

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "options/options.h"

// A job file larger than this is no job.
inline constexpr std::size_t LargestJobBytes = 64 * 1024;

struct Job {
    std::string file;  // the firmware, with the job's folder before it
    std::string sha256;
    std::map<std::string, std::string> tags;
    std::optional<int> wait;
    std::optional<unsigned char> expectReply;
    std::optional<std::string> serialPattern;
    std::vector<std::string> ports;
};

struct JobRead {
    std::optional<Job> job;  // none when it cannot be used
    std::string refusal;     // why not, as shown (UTF-8)
    std::string sha256;      // of the job file's bytes, once read
    std::string keySha256;   // the fingerprint of the key, once read
};

// Reads the job, and with a key (keyPath not empty) checks its signature
// (path + ".sig") before anything of it is believed.
JobRead ReadJob(const std::string& path, const std::string& keyPath);

// Reads options.job and makes it the run's: the options take what it says,
// or, when it cannot be used, options.jobRefusal says why. Returns the usage
// error when an option given says otherwise than the job.
std::optional<UsageError> TakeJob(LoaderOptions& options, const GivenOptions& given);
