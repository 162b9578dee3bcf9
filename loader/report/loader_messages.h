// The loader's messages that name what they are about: the firmware file,
// the log or the port as the operator gave it (escaped, for they may hold
// anything), a line of the file, a slow adapter. Each is one line of UTF-8,
// built from the texts of loader_texts.h and the engine's texts.h.
#pragma once

#include <optional>
#include <string>

// "Datei <file> kann nicht geöffnet werden!"
std::string FileCannotBeOpenedText(const std::string& file);
// "Ungültige Zeile in Datei <file>!"
std::string InvalidLineText(const std::string& file);
// "Protokolldatei <log> kann nicht geschrieben werden!"
std::string LogCannotBeWrittenText(const std::string& log);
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
