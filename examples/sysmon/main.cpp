// sysmon: the status screen on the panel, updated once a second until SIGINT or SIGTERM, which
// clear the panel and switch its backlight off before the program ends.
//   sysmon [--updates N] [--help] [--version]    N: stop by itself after that many updates
// Exit status: 0 after a stop, 1 when the device layer does not start or fails while running,
// 2 for a bad option.
#include <signal.h>
#include <sys/select.h>
#include <time.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>

#include "DEV_Config.h"
#include "GUI_Paint.h"
#include "LCD_2inch.h"
#include "program_options.h"
#include "sysmon.h"

namespace {

volatile sig_atomic_t stop_requested = 0;

void request_stop(int) { stop_requested = 1; }

// 0 when --updates is absent (run until stopped).
std::optional<int> parse_options(int argc, char **argv, unsigned long &updates) {
  updates = 0;
  lcd::ProgramOptions options(
      "The status screen on the panel, updated once a second until SIGINT or SIGTERM, which "
      "clear the panel and switch its backlight off");
  options.app()
      .add_option("--updates", updates, "Stop by itself after N updates")
      ->type_name("N")
      // Digits only: the conversion to unsigned would take "-1" as the largest number.
      ->check(CLI::Validator(
          [](const std::string &text) {
            const bool digits =
                !text.empty() && text.find_first_not_of("0123456789") == std::string::npos;
            errno = 0;
            const bool fits = digits && std::strtoul(text.c_str(), nullptr, 10) > 0 && errno == 0;
            return fits ? std::string() : "N is a whole number from 1 up, not '" + text + "'";
          },
          ""));
  return options.parse(argc, argv);
}

// Until the clock's next whole second, or until a stop signal comes: they are held back
// everywhere else, so that one arriving just before the wait still ends it.
void wait_for_next_second(const sigset_t &unblocked) {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  timespec rest{0, 1000000000L - now.tv_nsec};
  pselect(0, nullptr, nullptr, nullptr, &rest, &unblocked);
}

}  // namespace

int main(int argc, char **argv) {
  unsigned long updates = 0;
  if (const auto status = parse_options(argc, argv, updates)) return *status;
  // Under a service manager standard output is a pipe: each line should reach the log at once.
  std::setvbuf(stdout, nullptr, _IOLBF, BUFSIZ);

  sigset_t stops, unblocked;
  sigemptyset(&stops);
  sigaddset(&stops, SIGINT);
  sigaddset(&stops, SIGTERM);
  sigprocmask(SIG_BLOCK, &stops, &unblocked);
  struct sigaction action {};
  action.sa_handler = request_stop;
  sigemptyset(&action.sa_mask);
  sigaction(SIGINT, &action, nullptr);
  sigaction(SIGTERM, &action, nullptr);

  if (DEV_ModuleInit() != 0) {
    std::fputs("sysmon: the device layer did not start\n", stderr);
    return 1;
  }
  LCD_Init();
  LCD_Clear(BLACK);
  // A transfer or line change that failed: the device layer has said so and let the devices go.
  if (DEV_ModuleError() != 0) return 1;

  {
    sysmon::Screen screen;
    const sysmon::Sources sources = sysmon::system_sources();
    for (unsigned long done = 0; !stop_requested;) {
      screen.draw(sysmon::read(sources));
      screen.push();
      if (DEV_ModuleError() != 0) return 1;
      if (++done == 1) std::printf("sysmon: running; Ctrl-C or SIGTERM stops it\n");
      if (done == updates) break;
      wait_for_next_second(unblocked);
    }
  }

  LCD_Clear(BLACK);
  DEV_Digital_Write(static_cast<uint16_t>(DEV_BL_PIN), 0);
  DEV_ModuleExit();
  if (DEV_ModuleError() != 0) return 1;
  std::printf("sysmon: stopped\n");
  return 0;
}
