// Getting a written file onto the disk before it replaces another: the
// stream's buffer to the system, then the system's cache to the device. The
// setting file relies on it so that a crash after the rename cannot leave an
// empty file behind. One implementation file per system, chosen by the build.
#pragma once

#include <cstdio>

// Flushes the stream and then the file's data to the disk; false when either fails.
bool FlushToDisk(std::FILE* stream);
