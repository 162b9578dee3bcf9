/*
 * Reads a job file, checks it and merges it into the run's options. TakeJob calls ReadJob, which
 * goes from raw bytes to hash, signature, JSON, field names and field values, and stops at the
 * first step that fails with a refusal text. A job that passes is compared with the options given
 * on the command line, and only when none contradicts it are its values copied over them. A
 * refusal is thus left in the options, while a contradiction is returned as a usage error.
 */
#include "job/job.h"

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <nlohmann/json.hpp>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "options/option_values.h"
#include "os/sha256.h"
#include "os/signature.h"
#include "report/display_text.h"
#include "report/loader_texts.h"

namespace {

using Json = nlohmann::json;

// A job file larger than this is no job.
constexpr std::size_t LargestJobBytes = 64 * 1024;

// The values of a job that passed BadField. An empty optional, or empty tags or ports, means that
// the job says nothing about them, and TakeJob then leaves the options alone.
struct Job {
    std::string file;  // the firmware, with the job's folder before it
    std::string sha256;
    std::map<std::string, std::string> tags;
    std::optional<int> wait;
    std::optional<unsigned char> expectReply;
    std::optional<std::string> serialPattern;
    std::vector<std::string> ports;
};

// ReadJob sets either job or refusal. The hashes are filled in as far as the reading got, so a
// refused job can still be identified by them.
struct JobRead {
    std::optional<Job> job;  // none when it cannot be used
    std::string refusal;     // why not, as shown (UTF-8)
    std::string sha256;      // of the job file's bytes, once read
    std::string keySha256;   // the fingerprint of the key, once read
};

// A name not listed here refuses the whole job, so a new field has to be added here as well as in
// BadField, ReadJob and TakeJob.
const std::set<std::string> Fields{"schema", "file",         "sha256",         "tags",
                                   "wait",   "expect_reply", "serial_pattern", "ports"};

// The whole file, or nothing when it cannot be read or is too large.
std::optional<std::string> ReadSmallFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string bytes;
    char chunk[4096];
    // The last read usually falls short and fails, yet has delivered bytes, which gcount still
    // shows. A file of 5000 bytes comes as 4096, then 904, then 0, which ends the loop.
    while (in.read(chunk, sizeof chunk) || in.gcount() > 0) {
        bytes.append(chunk, static_cast<std::size_t>(in.gcount()));
        // Tested after each chunk, so a huge file is given up early; exactly 65536 bytes still
        // pass.
        if (bytes.size() > LargestJobBytes) return std::nullopt;
    }
    // Tells a read error from the plain end of the file, which also ends the loop.
    if (in.bad()) return std::nullopt;
    return bytes;
}

// Takes lower case only; callers turn the text to lower case first.
bool IsSha256(const std::string& text) {
    return text.size() == 64 && text.find_first_not_of("0123456789abcdef") == std::string::npos;
}

// The field's name when it is not as the job's form has it; empty when all are.
std::string BadField(const Json& job) {
    // In this function contains() comes before each job[...], because looking up a missing key in
    // a const object is undefined in this JSON library.
    if (!job.contains("schema") || job["schema"] != 1) return "schema";
    // An absolute path would replace the job's folder when ReadJob joins the two, so it is
    // refused.
    if (!job.contains("file") || !job["file"].is_string() ||
        job["file"].get<std::string>().empty() ||
        std::filesystem::path(job["file"].get<std::string>()).is_absolute()) {
        return "file";
    }
    if (!job.contains("sha256") || !job["sha256"].is_string()) return "sha256";
    std::string sha = job["sha256"].get<std::string>();
    for (char& c : sha) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (!IsSha256(sha)) return "sha256";
    if (job.contains("tags")) {
        if (!job["tags"].is_object()) return "tags";
        // A value that is no string would make the conversion to a map of strings in ReadJob
        // throw.
        for (const auto& [key, value] : job["tags"].items()) {
            if (key.empty() || key.find('=') != std::string::npos || !value.is_string())
                return "tags";
        }
    }
    if (job.contains("wait")) {
        const Json& wait = job["wait"];
        // Compared as long long, before ReadJob narrows it to int: 4294967297 is refused here
        // instead of turning into 1. A number written as 10.0 is no integer and is refused too.
        if (!wait.is_number_integer() || wait.get<long long>() < 1 || wait.get<long long>() > 3600)
            return "wait";
    }
    if (job.contains("expect_reply") && (!job["expect_reply"].is_string() ||
                                         !ParseReplyByte(job["expect_reply"].get<std::string>())))
        return "expect_reply";
    if (job.contains("serial_pattern")) {
        if (!job["serial_pattern"].is_string() || job["serial_pattern"].get<std::string>().empty())
            return "serial_pattern";
        // Compiled only to see whether it is valid, as the constructor throws on a bad pattern;
        // the job keeps the text.
        try {
            std::regex pattern(job["serial_pattern"].get<std::string>());
        } catch (const std::regex_error&) {
            return "serial_pattern";
        }
    }
    if (job.contains("ports")) {
        // An empty list is refused because TakeJob reads empty ports as a job that names none.
        if (!job["ports"].is_array() || job["ports"].empty()) return "ports";
        for (const Json& port : job["ports"]) {
            if (!port.is_string() || port.get<std::string>().empty()) return "ports";
        }
    }
    return {};
}

