// Saving a small file whole: the bytes go into a new file under a random
// name in the same folder, made so that it cannot be a name someone else
// made first (O_CREAT|O_EXCL|O_NOFOLLOW; on Windows CREATE_NEW), written,
// flushed to the disk, and then renamed over the file (MoveFileExW with
// MOVEFILE_REPLACE_EXISTING on Windows). A link planted under any name in a
// shared folder is never followed, the old file stays whole until the new
// one replaces it, and the new file is removed again on every failure. One
// file per system implements it; the build picks the file.
#pragma once

#include <string_view>

// Replaces the file name (relative to the current folder, or a path) with
// bytes. A new file gets the permissions a plain create would give it (on
// POSIX systems 0666 less the umask; on Windows the folder's inherited ACL).
// A replaced one keeps its permission bits on POSIX systems; on Windows the
// new file keeps the folder's inherited ACL, and a read-only file is not
// replaced at all (Windows refuses to rename over it). False when it was not
// replaced; nothing is left behind then.
bool SaveFileWhole(const char* name, std::string_view bytes);
