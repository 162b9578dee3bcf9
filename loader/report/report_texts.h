// The report's German texts, in the code page 1252 of the tool's other
// texts: the note on a line that is no record and the page's headings.
#pragma once

namespace report_texts {

// "Zeile <n>: kein Datensatz"
inline constexpr char NotARecord[] = ": kein Datensatz";
// Opens a message that PageCannotBeWrittenAfter closes; the spaces at the inner ends belong to the
// texts, so what goes between them brings none.
inline constexpr char PageCannotBeWrittenBefore[] = "Bericht ";
inline constexpr char PageCannotBeWrittenAfter[] = " kann nicht geschrieben werden!";

// From here on, the page's texts. Several go into the markup without escaping, so none may hold a
// < or &.
inline constexpr char Title[] = "Ladebericht Velmora8";
inline constexpr char Logs[] = "Protokolle";
inline constexpr char Period[] = "Zeitraum";
inline constexpr char Figures[] = "Kennzahlen";
inline constexpr char Boards[] = "Baugruppen";
inline constexpr char Serials[] = "Seriennummern";
inline constexpr char Loaded[] = "Geladen";
inline constexpr char Failed[] = "Fehlgeschlagen";
inline constexpr char FirstPassYield[] = "Erstausbeute (First Pass Yield)";
inline constexpr char Median[] = "Zeit je Baugruppe, Median";
inline constexpr char P95[] = "Zeit je Baugruppe, 95. Perzentil";
// Used twice: beside the count in the figures and as the heading over the notes.
inline constexpr char NotRecords[] = "Zeilen ohne Datensatz";
inline constexpr char PerHour[] = "Baugruppen je Stunde";
inline constexpr char YieldPerGroup[] = "Erstausbeute je Gruppe";
inline constexpr char TimeDistribution[] = "Verteilung der Zeit je Baugruppe";
inline constexpr char ByOutcome[] = "Fehler nach Ergebnis";
inline constexpr char ByLine[] = "Fehler nach Zeile";
inline constexpr char Groups[] = "Gruppen";
inline constexpr char Hour[] = "Stunde";
inline constexpr char Outcome[] = "Ergebnis";
inline constexpr char Line[] = "Zeile";
inline constexpr char Count[] = "Anzahl";
inline constexpr char Group[] = "Gruppe";
// Stands in for the empty value of a group, in its chart and its table.
inline constexpr char WithoutValue[] = "(ohne)";
// Follows Boards in brackets in the legend of the time distribution.
inline constexpr char Seconds[] = "Sekunden";
inline constexpr char NoBoards[] = "Keine Baugruppen im Zeitraum.";
// Labels the single yield bar of a report without groups.
inline constexpr char Everything[] = "alle";

}  // namespace report_texts
