// The usage errors as the loader tells them on standard error before it
// does anything: the option named (what was typed escaped), and why, in
// the loader's German texts. The parser's own refusals keep its English
// message and point to --help.
#pragma once

#include <string>

#include "options/options.h"

// The error's lines, each with its line end.
std::string UsageErrorText(const UsageError& error);
