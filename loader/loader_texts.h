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
inline constexpr char NoEndOfFile[] = "Dateiende-Datensatz fehlt";

}  // namespace loader_texts
