// Only the released image goes on a board, and what the board answered is
// kept: velmora8-load as a process against simulated boards on real
// pseudo-terminals, with the expected SHA-256, jobs and their signatures,
// the expected reply, the evidence of the replies, and the hooks around
// each board.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "case_name.h"
#include "loader_helpers.h"
#include "loader_process.h"

namespace {

using namespace std::chrono_literals;

// The leading space and the open parenthesis are part of the text, so a file name can stand
// directly before it and the first digits of a hash directly after it.
const std::string NotReleased = " ist nicht die freigegebene (SHA-256 ";

// The cast to unsigned char comes first because toupper is undefined for a negative char. Digits
// pass unchanged, so "9f86" becomes "9F86".
std::string Upper(std::string text) {
    for (char& c : text) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return text;
}

// Runs a shell command of the test (openssl); fails the test when it fails.
void Shell(const std::string& command) {
    // ASSERT_EQ returns from this function only, which is why it must return void. The test is
    // marked as failed, but the caller goes on with its next line.
    ASSERT_EQ(std::system((command + " 2>/dev/null").c_str()), 0) << command;
}

class Image : public Loader {
protected:
    // Reads the log afresh on each call, so call it after the loader has ended. An empty log is
    // reported with ADD_FAILURE, because an ASSERT would return without a value and cannot be used
    // in a function that returns Json.
    Json LastRecord() {
        const auto records = LogRecords(folder.ReadFile("loads.log"));
        if (records.empty()) {
            ADD_FAILURE() << "no record";
            return Json::object();
        }
        return records.back();
    }
};

// --- the expected SHA-256 --------------------------------------------------

struct HashCase : NamedCase {
    // What the file holds when its hash is taken, and when the loader runs.
    bool upperCase;
    // The expected hash is then taken from an unrelated text, while the firmware file itself stays
    // as written.
    bool wrongHash;
    // The hash is right for the first version of the file, which is then overwritten before the
    // loader starts.
    bool changedAfter;
    int exitStatus;
};

class ExpectedHash : public Image, public ::testing::WithParamInterface<HashCase> {};

// Takes the hash from the lines in memory, spoils the hash or the file as the case says, and runs
// the loader once. An accepted file must reach the board line for line; a refused one must leave
// the board without a single byte.
TEST_P(ExpectedHash, OnlyTheFileOfThatHashIsSent) {
    const HashCase& c = GetParam();
    const auto lines = Firmware(5);
    WriteFirmware(lines);
    std::string hash = Sha256Of(JoinLines(lines));
    if (c.wrongHash) hash = Sha256Of("last month's file");
    if (c.upperCase) hash = Upper(hash);
    // The file edited after its hash was written down: one byte of data.
    if (c.changedAfter) {
        // The edit is made on a copy because lines must keep the original text: the hash expected
        // in the record is computed from it further down.
        auto edited = lines;
        edited[2] = HexRecord(0x40, 16);
        WriteFirmware(edited);
    }
    PtyBoard board;

    const LoaderResult result = RunLoader(
        {"--port", board.path(), "--expect-sha256", hash, "--log", "loads.log", "--json"}, 20);

    // An ASSERT, because the checks below choose their branch by the expected status and would
    // mislead after another one.
    ASSERT_EQ(result.exitStatus, c.exitStatus) << result.err;
    const Json record = LastRecord();
    // Compared with the hash as Sha256Of writes it, not with the argument. In the UpperCase case
    // this shows that the record holds the lower-case form.
    EXPECT_EQ(record["expected_sha256"],
              Sha256Of(c.wrongHash ? "last month's file" : JoinLines(lines)));
    if (c.exitStatus == 0) {
        // The simulated board may still be working when the loader process has ended, so its
        // acknowledgements are awaited before its lines are compared.
        EXPECT_TRUE(board.board.WaitForAcknowledgements(static_cast<int>(lines.size()), 2s));
        EXPECT_EQ(board.board.Lines(), lines);
        return;
    }
    EXPECT_EQ(board.board.RawReceived(), "") << "not even the probe";
    EXPECT_EQ(record["outcome"], "invalid-firmware");
    // Hashed from the file on disk, not from lines: after the edit the two differ, and the message
    // must name what the loader found there.
    const std::string actual = Sha256Of(folder.ReadFile("Velmora8.hex"));
    // The message shows the first 12 digits of each hash, and the three bytes E2 80 A6 after them
    // are the UTF-8 ellipsis. The found hash comes first, the expected one after "erwartet".
    const std::string expected =
        "Datei Velmora8.hex" + NotReleased + actual.substr(0, 12) + "\xE2\x80\xA6, erwartet " +
        record["expected_sha256"].get<std::string>().substr(0, 12) + "\xE2\x80\xA6)!";
    // The whole array is compared, so a second message beside the expected one would fail the test
    // as well.
    EXPECT_EQ(OutcomeOf(result)["messages"], Json::array({expected}));
}

// The three flags follow the order of the fields: upperCase, wrongHash, changedAfter. Status 0
// means the file was loaded, 6 that it was refused.
INSTANTIATE_TEST_SUITE_P(Cases, ExpectedHash,
                         ::testing::Values(HashCase{"Right", false, false, false, 0},
                                           HashCase{"UpperCase", true, false, false, 0},
                                           HashCase{"Wrong", false, true, false, 6},
                                           HashCase{"ChangedAfterItsHash", false, false, true, 6}),
                         CaseName());

// The firmware is well formed and only its hash differs, so status 6 shows that --no-check does
// not switch off the comparison.
TEST_F(Image, TheHashIsCheckedEvenUnchecked) {
    WriteFirmware(Firmware(3));
    PtyBoard board;
    const LoaderResult result =
        RunLoader({"--port", board.path(), "--no-check", "--expect-sha256", Sha256Of("other")}, 20);
    EXPECT_EQ(result.exitStatus, 6) << result.err;
    EXPECT_TRUE(Contains(result.err, NotReleased)) << result.err;
    EXPECT_EQ(board.board.RawReceived(), "");
}

// Two runs on the same file: a real load, and a check that is given no port. Both must show the
// same first 12 digits of the file's hash.
TEST_F(Image, TheStartLineAndCheckOnlyShowTheFingerprint) {
    const auto lines = Firmware(3);
    WriteFirmware(lines);
    const std::string fingerprint = Sha256Of(JoinLines(lines)).substr(0, 12);
    PtyBoard board;

    const LoaderResult loaded = RunLoader({"--port", board.path()}, 20);
    const LoaderResult checked = RunLoader({"--check-only"}, 20);

    ASSERT_EQ(loaded.exitStatus, 0) << loaded.err;
    // Firmware(3) is reported as 4 lines: the count includes one line more than the number asked
    // for.
    EXPECT_EQ(loaded.OutLines().at(0), board.path() + ": start, 4 lines, SHA-256 " + fingerprint);
    ASSERT_EQ(checked.exitStatus, 0) << checked.err;
    // The line breaks on both sides make this match a whole line, so a longer hash or a prefix
    // before the word would fail.
    EXPECT_TRUE(Contains(checked.out, "\nfingerprint: " + fingerprint + "\n")) << checked.out;
}

// --- jobs ------------------------------------------------------------------

// A release folder beside the operator's: release/job.json names fw.hex.
class Jobs : public Image {
protected:
    // The directory must exist before fw.hex is written into it. The relative name works because
    // the test runs inside the directory that folder writes to.
    void SetUp() override {
        std::filesystem::create_directory("release");
        lines = Firmware(4);
        folder.WriteFile("release/fw.hex", JoinLines(lines));
        sha = Sha256Of(JoinLines(lines));
    }
    // The smallest job the tests use: schema, file and hash. It needs the sha set in SetUp, and
    // tests add or replace fields on the copy they get.
    Json BaseJob() const { return {{"schema", 1}, {"file", "fw.hex"}, {"sha256", sha}}; }
    // Overwrites the job file. Its exact bytes, indentation and last line break included, are what
    // job_sha256 and the signature cover, so writing changed content after signing breaks the
    // signature.
    void WriteJob(const Json& job) { folder.WriteFile("release/job.json", job.dump(2) + "\n"); }
    std::vector<std::string> lines;
    std::string sha;
};

// No --port is given, so the board is reached only through the job's ports. The file is named
// fw.hex in the job but release/fw.hex in the record, so it is looked up beside the job and not in
// the working directory.
TEST_F(Jobs, AValidJobLoadsItsFileWithItsSettings) {
    PtyBoard board;
    Json job = BaseJob();
    // The nested braces make a JSON object, because the inner pair starts with a string. The
    // single string in braces for ports makes an array of one element.
    job["tags"] = {{"order", "A-1207"}};
    job["ports"] = {board.path()};
    job["wait"] = 5;
    job["expect_reply"] = "K";
    WriteJob(job);

    const LoaderResult result =
        RunLoader({"--job", "release/job.json", "--tag", "station=3", "--log", "loads.log"}, 20);

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(board.board.WaitForAcknowledgements(static_cast<int>(lines.size()), 2s));
    EXPECT_EQ(board.board.Lines(), lines);
    const Json record = LastRecord();
    EXPECT_EQ(record["file"], "release/fw.hex");
    EXPECT_EQ(record["expected_sha256"], sha);
    EXPECT_EQ(record["job_sha256"], Sha256Of(folder.ReadFile("release/job.json")));
    // Without --job-key the field is absent altogether, not empty.
    EXPECT_FALSE(record.contains("job_key_sha256"));
    // The job's tags and those of the command line are merged, and the value 3 given with --tag
    // stays text.
    EXPECT_EQ(record["tags"], Json({{"order", "A-1207"}, {"station", "3"}}));
}

// One way to spoil a valid job, with the part of the error message that must name the cause.
struct BadJobCase : NamedCase {
    Json change;  // merged into the base job; a null value removes the field
    std::string reason;
};

class BadJob : public Jobs, public ::testing::WithParamInterface<BadJobCase> {};

// Applies the change field by field to a valid job, so the changed field is the only reason for a
// refusal. With sha256 set to null the field is erased and never written as null.
TEST_P(BadJob, IsRefusedBeforeAnythingIsSent) {
    Json job = BaseJob();
    for (const auto& [field, value] : GetParam().change.items()) {
        if (value.is_null())
            job.erase(field);
        else
            job[field] = value;
    }
    WriteJob(job);
    PtyBoard board;

    const LoaderResult result =
        RunLoader({"--job", "release/job.json", "--port", board.path(), "--log", "loads.log"}, 20);

    EXPECT_EQ(result.exitStatus, 6) << result.err;
    EXPECT_TRUE(Contains(result.err, GetParam().reason)) << result.err;
    EXPECT_EQ(board.board.RawReceived(), "");
    EXPECT_EQ(LastRecord()["outcome"], "invalid-firmware");
}

// Most cases break the form of one field, such as a hash of 12 digits instead of 64.
// AnotherFilesHash has the right form, so it passes that check and fails only when the file is
// compared.
INSTANTIATE_TEST_SUITE_P(
    Cases, BadJob,
    ::testing::Values(
        BadJobCase{"UnknownField", {{"speed", 19200}}, "unbekanntes Feld speed"},
        BadJobCase{"NoHash", {{"sha256", nullptr}}, "Feld sha256"},
        BadJobCase{"ShortHash", {{"sha256", "9f86d081884c"}}, "Feld sha256"},
        BadJobCase{"OtherSchema", {{"schema", 2}}, "Feld schema"},
        BadJobCase{"AbsoluteFile", {{"file", "/etc/hostname"}}, "Feld file"},
        BadJobCase{"TagNotText", {{"tags", {{"order", 7}}}}, "Feld tags"},
        BadJobCase{"WaitTooLong", {{"wait", 7200}}, "Feld wait"},
        BadJobCase{"ReplyOfTwoBytes", {{"expect_reply", "OK"}}, "Feld expect_reply"},
        BadJobCase{"BrokenPattern", {{"serial_pattern", "SN-("}}, "Feld serial_pattern"},
        BadJobCase{"PortsEmpty", {{"ports", Json::array()}}, "Feld ports"},
        BadJobCase{"AnotherFilesHash", {{"sha256", std::string(64, 'a')}}, NotReleased}),
    CaseName());

// The text breaks off inside the object, so parsing fails before a field can be looked at, and the
// message names the job file instead of a field.
TEST_F(Jobs, AJobThatIsNoJsonIsRefused) {
    folder.WriteFile("release/job.json", "{\"schema\": 1,");
    PtyBoard board;
    const LoaderResult result =
        RunLoader({"--job", "release/job.json", "--port", board.path()}, 20);
    EXPECT_EQ(result.exitStatus, 6) << result.err;
    EXPECT_TRUE(Contains(result.err, "Auftrag release/job.json: ist kein JSON-Objekt"))
        << result.err;
    EXPECT_EQ(board.board.RawReceived(), "");
}

struct ContradictionCase : NamedCase {
    // Added after the job and port options. The word SHA stands for the hash of the job's file.
    std::vector<std::string> arguments;
    int exitStatus;  // 1 for a contradiction, 0 for options that agree
};

class JobOptions : public Jobs, public ::testing::WithParamInterface<ContradictionCase> {};

// The job sets every value that a case repeats or contradicts. A differing value must end in a
// usage error with nothing sent; a matching one must load normally.
TEST_P(JobOptions, ThatContradictTheJobAreAUsageError) {
    PtyBoard board;
    Json job = BaseJob();
    job["tags"] = {{"order", "A-1207"}};
    job["wait"] = 5;
    job["expect_reply"] = "K";
    job["serial_pattern"] = "^SN-[0-9]+$";
    WriteJob(job);
    // The file has to exist, so that the OtherFile case fails on the contradiction and not on a
    // missing file.
    folder.WriteFile("other.hex", JoinLines(Firmware(2)));
    std::vector<std::string> arguments{"--job", "release/job.json", "--port", board.path()};
    for (std::string argument : GetParam().arguments) {
        // The hash is computed in SetUp, after the list of cases has been written down, so a case
        // can only hold a placeholder that is replaced here.
        arguments.push_back(argument == "SHA" ? sha : argument);
    }

    const LoaderResult result = RunLoader(arguments, 20);

    EXPECT_EQ(result.exitStatus, GetParam().exitStatus) << result.err;
    if (GetParam().exitStatus == 1) {
        EXPECT_TRUE(Contains(result.err, "widerspricht dem Auftrag")) << result.err;
        EXPECT_EQ(board.board.RawReceived(), "");
    }
}

// Values are compared by meaning, not by spelling: 0x4b is the character code of K and agrees with
// the job, while 0x06 is another byte. A tag the job does not have, such as station, is an
// addition and no contradiction.
INSTANTIATE_TEST_SUITE_P(
    Cases, JobOptions,
    ::testing::Values(ContradictionCase{"OtherFile", {"--file", "other.hex"}, 1},
                      ContradictionCase{"OtherHash", {"--expect-sha256", std::string(64, '0')}, 1},
                      ContradictionCase{"OtherWait", {"--wait", "6"}, 1},
                      ContradictionCase{"OtherReply", {"--expect-reply", "0x06"}, 1},
                      ContradictionCase{"OtherPattern", {"--serial-pattern", ".*"}, 1},
                      ContradictionCase{"OtherTagValue", {"--tag", "order=B-1"}, 1},
                      ContradictionCase{"TheSameFileByItsPath", {"--file", "release/fw.hex"}, 0},
                      ContradictionCase{"TheSameHashInCapitals", {"--expect-sha256", "SHA"}, 0},
                      ContradictionCase{"TheSameReplyAsHex", {"--expect-reply", "0x4b"}, 0},
                      ContradictionCase{"ATagOfItsOwn", {"--tag", "station=3", "--wait", "5"}, 0}),
    CaseName());

// Two boards, because neither the job's port nor the one on the command line may win: both must
// stay without a byte.
TEST_F(Jobs, PortsOtherThanTheJobsAreAUsageError) {
    PtyBoard board;
    PtyBoard other;
    Json job = BaseJob();
    job["ports"] = {board.path()};
    WriteJob(job);
    const LoaderResult result =
        RunLoader({"--job", "release/job.json", "--port", other.path()}, 20);
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_EQ(board.board.RawReceived(), "");
    EXPECT_EQ(other.board.RawReceived(), "");
}

// --- signed jobs -----------------------------------------------------------

// Keys made at run time: the release key, another P-256 key and a P-384 key.
class SignedJobs : public Jobs {
protected:
    // The base SetUp runs first, since BaseJob needs its hash and WriteJob its directory. The job
    // is left unsigned here; each test decides whether and with which key to sign it.
    void SetUp() override {
        Jobs::SetUp();
        // prime256v1 is OpenSSL's name for the P-256 curve.
        Shell("openssl ecparam -name prime256v1 -genkey -noout -out private.pem");
        Shell("openssl ec -in private.pem -pubout -out public.pem");
        Shell("openssl ecparam -name prime256v1 -genkey -noout -out other.pem");
        Shell("openssl ec -in other.pem -pubout -out other-public.pem");
        Shell("openssl ecparam -name secp384r1 -genkey -noout -out p384.pem");
        Shell("openssl ec -in p384.pem -pubout -out p384-public.pem");
        WriteJob(BaseJob());
    }
    // Signs the job file as it is on disk at this moment, so it must come after the last WriteJob
    // when the signature is meant to hold. It writes a binary ECDSA signature over SHA-256 beside
    // the job.
    void Sign(const std::string& key) {
        Shell("openssl dgst -sha256 -sign " + key + " -out release/job.json.sig release/job.json");
    }
    // The SHA-256 of the public key's DER, as the record names the key.
    std::string KeyFingerprint(const std::string& publicPem) {
        // Converted to DER first, because the hash of the PEM text would be a different one. Each
        // call overwrites key.der.
        Shell("openssl pkey -pubin -in " + publicPem + " -outform DER -out key.der");
        return Sha256Of(folder.ReadFile("key.der"));
    }
};

// The signature file is not named on the command line: the loader finds it by the job's name with
// .sig added.
TEST_F(SignedJobs, ASignatureThatVerifiesLoadsAndTheRecordNamesTheKey) {
    Sign("private.pem");
    PtyBoard board;

    const LoaderResult result = RunLoader({"--job", "release/job.json", "--job-key", "public.pem",
                                           "--port", board.path(), "--log", "loads.log"},
                                          20);

    ASSERT_EQ(result.exitStatus, 0) << result.err;
    EXPECT_TRUE(board.board.WaitForAcknowledgements(static_cast<int>(lines.size()), 2s));
    const Json record = LastRecord();
    EXPECT_EQ(record["job_sha256"], Sha256Of(folder.ReadFile("release/job.json")));
    EXPECT_EQ(record["job_key_sha256"], KeyFingerprint("public.pem"));
}

struct SignatureCase : NamedCase {
    std::string signingKey;  // empty: no signature at all
    // Passed to --job-key; some cases name a private key or a file that does not exist.
    std::string publicKey;
    // What happens to the job or its signature after signing.
    enum class After { Nothing, EditJob, TruncateSignature, GarbageSignature } after;
    std::string reason;
};

class SignatureFailure : public SignedJobs, public ::testing::WithParamInterface<SignatureCase> {};

// The order matters: the job is signed first and then the job or the signature is changed. Each
// case must end with its own reason, with nothing sent and with a record of the refusal.
TEST_P(SignatureFailure, RefusesTheJobBeforeAnythingIsSent) {
    const SignatureCase& c = GetParam();
    if (!c.signingKey.empty()) Sign(c.signingKey);
    if (c.after == SignatureCase::After::EditJob) {
        // The same job with another hash: the one field an attacker wants.
        Json job = BaseJob();
        // The new hash would not match the firmware either. That the signature is given as the
        // reason shows that it is judged before the file.
        job["sha256"] = std::string(64, 'b');
        WriteJob(job);
    }
    // Read before the two cases below write it back, five bytes shorter or eight bytes longer. A
    // DER signature states its own length, so both no longer have the form of a signature, which
    // is a different error from one that does not match.
    const std::string signature = folder.ReadFile("release/job.json.sig");
    if (c.after == SignatureCase::After::TruncateSignature)
        folder.WriteFile("release/job.json.sig", signature.substr(0, signature.size() - 5));
    if (c.after == SignatureCase::After::GarbageSignature)
        folder.WriteFile("release/job.json.sig", signature + "trailing");
    PtyBoard board;

    const LoaderResult result = RunLoader({"--job", "release/job.json", "--job-key", c.publicKey,
                                           "--port", board.path(), "--log", "loads.log"},
                                          20);

    EXPECT_EQ(result.exitStatus, 6) << result.err;
    EXPECT_TRUE(Contains(result.err, c.reason)) << result.err;
    EXPECT_EQ(board.board.RawReceived(), "");
    EXPECT_EQ(LastRecord()["outcome"], "invalid-firmware");
}

using After = SignatureCase::After;
// Expected when the signature is well formed but does not belong to this job and key.
const std::string WrongSignature = "Signatur passt nicht zu Auftrag und Schl\xC3\xBCssel";

// AKeyNotP256 signs with the matching private key, so only the curve is wrong. Its reason is split
// into two literals because the f after \xB6 would otherwise be read as another hex digit.
INSTANTIATE_TEST_SUITE_P(
    Cases, SignatureFailure,
    ::testing::Values(
        SignatureCase{"None", "", "public.pem", After::Nothing, "Signatur fehlt"},
        SignatureCase{"AnotherKey", "other.pem", "public.pem", After::Nothing, WrongSignature},
        SignatureCase{"AnEditedJob", "private.pem", "public.pem", After::EditJob, WrongSignature},
        SignatureCase{"ATruncatedSignature", "private.pem", "public.pem", After::TruncateSignature,
                      "keine ECDSA-Signatur"},
        SignatureCase{"BytesAfterTheSignature", "private.pem", "public.pem",
                      After::GarbageSignature, "keine ECDSA-Signatur"},
        SignatureCase{"AKeyNotP256", "p384.pem", "p384-public.pem", After::Nothing,
                      "kein \xC3\xB6"
                      "ffentlicher P-256-Schl\xC3\xBCssel"},
        SignatureCase{"APrivateKeyForThePublic", "private.pem", "private.pem", After::Nothing,
                      "Schl\xC3\xBCssel kann nicht gelesen werden"},
        SignatureCase{"NoKeyFile", "private.pem", "missing.pem", After::Nothing,
                      "Schl\xC3\xBCssel kann nicht gelesen werden: missing.pem"}),
    CaseName());

// Needs no board: the option is refused for lack of --job, although the key file itself exists and
// is valid.
TEST_F(SignedJobs, AKeyWithoutAJobIsAUsageError) {
    const LoaderResult result = RunLoader({"--job-key", "public.pem", "--check-only"}, 20);
    EXPECT_EQ(result.exitStatus, 1) << result.err;
    EXPECT_TRUE(Contains(result.err, "--job-key")) << result.err;
}

}  // namespace
