// The types the Win32 windows hold their texts in, as the window tests'
// driver (forms_driver.h) hands them over: the wide texts of the W calls.
#pragma once

#include <string>
#include <vector>

using ShownText = std::wstring;
using ShownTexts = std::vector<std::wstring>;
