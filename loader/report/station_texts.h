// The texts of the production station's parts (the choice of --port auto,
// the arming of the next board), German in code page 1252 like the loader's
// others, converted where they are shown.
#pragma once

namespace station_texts {

// Followed by the folder or system looked in.
inline constexpr char NoUsbAdapter[] = "Kein USB-Seriell-Adapter gefunden in ";
// Followed by one line per adapter.
inline constexpr char SeveralUsbAdapters[] =
    "Mehrere USB-Seriell-Adapter gefunden, bitte mit --port einen w\xE4"
    "hlen:";
// On Windows, where the adapters are looked for.
inline constexpr char WindowsDeviceList[] = "der Ger\xE4teliste von Windows";

// Options that only a station has, or only one that asks for serials.
inline constexpr char OnlyWithRepeat[] = "nur mit --repeat";
inline constexpr char OnlyWithAskSerial[] = "nur mit --repeat --ask-serial";

// The live line while the station waits, by what arms its next board.
inline constexpr char WaitForSerial[] =
    "N\xE4"
    "chste Baugruppe: Seriennummer scannen";
inline constexpr char WaitForAdapter[] =
    "N\xE4"
    "chste Baugruppe: Adapter neu stecken";
inline constexpr char WaitForAdapterOrEnter[] =
    "N\xE4"
    "chste Baugruppe: Adapter neu stecken oder Enter";
// For three seconds after a line typed while a board was loading, followed by
// the line.
inline constexpr char InputDiscarded[] = "Eingabe verworfen, Baugruppe noch in Arbeit: ";
// The board's end on a terminal, a word the operator reads from afar, padded
// to one width.
inline constexpr char Loaded[] = "GELADEN  ";
inline constexpr char Failed[] = "FEHLER   ";
// A board without a serial, followed by its number at the station.
inline constexpr char BoardNumber[] = "Baugruppe ";
// "Seriennummer <serial> wurde bereits geladen (<time>, <port>)!"
inline constexpr char SerialBefore[] = "Seriennummer ";
inline constexpr char AlreadyLoadedAfter[] = " wurde bereits geladen (";
inline constexpr char AlreadyLoadedEnd[] = ")!";
// A serial this station takes not: followed by the reason.
inline constexpr char SerialRefusedBefore[] = "Seriennummer abgelehnt: ";
inline constexpr char SerialTooLong[] = "l\xE4nger als 64 Zeichen";
inline constexpr char SerialNotPrintable[] = "enth\xE4lt Steuerzeichen";
inline constexpr char SerialNotMatching[] = "passt nicht zum Muster ";
// "Station an <port> beendet": a port's child that ended by a signal.
inline constexpr char StationAt[] = "Station an ";
inline constexpr char StationEndedAfter[] = " beendet";
// The station's end: the boards that failed, one line each after this.
inline constexpr char FailedBoards[] = "Fehlgeschlagene Baugruppen:";
// --port auto at a station: several adapters at once, followed by a line each.
inline constexpr char UnplugAllButOne[] =
    "Mehrere USB-Seriell-Adapter gleichzeitig, bitte nur einen stecken:";

}  // namespace station_texts
