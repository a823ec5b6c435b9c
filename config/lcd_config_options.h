// The configuration's options for a program of ours (--panel, --rotate, --dc, --rst, --bl,
// --spi BUS.CS, --spi-hz, --brightness), on top of the files and variables: later wins.
#pragma once

#include <CLI/CLI.hpp>

#include <optional>
#include <string>

#include "lcd_config.h"

struct LCD_ConfigOptions {
  std::optional<std::string> panel, rotate, dc, rst, bl, spi, spi_hz, brightness;
};

// Declares the options on a program's command line; their values land in *given.
void LCD_ConfigOptions_Add(CLI::App &app, LCD_ConfigOptions &given);

// The configuration from every source, the options given last, its wiring checked. On a
// refusal one line "PROGRAM: SOURCE[:LINE]: REASON" goes to standard error and false returns.
bool LCD_ConfigOptions_Load(const LCD_ConfigOptions &given, const char *program,
                            LCD_Config &config);
