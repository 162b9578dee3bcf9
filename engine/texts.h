// Every text the engine shows, in code page 1252 (hence the \x escapes, each
// closed by a string break so that the next letter is not read as a hex digit).
// Each text stays on one line, as the operator reads it, whatever the
// formatter would make of the breaks.
#pragma once

// clang-format off
namespace texts {

inline constexpr char SearchingController[] = "Controller suchen ...";
inline constexpr char NoAnswer[] = "Baugruppe antwortet nicht!";
inline constexpr char FileCannotBeOpened[] = "Datei Velmora8.hex kann nicht ge\xF6" "ffnet werden!";
inline constexpr char InvalidLine[] = "Ung\xFC" "ltige Zeile in Datei Velmora8.hex!";
inline constexpr char TransmissionError[] = "\xDC" "bertragungsfehler";
inline constexpr char DownloadFinished[] = "Download beendet!";
inline constexpr char TransferSucceeded[] = "Daten\xFC" "bertragung erfolgreich beendet!";
inline constexpr char DownloadCancelled[] = "Download abgebrochen!";
// Three sentences, each joined to the next by space, carriage return, space.
inline constexpr char TransferCancelled[] =
    "Daten\xFC" "bertragung abgebrochen! \r "
    "Download mu\xDF wiederholt werden! \r "
    "Steuerung bitte aus- und einschalten!";

inline constexpr char PortErrorCaption[] = "F E H L E R";
// The port error box's text is these two around the port's name (COM1, COM2
// or the device the command-line loader was given).
inline constexpr char PortErrorBefore[] = "\nSerielle Schnittstelle ";
inline constexpr char PortErrorAfter[] = " kann nicht ge\xF6" "ffnet werden !\n";

}  // namespace texts
// clang-format on
