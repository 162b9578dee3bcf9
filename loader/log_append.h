// The log's records: appended whole or not at all, by several processes at
// once (a batch's children each append their own), and never waiting for
// long. One file per system implements it; the build picks the file.
#pragma once

#include <string>

// Whether the log can take a record without waiting: a regular file open
// for appending, or none yet in a folder where it can be made. A FIFO, a
// device, a folder, a file nobody may write, a dangling link are refused.
bool LogIsWritable(const std::string& path);

// Appends text to the file, creating it, whole or not at all, even while
// other processes append to it at the same moment; a last line left without
// its line end gets one first. Never waits on a reader or for long on
// another writer. False when it could not.
bool AppendWhole(const std::string& path, const std::string& text);
