// sysmon: the status screen on the panel, updated once a second until SIGINT or SIGTERM, which
// clear the panel and switch its backlight off before the program ends.
//   sysmon [--updates N]    N: stop by itself after that many updates
// Exit status: 0 after a stop, 1 when the device layer does not start, 2 for a bad option.
#include <signal.h>
#include <sys/select.h>
#include <time.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "DEV_Config.h"
#include "GUI_Paint.h"
#include "LCD_2inch.h"
#include "sysmon.h"

namespace {

volatile sig_atomic_t stop_requested = 0;

void request_stop(int) { stop_requested = 1; }

constexpr char kUsage[] = "usage: sysmon [--updates N]\n";

// 0 when the option is absent (run until stopped).
bool parse_options(int argc, char **argv, unsigned long &updates) {
  updates = 0;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--updates") != 0 || i + 1 == argc) return false;
    const char *text = argv[++i];
    char *end = nullptr;
    updates = std::strtoul(text, &end, 10);
    if (*text < '0' || *text > '9' || *end != '\0' || updates == 0) return false;
  }
  return true;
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
  if (!parse_options(argc, argv, updates)) {
    std::fputs(kUsage, stderr);
    return 2;
  }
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

  {
    sysmon::Screen screen;
    const sysmon::Sources sources = sysmon::system_sources();
    for (unsigned long done = 0; !stop_requested;) {
      screen.draw(sysmon::read(sources));
      screen.push();
      if (++done == 1) std::printf("sysmon: running; Ctrl-C or SIGTERM stops it\n");
      if (done == updates) break;
      wait_for_next_second(unblocked);
    }
  }

  LCD_Clear(BLACK);
  DEV_Digital_Write(static_cast<uint16_t>(DEV_BL_PIN), 0);
  DEV_ModuleExit();
  std::printf("sysmon: stopped\n");
  return 0;
}
