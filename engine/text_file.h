// The text line reader for both files the tool reads, the firmware file and
// the setting file. Reading is text mode on every system: carriage returns are
// dropped wherever they stand, and Ctrl-Z (0x1A) ends the data. A line is at
// most 49 characters and a terminating zero in a 50-byte buffer, ends at a
// line feed (consumed, not stored), and is streamed from the file: a file is
// never loaded whole. The stream lives with the caller, on its stack. The same
// reader also reads bytes already in memory (a file read once, up front).
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <string>
#include <string_view>

inline constexpr int LineBufferSize = 50;

struct TextFile {
    std::FILE* stream = nullptr;
    // Set instead of stream when the bytes are read from memory; they belong
    // to the caller and must outlive the reading.
    std::string_view bytes;
    bool inMemory = false;
    std::size_t position = 0;
    // The read did not deliver a proper line (nothing at all, or 49
    // characters not followed by a line feed); later reads deliver empty lines.
    bool failed = false;
    // The reader has met the end of the data (end of file, Ctrl-Z or a read
    // error): no further character will be delivered.
    bool dataEnded = false;
};

// Opens the file of that name in the current directory for reading. Where no
// entry has exactly that name, the one entry whose name matches it without
// regard to case is opened (the operator may copy "Velmora8.HEX"). Only a
// regular file opens: a directory, FIFO or device is a file that cannot be
// opened, so opening never waits. On failure the stream is failed and the
// call returns false.
bool OpenTextFile(TextFile& file, const char* name);

// Reads the bytes as OpenTextFile's file would be read; never fails.
void OpenTextBytes(TextFile& file, std::string_view bytes);

// The file OpenTextFile opens by that name (the same entry, a regular file
// only), read whole and as it is, nothing dropped: for a front end that
// holds its firmware in memory and reads it with OpenTextBytes. A file
// larger than largest bytes is not read at all: its size is taken first,
// and one that grows past largest as it is read is too large all the same.
struct WholeFile {
    bool opened = false;
    bool tooLarge = false;
    std::uint64_t size = 0;  // the file's size as taken before the read
    std::string bytes;       // empty unless opened and not too large
};
WholeFile ReadWholeFile(const char* name, std::uint64_t largest);

// Reads the next line into line and returns how many characters it stored
// before the terminating zero (a zero byte read from the file counts as one).
// What each outcome of a read stores and which flags it sets:
//
//   outcome                                        line stored    dataEnded  failed
//   a line ended by a line feed (a 49th character  the line       -          -
//     must be followed by the line feed at once)
//   a last line ended by the end of the data       the line       set        -
//   nothing left before the end of the data        empty          set        set
//   49 characters not followed by a line feed      those 49       -          set
//   49 characters and then the end of the data     those 49       set        set
//   a read on a stream that is failed or ended     empty          kept       set
//
// The line feed is consumed, never stored.
std::size_t ReadLine(TextFile& file, char (&line)[LineBufferSize]);

// The last read stopped at 49 characters with more of the line behind them:
// the line it delivered has lost its tail.
inline bool ReadCutLine(const TextFile& file) { return file.failed && !file.dataEnded; }

// No read will deliver another character.
inline bool NothingLeft(const TextFile& file) { return file.dataEnded; }

// Closes the file, whatever its state.
void CloseTextFile(TextFile& file);
