// The demonstration: start the hardware, clear the panel, show the scene for two seconds, then
// the picture file over it, and stop the hardware. Ctrl-C, or SIGTERM from a service manager,
// stops the hardware at any point. A run that fails, at the start or while it runs, ends with
// status 1.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "DEV_Config.h"
#include "GUI_BMPfile.h"
#include "GUI_Paint.h"
#include "LCD_2inch.h"
#include "image.h"
#include "lcd_config_options.h"
#include "program_options.h"

#include "data_dir.h"

namespace {

constexpr uint32_t kSceneShownMs = 2000;

// Set only while the device layer is started, so that the handler never stops a device layer
// that is not running (or is being stopped right now).
volatile sig_atomic_t device_started = 0;

constexpr int kStopSignals[] = {SIGINT, SIGTERM};

// Holds the stop signals back for the life of the object, so that starting and stopping the
// device layer is never cut in half; a stop that arrives meanwhile is handled when the object
// goes.
class StopDeferred {
 public:
  StopDeferred() {
    sigset_t stop;
    sigemptyset(&stop);
    for (const int signo : kStopSignals) sigaddset(&stop, signo);
    sigprocmask(SIG_BLOCK, &stop, &previous_);
  }
  ~StopDeferred() { sigprocmask(SIG_SETMASK, &previous_, nullptr); }
  StopDeferred(const StopDeferred &) = delete;
  StopDeferred &operator=(const StopDeferred &) = delete;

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
  // The other stop signal may arrive while this one is being handled: the handler that runs
  // second returns at once, into the first, which goes on to stop and end the process.
  static volatile sig_atomic_t stopping = 0;
  if (stopping) return;
  stopping = 1;
  static constexpr char kLines[] = "\r\nHandler:exit\r\n";
  write_stdout(kLines, sizeof kLines - 1);
  if (device_started) DEV_ModuleExit();
  _exit(0);
}

// The scene's drawing script: canvas over the frame buffer and every drawing call, in
// landscape (320 x 240). The order matters where drawings meet: each later circle lies over
// the earlier ones, the diagonals over the rectangle's corners. The canvas is the glass the
// panel driver was set up for: the module's 240 x 320, or another panel's, the scene clipped.
void Scene_Draw(uint8_t *image) {
  constexpr uint32_t kPen = 2;   // point size of every outline
  // "示范文本" in GB2312: the last four glyphs of Font24CN.
  static constexpr char kChineseText[] = "\xCA\xBE\xB7\xB6\xCE\xC4\xB1\xBE";

  Paint_NewImage(image, LCD_Width(), LCD_Height(), ROTATE_0, WHITE);
  Paint_Clear(WHITE);
  Paint_SetRotate(ROTATE_270);

  Paint_DrawString_EN(30, 10, "123", &Font24, YELLOW, RED);
  Paint_DrawString_EN(30, 34, "ABC", &Font24, BLUE, CYAN);
  Paint_DrawString_CN(50, 180, kChineseText, &Font24CN, WHITE, RED);

  Paint_DrawRectangle(125, 10, 225, 58, RED, FILL_EMPTY, kPen);
  Paint_DrawLine(125, 10, 225, 58, MAGENTA, LINE_SOLID, kPen);
  Paint_DrawLine(225, 10, 125, 58, MAGENTA, LINE_SOLID, kPen);

  Paint_DrawCircle(150, 100, 25, BLUE, FILL_EMPTY, kPen);
  Paint_DrawCircle(180, 100, 25, BLACK, FILL_EMPTY, kPen);
  Paint_DrawCircle(210, 100, 25, RED, FILL_EMPTY, kPen);
  Paint_DrawCircle(165, 125, 25, YELLOW, FILL_EMPTY, kPen);
  Paint_DrawCircle(195, 125, 25, GREEN, FILL_EMPTY, kPen);

  Paint_DrawImage(gImage_100X100, 10, 75, 100, 100);
}

// The scene's picture step: the picture file drawn over the scene in the same canvas, from
// the working directory's picture folder. A missing or unusable file ends the process here.
// The installed programs read the installed picture folder instead when the working directory
// has none; lcd_demo, which has no data folder (LCD_DataFile empty), reads ./pic/ alone.
void Scene_DrawPicture() {
  std::string path = "./pic/LCD_2inch.bmp";
  struct stat folder {};
  if (stat("./pic", &folder) != 0) {
    const std::string installed = LCD_DataFile("pic/LCD_2inch.bmp");
    if (!installed.empty()) path = installed;
  }
  GUI_ReadBmp_RGB(path.c_str(), 0, 0);
}

}  // namespace

int main(int argc, char **argv) {
  lcd::ProgramOptions options(
      "The demonstration: clears the panel to white, shows a scene for two seconds, then "
      "./pic/LCD_2inch.bmp over it");
  LCD_ConfigOptions panel_options;
  LCD_ConfigOptions_Add(options.app(), panel_options);
  if (const auto status = options.parse(argc, argv)) return *status;
  // The panel and its wiring from every source, these options last; a refusal is one line.
  LCD_Config config{};
  if (!LCD_ConfigOptions_Load(panel_options, options.app().get_name().c_str(), config)) return 1;
  LCD_Config_Use(&config);
  // Nothing may wait in a stdio buffer: the handler writes directly and ends the process.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  for (const int signo : kStopSignals) signal(signo, Handler);

  {
    const StopDeferred deferred;
    if (DEV_ModuleInit() != 0) return 1;
    device_started = 1;
  }

  // A transfer or line change that fails is said by the device layer, which then lets the
  // devices go; the program ends there with status 1.
  const auto stop = [](int status) {
    const StopDeferred deferred;
    DEV_ModuleExit();
    device_started = 0;
    return status;
  };

  LCD_Init();
  LCD_Clear(WHITE);
  if (DEV_ModuleError() != 0) return stop(1);

  // The frame LCD_Display sends: the configured glass, 153,600 bytes for the module.
  const uint32_t Imagesize = 2u * LCD_Width() * LCD_Height();
  std::printf("Imagesize = %ld\r\n", static_cast<long>(Imagesize));
  const std::unique_ptr<uint8_t, FreeDeleter> frame(static_cast<uint8_t *>(std::malloc(Imagesize)));
  if (!frame) {
    std::printf("Failed to apply for black memory...\r\n");
    return 1;
  }

  Scene_Draw(frame.get());
  LCD_Display(frame.get());
  if (DEV_ModuleError() != 0) return stop(1);
  DEV_Delay_ms(kSceneShownMs);
  Scene_DrawPicture();
  LCD_Display(frame.get());
  // The stop sends what is still joined: it may fail too.
  const int status = stop(0);
  return DEV_ModuleError() != 0 ? 1 : status;
}
