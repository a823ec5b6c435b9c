// The installed data folder (share/lcd2inch/), found from the running program's own folder, so
// that an installation works from any working directory and wherever its prefix was moved.
#pragma once

#include <string>

// The path of <name> in the data folder, e.g. LCD_DataFile("pic/LCD_2inch.bmp"); empty when the
// program's own path cannot be read (no /proc). The build sets where the data folder lies as
// seen from bin/ (LCD_DATA_FROM_BINDIR); programs in the build tree have no data folder there.
std::string LCD_DataFile(const char *name);
