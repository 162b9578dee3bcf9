// Whether the operator has switched high contrast on (SPI_GETHIGHCONTRAST):
// the windows then draw in the system's colours in place of the design's.
// The question can be replaced, for the window tests: Wine answers it with
// "off" whatever its colours are and refuses SPI_SETHIGHCONTRAST.
#pragma once

using HighContrastQuery = bool (*)();

bool HighContrastOn();

// Makes HighContrastOn ask query (nullptr: the system again); returns the
// query it replaced.
HighContrastQuery ReplaceHighContrastQuery(HighContrastQuery query);
