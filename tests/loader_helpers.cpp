#include "loader_helpers.h"

#include <openssl/evp.h>

#include <cstdio>
#include <sstream>

std::vector<std::string> Firmware(int dataRecords) {
    std::vector<std::string> lines = HexLines(dataRecords);
    lines.push_back(EndOfFileRecord);
    return lines;
}

std::vector<Json> JsonLines(const LoaderResult& result) {
    std::vector<Json> events;
    for (const std::string& line : result.OutLines()) events.push_back(Json::parse(line));
    return events;
}

std::vector<Json> LogRecords(const std::string& log) {
    std::vector<Json> records;
    std::istringstream in(log);
    for (std::string line; std::getline(in, line);) {
        const Json record = Json::parse(line, nullptr, false);
        EXPECT_FALSE(record.is_discarded()) << "a log line that does not parse: " << line;
        records.push_back(record);
    }
    return records;
}

bool Contains(const std::string& text, const std::string& part) {
    return text.find(part) != std::string::npos;
}

std::string Sha256Of(const std::string& bytes) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_sha256(), nullptr);
    std::string hex;
    char two[3];
    for (unsigned int i = 0; i < length; ++i) {
        std::snprintf(two, sizeof two, "%02x", digest[i]);
        hex += two;
    }
    return hex;
}