std::string Refusal(const std::string& path, const std::string& reason) {
    return DisplayText(loader_texts::JobBefore) + path + ": " + reason;
}

std::string SignatureRefusal(SignatureVerdict verdict, const std::string& signaturePath,
                             const std::string& keyPath) {
    switch (verdict) {
        case SignatureVerdict::KeyUnreadable:
            return DisplayText(loader_texts::JobKeyUnreadable) + keyPath;
        case SignatureVerdict::KeyNotP256:
            return DisplayText(loader_texts::JobKeyNotP256) + keyPath;
        case SignatureVerdict::SignatureUnparsable:
            return DisplayText(loader_texts::JobSignatureUnparsable) + ": " + signaturePath;
        case SignatureVerdict::Wrong:
            return DisplayText(loader_texts::JobSignatureWrong) + ": " + signaturePath;
        // Has no refusal text; ReadJob asks only about the other verdicts.
        case SignatureVerdict::Good:
            break;
    }
    return {};
}

// Two names of the firmware file are the same file.
bool SameFile(const std::string& a, const std::string& b) {
    std::error_code error;
    // Asks the file system, which sees through links but fails when a file does not exist. The
    // comparison of the normalized names then decides: fw/../a.hex and a.hex are the same.
    if (std::filesystem::equivalent(a, b, error)) return true;
    return std::filesystem::path(a).lexically_normal() ==
           std::filesystem::path(b).lexically_normal();
}

UsageError Contradicts(const std::string& option) {
    return {UsageFault::JobContradicts, option, {}};
}

