// Who made and distributes this build, as the info window shows it. A
// distributor puts their own details here (code page 1252, like every text of
// the tool); the window adds the "Tel.", "Fax", "E-Mail:" and "Internet:"
// prefixes itself.
#pragma once

// Each detail on one line, as the window shows it.
// clang-format off
namespace maker {

inline constexpr char Copyright[] = "Copyright (C) 2024 Musterfirma Elektronik";
inline constexpr char Name[] = "Musterfirma Elektronik GmbH";
inline constexpr char Street[] = "Musterstra\xDF" "e 1";
inline constexpr char Town[] = "12345 Musterstadt";
inline constexpr char Phone[] = "+49 (0)000 000000";
inline constexpr char Fax[] = "+49 (0)000 000001";
inline constexpr char Mail[] = "info@example.com";
inline constexpr char Web[] = "www.example.com";

// clang-format on
}  // namespace maker
