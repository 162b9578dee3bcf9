// --verify-log FILE: reads the log (no port is opened), checks every link of
// its chain and says on standard output whether it is whole or which line
// was edited, deleted, inserted or moved first.
#pragma once

#include <string>

// Returns 0 when the chain is whole, ExitLogChainBroken when it is not, or
// when the file cannot be read (a log that cannot be read is vouched for by
// nothing).
int VerifyLogFile(const std::string& path);
