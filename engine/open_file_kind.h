// Whether a stream opened for reading is a regular file: the line reader
// checks the file it has opened, in case the entry changed between looking
// at it by name and opening it.
#pragma once

#include <cstdio>

bool IsRegularStream(std::FILE* stream);
