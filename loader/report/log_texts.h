// The texts of the log's checks, its lock and its chain, in code page 1252
// and German like the loader's other texts, converted where they are shown.
#pragma once

namespace log_texts {

// The second line under "Protokolldatei <log> kann nicht geschrieben werden!".
inline constexpr char IsALink[] =
    "Sie ist ein symbolischer Link (--log-follow-links l\xE4"
    "sst ihn zu).";
inline constexpr char TooLittleSpace[] = "Auf ihrem Laufwerk ist weniger als 1 MiB frei.";

// "Protokolldatei <log>" before, the holder after, "; es wird gewartet." last.
inline constexpr char LockedBy[] = " ist gesperrt von Prozess ";
inline constexpr char LockedByUnknown[] = " ist von einem anderen Programm gesperrt";
inline constexpr char Waiting[] = "; es wird gewartet.";

// --verify-log: "Protokolldatei <log>" before each of these.
inline constexpr char ChainWhole[] = ": Kette vollst\xE4ndig, Datens\xE4tze: ";
inline constexpr char ChainBroken[] = ": Kette unterbrochen bei Zeile ";
inline constexpr char LineEdited[] = "Zeile ";
inline constexpr char EditedAfter[] = " ge\xE4ndert, oder die Zeile nach ihr gel\xF6scht.";
inline constexpr char FirstDeleted[] = "Zeilen vor Zeile 1 gel\xF6scht.";
inline constexpr char InsertedAfter[] = " eingef\xFCgt.";
inline constexpr char CopyOf[] = " eingef\xFCgt, eine Kopie von Zeile ";
inline constexpr char MovedFrom[] = " verschoben; sie geh\xF6rt vor Zeile ";
inline constexpr char MovedAway[] = " verschoben; sie stand vor Zeile ";
inline constexpr char NotARecord[] =
    " ist kein verketteter Datensatz (eingef\xFCgt oder ge\xE4ndert).";
inline constexpr char Unfinished[] = " ist unvollst\xE4ndig (ohne Zeilenende).";
inline constexpr char CannotBeRead[] = " kann nicht gelesen werden!";

}  // namespace log_texts
