// The loader's own texts beside the engine's (engine/texts.h), in the same
// code page 1252 and German, converted where they are shown.
#pragma once

namespace loader_texts {

// "Zeile <n>: <fault>" follows the engine's "invalid line" text.
inline constexpr char LineLabel[] = "Zeile ";
inline constexpr char TooLong[] = "50 Zeichen oder mehr";
inline constexpr char NoColon[] = "beginnt nicht mit ':'";
inline constexpr char NotHexDigits[] = "keine Paare von Hex-Ziffern";
inline constexpr char TooShort[] =
    "zu kurz f\xFC"
    "r einen Datensatz";
inline constexpr char LengthMismatch[] =
    "L\xE4"
    "ngenfeld passt nicht zu den Daten";
inline constexpr char BadChecksum[] =
    "Pr\xFC"
    "fsumme falsch";
inline constexpr char UnknownType[] = "unbekannter Datensatztyp";
inline constexpr char AfterEndOfFile[] = "Datensatz nach dem Dateiende-Datensatz";
inline constexpr char WrongLengthForType[] = "falsche L\xE4nge f\xFCr den Datensatztyp";
inline constexpr char CarriageReturnInside[] =
    "Wagenr\xFC"
    "cklauf innerhalb der Zeile";
inline constexpr char NoEndOfFile[] = "Dateiende-Datensatz fehlt";

// These pairs stand around a name: the file, the log, the port.
inline constexpr char FileBefore[] = "Datei ";
inline constexpr char FileCannotBeOpenedAfter[] =
    " kann nicht ge\xF6"
    "ffnet werden!";
inline constexpr char InvalidLineBefore[] =
    "Ung\xFC"
    "ltige Zeile in Datei ";
inline constexpr char InvalidLineAfter[] = "!";
// Followed by the size and the limit in bytes.
inline constexpr char FileTooLarge[] =
    " ist zu gro\xDF"
    " f\xFC"
    "r eine Firmware: ";
inline constexpr char LogBefore[] = "Protokolldatei ";
inline constexpr char LogCannotBeWrittenAfter[] = " kann nicht geschrieben werden!";
inline constexpr char PortWentAwayBefore[] = "Verbindung zur Schnittstelle ";
inline constexpr char PortWentAwayAfter[] = " unterbrochen!";

// The second line of a port that cannot be opened: why.
inline constexpr char PortMissing[] = "Das Ger\xE4t gibt es nicht.";
inline constexpr char PortPermissionPosix[] =
    "Zugriff verweigert. Der Benutzer muss Mitglied der Gruppe dialout sein "
    "(sudo usermod -aG dialout BENUTZER, dann neu anmelden).";
inline constexpr char PortPermissionWindows[] =
    "Zugriff verweigert. Vielleicht h\xE4lt ein anderes Programm die Schnittstelle.";
inline constexpr char PortBusy[] = "Ein anderes Programm h\xE4lt die Schnittstelle";
inline constexpr char PortNotSerial[] = "Das ist kein serielles Ger\xE4t.";
inline constexpr char PortOtherFailure[] = "Das System nennt keinen Grund.";
inline constexpr char OwnTerminal[] =
    "Das ist das Terminal dieses Programms, keine Schnittstelle zu einer Baugruppe.";

// Usage errors found after parsing.
inline constexpr char EmptyArgument[] = "darf nicht leer sein";
inline constexpr char SamePortTwice[] = "nennen dieselbe Schnittstelle";
inline constexpr char StationOptions[] =
    "--count und --ask-serial nur mit --repeat, --check-only nicht mit --repeat";
inline constexpr char TagTwice[] = "derselbe Schl\xFCssel zweimal";
inline constexpr char SerialOnePort[] = "nur an genau einer Schnittstelle";
inline constexpr char ReportOptions[] =
    "--by, --since, --until und --html nur mit --report, --report nicht mit --repeat, "
    "--check-only oder --list";
inline constexpr char ReportTwice[] = "zweimal genannt";

// Options only a batch's parent gives its child, given by hand.
inline constexpr char ChildOptionByHand[] =
    "nur f\xFC"
    "r einen Kindprozess, den velmora8-load selbst startet";

// The output queue's bound was passed: the board is cancelled.
inline constexpr char OutputNotRead[] =
    "Die Ausgabe wird nicht mehr gelesen: Laden abgebrochen, "
    "statt die Baugruppe warten zu lassen.";

// Followed by the seconds the search waited.
inline constexpr char NoAnswerAfter[] = "Keine Antwort nach ";
// "Zeile <n>" of a line the board did not answer.
inline constexpr char LineWithoutReply[] = " ohne Antwort der Baugruppe.";

// Searching: after this long the live line adds the hint.
inline constexpr char SearchHint[] =
    "Baugruppe eingeschaltet, DIP-Schalter 8 auf ON, Kabel an dieser Schnittstelle?";

// Only the released image: "Datei <name> ist nicht die freigegebene (SHA-256
// <12 digits>…, erwartet <12 digits>…)!", in these pieces around the name
// and the digits.
inline constexpr char NotReleasedAfter[] = " ist nicht die freigegebene (SHA-256 ";
inline constexpr char NotReleasedExpected[] = "\x85, erwartet ";
inline constexpr char NotReleasedEnd[] = "\x85)!";
// "Zeile <n> von der Baugruppe abgelehnt (Antwort 0x<hh>)!"
inline constexpr char LineRefusedAfter[] = " von der Baugruppe abgelehnt (Antwort 0x";
inline constexpr char LineRefusedEnd[] = ")!";
// "Antwortzeit im Median <m> ms: USB-Adapter mit Latenz-Timer? Auf 1 ms
// stellen.", then, where the system tells it, the adapter's timer.
inline constexpr char SlowRepliesBefore[] = "Antwortzeit im Median ";
inline constexpr char SlowRepliesAfter[] = " ms: USB-Adapter mit Latenz-Timer? Auf 1 ms stellen.";
inline constexpr char LatencyTimerBefore[] = " Latenz-Timer des Adapters: ";

// A job file that cannot be used, and why: "Auftrag <file>: <reason>".
inline constexpr char JobBefore[] = "Auftrag ";
inline constexpr char JobUnreadable[] = "kann nicht gelesen werden";
inline constexpr char JobNotJson[] = "ist kein JSON-Objekt";
inline constexpr char JobUnknownField[] = "unbekanntes Feld ";
inline constexpr char JobBadField[] = "fehlt oder ist falsch: Feld ";
inline constexpr char JobSignatureMissing[] = "Signatur fehlt oder ist nicht lesbar: ";
inline constexpr char JobSignatureUnparsable[] = "Signatur ist keine ECDSA-Signatur (DER)";
inline constexpr char JobSignatureWrong[] =
    "Signatur passt nicht zu Auftrag und Schl\xFC"
    "ssel";
inline constexpr char JobKeyUnreadable[] =
    "Schl\xFC"
    "ssel kann nicht gelesen werden: ";
inline constexpr char JobKeyNotP256[] =
    "Schl\xFC"
    "ssel ist kein \xF6"
    "ffentlicher P-256-Schl\xFC"
    "ssel: ";
inline constexpr char JobContradicts[] = "widerspricht dem Auftrag";
inline constexpr char JobKeyWithoutJob[] = "nur mit --job";

// The hooks around each board.
inline constexpr char HookRefused[] =
    "Die Pr\xFC"
    "fung vor der Baugruppe (--before-board) lehnt sie ab";
// "(endete nicht nach <n> s)" after either of the two above.
inline constexpr char HookTimedOut[] = "endete nicht nach ";
inline constexpr char HookNotStarted[] = "Das Programm kann nicht gestartet werden";
inline constexpr char AfterHookFailed[] =
    "Das Programm nach der Baugruppe (--after-board) ist fehlgeschlagen";
inline constexpr char HookStatus[] = "Status ";

}  // namespace loader_texts
