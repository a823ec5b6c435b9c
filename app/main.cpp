// The demonstration: start the hardware, clear the panel, show the scene for two seconds, then
// the picture file over it, and stop the hardware. Ctrl-C stops the hardware at any point.
#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "DEV_Config.h"
#include "GUI_Paint.h"
#include "LCD_2inch.h"

namespace {

constexpr uint32_t Imagesize = LCD_2IN_WIDTH * 2 * LCD_2IN_HEIGHT;
constexpr uint32_t kSceneShownMs = 2000;

// Set only while the device layer is started, so that the handler never stops a device layer
// that is not running (or is being stopped right now).
volatile sig_atomic_t device_started = 0;

// Holds SIGINT back for the life of the object, so that starting and stopping the device layer
// is never cut in half; a Ctrl-C that arrives meanwhile is handled when the object goes.
class SigintDeferred {
 public:
  SigintDeferred() {
    sigset_t interrupt;
    sigemptyset(&interrupt);
    sigaddset(&interrupt, SIGINT);
    sigprocmask(SIG_BLOCK, &interrupt, &previous_);
  }
  ~SigintDeferred() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  SigintDeferred(const SigintDeferred &) = delete;
  SigintDeferred &operator=(const SigintDeferred &) = delete;

 private:
  sigset_t previous_;
};

struct FreeDeleter {
  void operator()(uint8_t *p) const { std::free(p); }
};

// Only write(2) here: the handler may interrupt anything, a printf included.
void write_stdout(const char *text, size_t length) {
  while (length > 0) {
    const ssize_t done = write(STDOUT_FILENO, text, length);
    if (done < 0) return;
    text += done;
    length -= static_cast<size_t>(done);
  }
}

void Handler(int signo) {
  (void)signo;
  static constexpr char kLines[] = "\r\nHandler:exit\r\n";
  write_stdout(kLines, sizeof kLines - 1);
  if (device_started) DEV_ModuleExit();
  _exit(0);
}

// The scene's drawing script: canvas over the frame buffer and every drawing call. The scene
// has no content yet; meanwhile the frame is white, since the buffer comes uninitialised.
void Scene_Draw(uint8_t *image) { std::memset(image, 0xFF, Imagesize); }

// The scene's picture step: the picture file drawn over the scene in the same canvas.
void Scene_DrawPicture() {}

}  // namespace

int main() {
  // Nothing may wait in a stdio buffer: the handler writes directly and ends the process.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  signal(SIGINT, Handler);

  {
    const SigintDeferred deferred;
    if (DEV_ModuleInit() != 0) return 0;
    device_started = 1;
  }

  LCD_Init();
  LCD_Clear(WHITE);

  std::printf("Imagesize = %ld\r\n", static_cast<long>(Imagesize));
  const std::unique_ptr<uint8_t, FreeDeleter> frame(static_cast<uint8_t *>(std::malloc(Imagesize)));
  if (!frame) {
    std::printf("Failed to apply for black memory...\r\n");
    return 0;
  }

  Scene_Draw(frame.get());
  LCD_Display(frame.get());
  DEV_Delay_ms(kSceneShownMs);
  Scene_DrawPicture();
  LCD_Display(frame.get());

  {
    const SigintDeferred deferred;
    DEV_ModuleExit();
    device_started = 0;
  }
  return 0;
}
