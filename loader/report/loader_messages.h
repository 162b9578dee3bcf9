// The loader's messages that name what they are about: the firmware file
// (that cannot be opened, is too large, holds an invalid line, is not the
// released one), the log that cannot take records, the port that cannot be
// opened, is named twice or went away, a line the board refused, a slow
// adapter, a hook's end. Names as the operator gave them are escaped, for
// they may hold anything. Each is one line of UTF-8, built from the texts
// of loader_texts.h and the engine's texts.h.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "os/hooks.h"
#include "os/log_file.h"

// "Datei <file> kann nicht geöffnet werden!"
std::string FileCannotBeOpenedText(const std::string& file);
// "Ungültige Zeile in Datei <file>!"
std::string InvalidLineText(const std::string& file);
// "Datei <file> ist zu groß für eine Firmware: <size> / <limit> Bytes"
std::string FileTooLargeText(const std::string& file, std::uint64_t size, std::uint64_t limit);
// "Datei <file> ist nicht die freigegebene (SHA-256 <12>…, erwartet <12>…)!"
// (the file's name as given, unescaped).
std::string NotReleasedText(const std::string& file, const std::string& sha256,
                            const std::string& expectedSha256);
// The first 12 hex digits of a SHA-256, as the operator compares it with
// the release note.
std::string Fingerprint(const std::string& sha256);
// "Protokolldatei <log> kann nicht geschrieben werden!"
std::string LogCannotBeWrittenText(const std::string& log);
// The texts of a log that cannot take records: the log named, and why
// where that is not plain (a link, too little space).
std::vector<std::string> LogRefusedTexts(const std::string& log, LogFault fault);
// The engine's text of a port that cannot be opened, naming the port.
std::string PortCannotBeOpenedText(const std::string& port);
// "--port <port>: nennen dieselbe Schnittstelle": a port named twice.
std::string SamePortTwiceText(const std::string& port);
// "Verbindung zur Schnittstelle <port> unterbrochen!"
std::string PortWentAwayText(const std::string& port);
// "Zeile <n> von der Baugruppe abgelehnt (Antwort 0x<hh>)!"
std::string LineRefusedText(int line, unsigned char reply);
// The slow adapter's warning, with its latency timer where one is known.
std::string SlowRepliesText(double medianMs, std::optional<int> latencyTimerMs);
// How a hook ended, after what (a refusal, a failure) it did: "<what>
// (Status 3).", "<what> (endete nicht nach <seconds> s).", ...; seconds is
// the hook's time limit.
std::string HookEndText(const char* what, const HookResult& hook, int seconds);
