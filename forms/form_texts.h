// Every text the windows show, in code page 1252 like the engine's own (hence
// the \x escapes, each closed by a string break so that the next letter is not
// read as a hex digit). FormText turns them into the toolkit's strings.
#pragma once

// The product's name is a macro too: the Windows version resource includes
// this file, and the resource compiler (which defines RC_INVOKED) reads no C++.
#define VELMORA8_PRODUCT_NAME "ZANDRIVOLT"

#ifndef RC_INVOKED

// Each text on one line where it fits, so it reads as the window shows it.
// clang-format off
namespace formtexts {

inline constexpr char ApplicationTitle[] = VELMORA8_PRODUCT_NAME;

// Main window.
inline constexpr char MainCaption[] = "Download-Manager f\xFC" "r Velmora8  v1.01";
inline constexpr char StartDownload[] = "Download starten";
inline constexpr char Cancel[] = "Abbrechen";
inline constexpr char Configuration[] = "Konfiguration";
inline constexpr char Interface[] = "Schnittstelle";
inline constexpr char Help[] = "Hilfe";
inline constexpr char Info[] = "Info";
inline constexpr char Quit[] = "Beenden";

// Message dialogs.
inline constexpr char ErrorTitle[] = "Fehler";
inline constexpr char InformationTitle[] = "Information";
inline constexpr char Ok[] = "OK";

// Interface dialog.
inline constexpr char InterfaceCaption[] = "RS232";
inline constexpr char Com1[] = "Com 1";
inline constexpr char Com2[] = "Com 2";

// Help window: the operator's procedure, one label a step. The leading and
// trailing spaces belong to the texts.
inline constexpr char HelpCaption[] = "Hilfe";
inline constexpr char HelpStep1[] =
    " 1. Velmora8 und PC im ausgeschalteten Zustand mit seriellem Kabel "
    "(RS232-Verl\xE4" "ngerung) verbinden.";
inline constexpr char HelpStep2[] = " 2. PC hochfahren .";
inline constexpr char HelpStep3[] =
    " 3. Die Dateien \"ZANDRIVOLT.EXE\" und \"Velmora8.HEX\" in ein gemeinsames "
    "Verzeichnis kopieren.";
inline constexpr char HelpStep4[] = " 4. An der Velmora8 DIP-Schalter 8 in Stellung \"ON\" bringen. ";
inline constexpr char HelpStep5[] =
    " 5. Velmora8 einschalten. Die Statusanzeige an der Velmora8 zeigt \"9\" an.";
inline constexpr char HelpStep6[] = " 6. Download-Manager \"ZANDRIVOLT.EXE\" starten.";
inline constexpr char HelpStep7[] = " 7. Serielle Schnittstelle im Menue \"Konfiguration\" einstellen.";
inline constexpr char HelpStep8[] = " 8. Download mit \"Download starten\" einleiten.";
inline constexpr char HelpStep9[] =
    " 9. Nach wenigen Sekunden  beginnt die Abbildung der HEX-Datei in der Statuszeile.";
inline constexpr char HelpStep10[] =
    "10. Nach erfolgreicher Daten\xFC" "bertragung Velmora8 ausschalten und DIP-Schalter 8 in "
    "Stellung \"OFF\" bringen.";
inline constexpr char HelpStep11[] = "11. Velmora8 einschalten. ";

// Info window; the maker's details are in maker_details.h.
inline constexpr char InfoCaption[] = "Info";
inline constexpr char ProgramAndVersion[] = "Download-Manager ZANDRIVOLT  Version 1.00";
inline constexpr char PhonePrefix[] = "Tel.  ";
inline constexpr char FaxPrefix[] = "Fax  ";
inline constexpr char MailPrefix[] = "E-Mail:  ";
inline constexpr char WebPrefix[] = "Internet: ";

// clang-format on
}  // namespace formtexts

#endif  // RC_INVOKED
