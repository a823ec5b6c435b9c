#include "program_options.h"

#include <cstdio>
#include <string_view>

#ifndef LCD_VERSION
#define LCD_VERSION "unknown"
#endif

namespace lcd {

namespace {

std::string base_name(const char *path) {
  const std::string_view whole = path != nullptr ? path : "";
  const size_t slash = whole.rfind('/');
  return std::string(slash == std::string_view::npos ? whole : whole.substr(slash + 1));
}

}  // namespace

const char *version() { return LCD_VERSION; }

ProgramOptions::ProgramOptions(std::string description) : app_(std::move(description)) {
  app_.set_help_flag("-h,--help", "Print this usage and exit");
  app_.set_version_flag(
      "--version", [this] { return app_.get_name() + " (lcd2inch) " + version(); },
      "Print the version and exit");
}

std::optional<int> ProgramOptions::parse(int argc, const char *const *argv) {
  const std::string name = base_name(argc > 0 ? argv[0] : nullptr);
  app_.name(name);
  try {
    app_.parse(argc, argv);
  } catch (const CLI::CallForHelp &) {
    std::fputs(app_.help().c_str(), stdout);
    return 0;
  } catch (const CLI::CallForAllHelp &) {
    std::fputs(app_.help("", CLI::AppFormatMode::All).c_str(), stdout);
    return 0;
  } catch (const CLI::CallForVersion &e) {
    std::printf("%s\n", e.what());
    return 0;
  } catch (const CLI::ParseError &e) {
    std::fprintf(stderr, "%s: %s\n%s", name.c_str(), e.what(), app_.help().c_str());
    return 2;
  }
  return std::nullopt;
}

std::optional<int> parse_common(int argc, const char *const *argv, std::string description) {
  ProgramOptions options(std::move(description));
  return options.parse(argc, argv);
}

}  // namespace lcd
