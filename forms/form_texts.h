// Every text the windows show, in code page 1252 like the engine's own (hence
// the \x escapes, each closed by a string break so that the next letter is not
// read as a hex digit). Each toolkit turns them into its own strings in one
// place (FormText for Qt, WideText for Win32).
#pragma once

// The product's name is a macro too: the Windows version resource includes
// this file, and the resource compiler (which defines RC_INVOKED) reads no C++.
#define VELMORA8_PRODUCT_NAME "ZANDRIVOLT"

#ifndef RC_INVOKED

#include "help_steps.h"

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

// Help window: the operator's procedure, one label a step, HelpStep1 on
// (help_steps.h, which the build makes from help_steps.txt, as it makes the
// steps of the operator's LIESMICH.txt). The leading and trailing spaces
// belong to the texts.
inline constexpr char HelpCaption[] = "Hilfe";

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