// Reads the job, and with a key (keyPath not empty) checks its signature
// (path + ".sig") before anything of it is believed.
JobRead ReadJob(const std::string& path, const std::string& keyPath) {
    JobRead read;
    const std::optional<std::string> bytes = ReadSmallFile(path);
    if (!bytes) {
        read.refusal = Refusal(path, DisplayText(loader_texts::JobUnreadable));
        return read;
    }
    // Taken before the signature is looked at, so that a job refused for its signature still has
    // its hash.
    read.sha256 = Sha256Hex(*bytes);
    if (!keyPath.empty()) {
        const std::string signaturePath = path + ".sig";
        const std::optional<std::string> key = ReadSmallFile(keyPath);
        const std::optional<std::string> signature = ReadSmallFile(signaturePath);
        if (!key) {
            read.refusal = Refusal(path, DisplayText(loader_texts::JobKeyUnreadable) + keyPath);
            return read;
        }
        if (!signature) {
            read.refusal =
                Refusal(path, DisplayText(loader_texts::JobSignatureMissing) + signaturePath);
            return read;
        }
        // Verifies the same bytes in memory that are parsed below; reading the file again could
        // bring other content than was verified.
        const SignatureCheck check = VerifySignature(*bytes, *signature, *key);
        // Stored before the verdict is looked at, so a refusal names the key too.
        read.keySha256 = check.keySha256;
        if (check.verdict != SignatureVerdict::Good) {
            read.refusal = Refusal(path, SignatureRefusal(check.verdict, signaturePath, keyPath));
            return read;
        }
    }
    // The false turns exceptions off: text that is no JSON gives a discarded value, which the next
    // line tests.
    const Json job = Json::parse(*bytes, nullptr, false);
    if (job.is_discarded() || !job.is_object()) {
        read.refusal = Refusal(path, DisplayText(loader_texts::JobNotJson));
        return read;
    }
    for (const auto& [field, value] : job.items()) {
        if (Fields.count(field) == 0) {
            read.refusal = Refusal(path, DisplayText(loader_texts::JobUnknownField) + field);
            return read;
        }
    }
    // Must stay before the conversions below, which throw on a missing type match and rely on the
    // ranges checked here.
    if (const std::string bad = BadField(job); !bad.empty()) {
        read.refusal = Refusal(path, DisplayText(loader_texts::JobBadField) + bad);
        return read;
    }
    Job taken;
    // The job jobs/line1/job.json with the file ../fw/a.hex gives jobs/fw/a.hex. The name is
    // worked out as text, so the file need not exist yet.
    taken.file = (std::filesystem::path(path).parent_path() / job["file"].get<std::string>())
                     .lexically_normal()
                     .string();
    taken.sha256 = job["sha256"].get<std::string>();
    // BadField lowered only its own copy; TakeJob compares this one as plain text.
    for (char& c : taken.sha256) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    if (job.contains("tags")) taken.tags = job["tags"].get<std::map<std::string, std::string>>();
    if (job.contains("wait")) taken.wait = job["wait"].get<int>();
    if (job.contains("expect_reply"))
        taken.expectReply = ParseReplyByte(job["expect_reply"].get<std::string>());
    if (job.contains("serial_pattern"))
        taken.serialPattern = job["serial_pattern"].get<std::string>();
    if (job.contains("ports")) taken.ports = job["ports"].get<std::vector<std::string>>();
    read.job = std::move(taken);
    return read;
}

}  // namespace

// Returns nothing both for a job taken and for one refused, so the caller has to look at
// options.jobRefusal as well. The contradictions are looked for before the first job value is
// copied, so after a usage error only the two job hashes have changed.
std::optional<UsageError> TakeJob(LoaderOptions& options, const GivenOptions& given) {
    JobRead read = ReadJob(options.job, options.jobKey);
    options.jobSha256 = read.sha256;
    options.jobKeySha256 = read.keySha256;
    if (!read.job) {
        options.jobRefusal = read.refusal;
        return std::nullopt;
    }
    const Job& job = *read.job;
    // The given flags tell an option that was typed from one at its default, which the job may
    // replace silently.
    if (given.file && !SameFile(options.file, job.file)) return Contradicts("--file");
    if (given.expectSha256 && options.expectSha256 != job.sha256)
        return Contradicts("--expect-sha256");
    if (given.wait && job.wait && options.waitSeconds != *job.wait) return Contradicts("--wait");
    if (given.expectReply && job.expectReply && options.expectReply != job.expectReply)
        return Contradicts("--expect-reply");
    if (given.serialPattern && job.serialPattern && options.serialPattern != *job.serialPattern)
        return Contradicts("--serial-pattern");
    // The order counts: the same ports listed the other way round are a contradiction.
    if (given.ports && !job.ports.empty() && options.ports != job.ports)
        return Contradicts("--port");
    // Tags add up: one that only the command line or only the job has is kept. Just the same key
    // with another value contradicts, such as line=3 against line=4 in the job.
    for (const auto& [key, value] : job.tags) {
        const auto found = options.tags.find(key);
        if (found != options.tags.end() && found->second != value)
            return Contradicts("--tag " + key);
    }
    options.file = job.file;
    options.expectSha256 = job.sha256;
    if (job.wait) options.waitSeconds = *job.wait;
    if (job.expectReply) options.expectReply = job.expectReply;
    if (job.serialPattern) options.serialPattern = *job.serialPattern;
    if (!job.ports.empty()) options.ports = job.ports;
    // insert leaves keys already there untouched; the loop above has made sure that their values
    // are equal.
    options.tags.insert(job.tags.begin(), job.tags.end());
    return std::nullopt;
}
