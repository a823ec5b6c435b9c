// The installed data folder (share/lcd2inch/), found from the running program's own folder, so
// that an installation works from any working directory and wherever its prefix was moved.
#pragma once

#include <string>

// The path of <name> in the data folder, e.g. LCD_DataFile("pic/LCD_2inch.bmp"); empty when the
// program has no data folder (linked with lcd_data_absent, as lcd_demo is) or its own path
// cannot be read (no /proc). The build sets where the data folder lies as seen from bin/
// (LCD_DATA_FROM_BINDIR, library lcd_data); in the build tree there is none there.
std::string LCD_DataFile(const char *name);
