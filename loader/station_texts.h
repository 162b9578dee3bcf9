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

}  // namespace station_texts
