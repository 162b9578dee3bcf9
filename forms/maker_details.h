// Who made and distributes this build, as the info window shows it. A
// distributor puts their own details here (code page 1252, like every text of
// the tool); the window adds the "Tel.", "Fax", "E-Mail:" and "Internet:"
// prefixes itself.
#pragma once

// The name and the copyright line are macros too: the Windows version
// resource includes this file, and the resource compiler (which defines
// RC_INVOKED) reads no C++.
#define VELMORA8_MAKER_NAME "Musterfirma Elektronik GmbH"
#define VELMORA8_MAKER_COPYRIGHT "Copyright (C) 2024 Musterfirma Elektronik"

#ifndef RC_INVOKED

// Each detail on one line, as the window shows it.
// clang-format off
namespace maker {

inline constexpr char Copyright[] = VELMORA8_MAKER_COPYRIGHT;
inline constexpr char Name[] = VELMORA8_MAKER_NAME;
inline constexpr char Street[] = "Musterstra\xDF" "e 1";
inline constexpr char Town[] = "12345 Musterstadt";
inline constexpr char Phone[] = "+49 (0)000 000000";
inline constexpr char Fax[] = "+49 (0)000 000001";
inline constexpr char Mail[] = "info@example.com";
inline constexpr char Web[] = "www.example.com";

// clang-format on
}  // namespace maker

#endif  // RC_INVOKED
