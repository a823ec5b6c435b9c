// lcd2inch-show: pictures, animations, text and raw video frames on the panel.
//   lcd2inch-show [options] FILE...          a slideshow (PNG, JPEG, GIF, BMP)
//   lcd2inch-show --text "..." [options]     text, alone or over each picture
//   lcd2inch-show --raw WxH:FORMAT -         frames from standard input, shown as they arrive
// Ctrl-C and SIGTERM stop it between two steps of its work; the device layer is always
// stopped on the way out. Status 0: all shown; 1: a file could not be shown (or the panel
// could not be started); 2: the command line is wrong.
#include <fcntl.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "DEV_Config.h"
#include "dev_board.h"
#include "GUI_Paint.h"
#include "GUI_Paint_internal.h"
#include "LCD_2inch.h"
#include "lcd_config_options.h"
#include "media_convert.h"
#include "media_image.h"
#include "media_text.h"
#include "program_options.h"

namespace {

// The program's name in its messages: the last part of argv[0], as the usage has it.
std::string g_name = "lcd2inch-show";
// The panel as the program draws on it: landscape (the configured glass, turned when it stands
// upright), 320 x 240 for the 2-inch module. Set once the panel is started.
uint16_t g_canvas_width = LCD_2IN_HEIGHT;
uint16_t g_canvas_height = LCD_2IN_WIDTH;
constexpr uint16_t kTextMargin = 8;

volatile sig_atomic_t g_stop = 0;

void on_stop(int) { g_stop = 1; }

enum class RawFormat { Rgb565be, Rgb24, Bgra };

struct Options {
  std::vector<std::string> files;
  uint8_t fit = MEDIA_FIT;
  uint8_t dither = MEDIA_DITHER_NONE;
  uint16_t background = BLACK;
  std::optional<uint16_t> clear;
  double delay_s = 3;
  bool loop = false;
  std::optional<bool> backlight;
  std::optional<std::pair<int32_t, int32_t>> at;
  std::optional<std::pair<uint16_t, uint16_t>> box;
  uint64_t max_pixels = MEDIA_DEFAULT_MAX_PIXELS;
  std::optional<std::string> text;
  std::string font;
  uint32_t size = 24;
  uint16_t colour = WHITE;
  uint8_t align = MEDIA_ALIGN_LEFT;
  bool raw = false;
  uint32_t raw_w = 0, raw_h = 0;
  RawFormat raw_format = RawFormat::Rgb565be;
  bool live = false;
};

// ---- the command line ---------------------------------------------------------------------

struct NamedColour {
  const char *name;
  uint16_t value;
};
constexpr NamedColour kColours[] = {{"black", BLACK}, {"white", WHITE}, {"red", RED},       {"green", GREEN},
                                    {"blue", BLUE},   {"yellow", YELLOW}, {"magenta", MAGENTA}, {"cyan", CYAN},
                                    {"gray", 0x8410}, {"grey", 0x8410}};

// A colour as a name, #RRGGBB, #RGB or 0xNNNN (RGB565 as it is).
std::optional<uint16_t> parse_colour(std::string s) {
  std::transform(s.begin(), s.end(), s.begin(), [](unsigned char c) { return char(std::tolower(c)); });
  for (const NamedColour &c : kColours)
    if (s == c.name) return c.value;
  auto hex = [](const std::string &digits, unsigned long *v) {
    if (digits.empty() || digits.find_first_not_of("0123456789abcdef") != std::string::npos) return false;
    *v = std::stoul(digits, nullptr, 16);
    return true;
  };
  unsigned long v = 0;
  if (s.size() == 7 && s[0] == '#' && hex(s.substr(1), &v))
    return Media_Rgb565(uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v));
  if (s.size() == 4 && s[0] == '#' && hex(s.substr(1), &v))
    return Media_Rgb565(uint8_t(((v >> 8) & 15) * 17), uint8_t(((v >> 4) & 15) * 17), uint8_t((v & 15) * 17));
  if (s.size() == 6 && s.rfind("0x", 0) == 0 && hex(s.substr(2), &v)) return uint16_t(v);
  return std::nullopt;
}

bool parse_pair(const std::string &s, char sep, long long lo, long long hi, long long *a, long long *b) {
  const size_t at = s.find(sep);
  if (at == std::string::npos) return false;
  try {
    size_t end1 = 0, end2 = 0;
    *a = std::stoll(s.substr(0, at), &end1);
    *b = std::stoll(s.substr(at + 1), &end2);
    if (end1 != at || end2 != s.size() - at - 1) return false;
  } catch (const std::exception &) {
    return false;
  }
  return *a >= lo && *a <= hi && *b >= lo && *b <= hi;
}

// 0 to go on, otherwise the status to end with.
int parse_options(int argc, char **argv, Options *o, LCD_ConfigOptions *panel) {
  lcd::ProgramOptions options(
      "Shows pictures (PNG, JPEG, GIF, BMP), GIF animations, text in any script and raw video frames on the panel.");
  CLI::App &app = options.app();
  std::string fit = "fit", dither = "none", background = "black", clear, backlight, at, box, text, colour = "white",
              align = "left", raw;
  std::string stdin_name;
  app.add_option("files", o->files, "Pictures to show, in order (a slideshow); - with --raw: standard input");
  app.add_option("--fit", fit, "How a picture fills the panel (or its --box): fit, fill, stretch or none")
      ->capture_default_str();
  app.add_option("--dither", dither, "Dithering to RGB565: none, ordered or diffusion")->capture_default_str();
  app.add_option("--background", background, "Colour around and under pictures, and behind text")
      ->capture_default_str();
  app.add_option("--clear", clear, "Clear the whole panel to this colour first");
  app.add_option("--delay", o->delay_s, "Seconds each picture of a slideshow stays")->capture_default_str();
  app.add_flag("--loop", o->loop, "Start the slideshow (or the animation) again after the last picture");
  app.add_option("--backlight", backlight, "Backlight on or off");
  app.add_option("--at", at, "Place the picture's top-left corner at X,Y and send only its rectangle");
  app.add_option("--box", box, "The size WxH the picture is fitted into (default: the panel; with --at its own size)");
  app.add_option("--max-pixels", o->max_pixels, "Refuse pictures that decode to more pixels than this")
      ->capture_default_str();
  app.add_option("--text", text, "Text to show (UTF-8; \\n in it breaks the line), over the pictures if any");
  app.add_option("--font", o->font, "Font file (default: DejaVu Sans through fontconfig)");
  app.add_option("--size", o->size, "Text size in pixels")->capture_default_str();
  app.add_option("--color,--colour", colour, "Text colour")->capture_default_str();
  app.add_option("--align", align, "Text alignment: left, center or right")->capture_default_str();
  app.add_option("--raw", raw, "Stream frames of WxH:FORMAT (rgb565be, rgb24 or bgra) from standard input (-)");
  app.add_flag("--live", o->live, "With --raw: skip to the newest frame when several are waiting (a live source)");
  LCD_ConfigOptions_Add(app, *panel);
  app.footer(
      "Colours: a name (black, white, red, green, blue, yellow, magenta, cyan, gray), #RRGGBB, #RGB or 0xNNNN "
      "(RGB565).\nStatus: 0 when everything was shown, 1 when a file could not be (the rest are still shown), "
      "2 for a wrong command line.");
  if (const auto status = options.parse(argc, argv)) return *status == 0 ? -1 : *status;
  g_name = app.get_name();
  auto bad = [&](const std::string &what) {
    std::fprintf(stderr, "%s: %s\n%s", g_name.c_str(), what.c_str(), app.help().c_str());
    return 2;
  };
  static constexpr const char *kFits[] = {"fit", "fill", "stretch", "none"};
  static constexpr const char *kDithers[] = {"none", "ordered", "diffusion"};
  static constexpr const char *kAligns[] = {"left", "center", "right"};
  auto pick = [](const std::string &v, const auto &names, uint8_t *out) {
    for (uint8_t i = 0; i < std::size(names); ++i)
      if (v == names[i]) return *out = i, true;
    return false;
  };
  if (!pick(fit, kFits, &o->fit)) return bad("--fit takes fit, fill, stretch or none, not '" + fit + "'");
  if (!pick(dither, kDithers, &o->dither)) return bad("--dither takes none, ordered or diffusion, not '" + dither + "'");
  if (!pick(align, kAligns, &o->align)) return bad("--align takes left, center or right, not '" + align + "'");
  const auto bg = parse_colour(background), ink = parse_colour(colour);
  if (!bg) return bad("--background: '" + background + "' is not a colour");
  if (!ink) return bad("--color: '" + colour + "' is not a colour");
  o->background = *bg;
  o->colour = *ink;
  if (!clear.empty()) {
    o->clear = parse_colour(clear);
    if (!o->clear) return bad("--clear: '" + clear + "' is not a colour");
  }
  if (!backlight.empty()) {
    if (backlight != "on" && backlight != "off") return bad("--backlight takes on or off, not '" + backlight + "'");
    o->backlight = backlight == "on";
  }
  long long a = 0, b = 0;
  if (!at.empty()) {
    if (!parse_pair(at, ',', -32768, 32767, &a, &b)) return bad("--at takes X,Y, not '" + at + "'");
    o->at = {int32_t(a), int32_t(b)};
  }
  if (!box.empty()) {
    if (!parse_pair(box, 'x', 1, 4096, &a, &b)) return bad("--box takes WxH, not '" + box + "'");
    o->box = {uint16_t(a), uint16_t(b)};
  }
  if (!(o->delay_s >= 0 && o->delay_s <= 86400)) return bad("--delay takes 0 to 86400 seconds");
  if (o->size == 0 || o->size > 1000) return bad("--size takes 1 to 1000 pixels");
  if (o->max_pixels == 0) return bad("--max-pixels takes a positive number");
  if (!text.empty()) {
    // "\n" typed in a shell's quotes breaks the line, as it would in a message.
    std::string t;
    for (size_t i = 0; i < text.size(); ++i) {
      if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
        t += '\n';
        ++i;
      } else {
        t += text[i];
      }
    }
    o->text = t;
  }
  if (!raw.empty()) {
    o->raw = true;
    const size_t colon = raw.find(':');
    const std::string format = colon == std::string::npos ? "" : raw.substr(colon + 1);
    if (colon == std::string::npos || !parse_pair(raw.substr(0, colon), 'x', 1, 4096, &a, &b))
      return bad("--raw takes WxH:FORMAT, not '" + raw + "'");
    o->raw_w = uint32_t(a), o->raw_h = uint32_t(b);
    if (format == "rgb565be") o->raw_format = RawFormat::Rgb565be;
    else if (format == "rgb24") o->raw_format = RawFormat::Rgb24;
    else if (format == "bgra") o->raw_format = RawFormat::Bgra;
    else return bad("--raw: the formats are rgb565be, rgb24 and bgra, not '" + format + "'");
    if (o->files.size() != 1) return bad("--raw reads one input: - for standard input, or a file");
  }
  if (o->files.empty() && !o->text && !o->raw && !o->clear && !o->backlight)
    return bad("nothing to show: give picture files, --text, --raw, --clear or --backlight");
  return 0;
}

// ---- the panel ------------------------------------------------------------------------------

struct Panel {
  std::vector<uint8_t> frame;
  PaintReach reach;

  void start() {
    const uint16_t w = LCD_Width(), h = LCD_Height();
    frame.assign(size_t(w) * h * 2, 0);
    Paint_SetQuiet(1);
    Paint_NewImage(frame.data(), w, h, ROTATE_0, BLACK);
    if (w < h) Paint_SetRotate(ROTATE_270);
    g_canvas_width = std::max(w, h);
    g_canvas_height = std::min(w, h);
    reach = Paint_GetReach();
  }
  void show() { LCD_Display(frame.data()); }
  // Only the panel's rectangle under the canvas's rectangle (exclusive ends).
  void show(int64_t x0, int64_t y0, int64_t x1, int64_t y1) {
    x0 = std::max<int64_t>(x0, 0), y0 = std::max<int64_t>(y0, 0);
    x1 = std::min<int64_t>(x1, g_canvas_width), y1 = std::min<int64_t>(y1, g_canvas_height);
    if (x0 >= x1 || y0 >= y1) return;
    uint16_t bx0 = uint16_t(x0), by0 = uint16_t(y0), bx1 = uint16_t(x1), by1 = uint16_t(y1);
    Paint_WindowToPanel(&bx0, &by0, &bx1, &by1);
    LCD_DisplayWindow(frame.data(), bx0, by0, bx1, by1);
  }
};

// ---- pacing ---------------------------------------------------------------------------------

int64_t monotonic_ns() {
  timespec t{};
  clock_gettime(CLOCK_MONOTONIC, &t);
  return int64_t(t.tv_sec) * 1000000000 + t.tv_nsec;
}

// When each picture goes to the panel: the next is due when the one before went, plus the time
// that one is to stay, on the monotonic clock. The work of making the next picture and the
// bus's time for it (22 ms for a full frame at the module's 55 MHz) are then part of a stay
// instead of added to it, and stays do not drift. A picture that is late goes at once, and the
// stays after it count from then: lateness is not carried over as hurry. No picture is skipped
// to catch up: an animation plays every frame, as GIF players do, only slower when its delays
// are shorter than what a frame costs (20 ms frames play at the bus's 45 a second, not 50).
class Pacer {
 public:
  // Waits until the next picture is due; false when a stop came first.
  bool wait() {
    const int64_t now = monotonic_ns();
    if (!due_ || now >= *due_) {
      sent_at_ = now;
      return !g_stop;
    }
    wait_until(*due_, *due_ - now);
    // A clock that the wait did not move (the emulator's fast mode on the host's clock) must not
    // leave the next stay to be waited twice.
    sent_at_ = std::min(*due_, monotonic_ns());
    return !g_stop;
  }
  // What went stays this long before the next is due.
  void stay_ms(uint64_t ms) { due_ = sent_at_ + int64_t(ms) * 1000000; }
  // Nothing follows it in time.
  void nothing_due() { due_.reset(); }

 private:
  // Waits until the deadline, `ns` from now, in steps of at most 20 ms so that a stop is not
  // kept waiting. Whole milliseconds go through the device layer's wait, which the emulator
  // counts as its time also where the program sees the host's clock; the rest, under a
  // millisecond, through nanosleep. Each step waits what is left to the deadline, so that
  // overshoots do not add up, but never more than is left of `ns`: in the emulator's fast mode
  // the device layer's waits come back at once and the host's clock stays short of the deadline.
  static void wait_until(int64_t deadline, int64_t ns) {
    while (ns > 0 && !g_stop) {
      const int64_t step = std::min({ns, deadline - monotonic_ns(), int64_t{20000000}});
      if (step <= 0) break;
      if (step >= 1000000) {
        DEV_Delay_ms(uint32_t(step / 1000000));
        ns -= step / 1000000 * 1000000;
      } else {
        const timespec t{0, long(step)};
        nanosleep(&t, nullptr);
        ns -= step;
      }
    }
  }

  std::optional<int64_t> due_;
  int64_t sent_at_ = 0;
};

void say_failure(const std::string &file, int status) {
  const char *detail = Media_StatusDetail();
  std::fprintf(stderr, "%s: %s: %s%s%s\n", g_name.c_str(), file.c_str(), Media_StatusText(status), *detail ? ": " : "",
               detail);
}

struct Placement {
  int32_t x, y;
  uint16_t w, h;
  bool partial;   // only the rectangle is sent
};

Placement place(const Options &o, uint32_t pic_w, uint32_t pic_h) {
  Placement p{0, 0, g_canvas_width, g_canvas_height, false};
  if (o.box) p.w = o.box->first, p.h = o.box->second;
  if (o.at) {
    p.x = o.at->first, p.y = o.at->second, p.partial = true;
    if (!o.box) p.w = uint16_t(std::min<uint32_t>(pic_w, 4096)), p.h = uint16_t(std::min<uint32_t>(pic_h, 4096));
  } else if (o.box) {
    p.x = (g_canvas_width - p.w) / 2, p.y = (g_canvas_height - p.h) / 2;
  }
  return p;
}

class Show {
 public:
  Show(const Options &o, Panel &panel) : o_(o), panel_(panel) {}
  ~Show() { Media_CloseFont(font_); }

  // Draws the text over the canvas as it is (the whole panel less a margin, or the box).
  bool draw_text() {
    if (!o_.text) return true;
    if (!font_) {
      const int status = Media_OpenFont(o_.font.empty() ? nullptr : o_.font.c_str(), o_.size, &font_);
      if (status != MEDIA_OK) {
        say_failure(o_.font.empty() ? "the default font" : o_.font, status);
        return false;
      }
    }
    const Placement p = place(o_, g_canvas_width - 2 * kTextMargin, g_canvas_height - 2 * kTextMargin);
    const int32_t x = o_.at || o_.box ? p.x : kTextMargin, y = o_.at || o_.box ? p.y : kTextMargin;
    Media_DrawText(font_, o_.text->c_str(), x, y, p.w, p.h, o_.colour, o_.align, nullptr);
    return true;
  }

  // Sends what is drawn once it is due; false when a stop came first, and nothing was sent.
  bool push(const Placement &p) {
    if (!pacer_.wait()) return false;
    if (p.partial) panel_.show(p.x, p.y, int64_t{p.x} + p.w, int64_t{p.y} + p.h);
    else panel_.show();
    return true;
  }

  // The end of the show: the last frame of an animation still stays its delay.
  void finish() { pacer_.wait(); }

  // One picture, or an animation played through; false when the file could not be shown.
  bool show_file(const std::string &file, bool last) {
    MediaAnimation *anim = nullptr;
    if (Media_OpenAnimation(file.c_str(), o_.max_pixels, &anim) == MEDIA_OK) return play(file, anim, last);
    MediaLoadOptions load{o_.max_pixels, 0, 0, o_.fit};
    // The box the picture goes to, for the decoder's scaling: known before decoding only
    // when it does not depend on the picture's own size.
    if (!o_.at || o_.box) {
      const Placement p = place(o_, 0, 0);
      load.box_width = p.w, load.box_height = p.h;
    }
    MediaPicture pic{};
    const int status = Media_LoadFile(file.c_str(), &load, &pic);
    if (status != MEDIA_OK) {
      say_failure(file, status);
      return false;
    }
    const Placement p = place(o_, pic.width, pic.height);
    const MediaDrawOptions draw{o_.fit, o_.dither, o_.background, o_.max_pixels};
    const int drawn = Media_DrawPicture(&pic, p.x, p.y, p.w, p.h, &draw);
    Media_FreePicture(&pic);
    if (drawn != MEDIA_OK) {
      say_failure(file, drawn);
      return false;
    }
    const bool text_ok = draw_text();
    if (!push(p)) return text_ok;
    if (last) pacer_.nothing_due();
    else pacer_.stay_ms(uint64_t(o_.delay_s * 1000));
    return text_ok;
  }

 private:
  bool play(const std::string &file, MediaAnimation *anim, bool last) {
    bool ok = true;
    uint32_t shown = 0;
    for (;;) {
      const MediaPicture *frame = nullptr;
      uint32_t delay = 0;
      const int status = Media_NextFrame(anim, &frame, &delay);
      if (status == MEDIA_END) {
        // A single picture stays as long as any other, not its frame's delay; an animation
        // again and again only when it is the whole show.
        if (shown == 1 && last) pacer_.nothing_due();
        else if (shown == 1) pacer_.stay_ms(uint64_t(o_.delay_s * 1000));
        if (shown > 1 && o_.loop && o_.files.size() == 1 && !g_stop && Media_RewindAnimation(anim) == MEDIA_OK) {
          shown = 0;
          continue;
        }
        break;
      }
      if (status != MEDIA_OK) {
        say_failure(file, status);
        ok = false;
        break;
      }
      const Placement p = place(o_, frame->width, frame->height);
      const MediaDrawOptions draw{o_.fit, o_.dither, o_.background, o_.max_pixels};
      if (Media_DrawPicture(frame, p.x, p.y, p.w, p.h, &draw) != MEDIA_OK) {
        say_failure(file, MEDIA_ERR_NO_MEMORY);
        ok = false;
        break;
      }
      ok = draw_text() && ok;
      if (!push(p)) break;
      pacer_.stay_ms(delay);
      ++shown;
      if (g_stop) break;
    }
    Media_CloseAnimation(anim);
    return ok;
  }

  const Options &o_;
  Panel &panel_;
  MediaFont *font_ = nullptr;
  Pacer pacer_;
};

// ---- raw frames -----------------------------------------------------------------------------

// Reads exactly n bytes unless the input ends or a stop comes: the bytes read.
size_t read_full(int fd, uint8_t *buf, size_t n) {
  size_t got = 0;
  while (got < n && !g_stop) {
    const ssize_t r = read(fd, buf + got, n - got);
    if (r < 0 && errno == EINTR) continue;
    if (r <= 0) break;
    got += size_t(r);
  }
  return got;
}

// Each 8-bit level's nearest RGB565 field, in place: the same rounding as the pictures get.
struct Rgb565Table {
  uint16_t r[256], g[256], b[256];
  Rgb565Table() {
    for (unsigned v = 0; v < 256; ++v) {
      r[v] = uint16_t((v * 31 + 127) / 255 << 11);
      g[v] = uint16_t((v * 63 + 127) / 255 << 5);
      b[v] = uint16_t((v * 31 + 127) / 255);
    }
  }
};

int stream(const Options &o, Panel &panel) {
  static const Rgb565Table lut;
  const std::string &name = o.files[0];
  const int fd = name == "-" ? STDIN_FILENO : open(name.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    std::fprintf(stderr, "%s: %s: %s\n", g_name.c_str(), name.c_str(), std::strerror(errno));
    return 1;
  }
  const size_t bpp = o.raw_format == RawFormat::Rgb565be ? 2 : o.raw_format == RawFormat::Rgb24 ? 3 : 4;
  const size_t frame_bytes = size_t(o.raw_w) * o.raw_h * bpp;
  std::vector<uint8_t> buf(frame_bytes);
  // A pipe holds 64 KB, less than a frame: a live source's pipe is made to hold two frames, so
  // that a newer whole frame can be seen waiting.
  if (o.live) fcntl(fd, F_SETPIPE_SZ, int(std::min<size_t>(2 * frame_bytes, 1 << 20)));
  const bool exact = o.raw_w == g_canvas_width && o.raw_h == g_canvas_height && !o.at && !o.box;
  MediaPicture pic{o.raw_w, o.raw_h, 3, nullptr};
  std::vector<uint8_t> rgb;
  if (!exact) rgb.resize(size_t(o.raw_w) * o.raw_h * 3);
  const MediaDrawOptions draw{o.fit, o.dither, o.background, o.max_pixels};
  uint64_t frames = 0, dropped = 0;
  const auto start = std::chrono::steady_clock::now();
  auto last = start;
  while (!g_stop) {
    const size_t got = read_full(fd, buf.data(), frame_bytes);
    if (got < frame_bytes) {
      if (got > 0 && !g_stop) ++dropped;   // a frame cut short at the end
      break;
    }
    // A live source that got ahead: its newest whole frame is what the panel should show.
    int waiting = 0;
    while (o.live && ioctl(fd, FIONREAD, &waiting) == 0 && size_t(waiting) >= frame_bytes && !g_stop) {
      if (read_full(fd, buf.data(), frame_bytes) < frame_bytes) break;
      ++dropped;
    }
    if (exact) {
      // Straight into the canvas's memory, each pixel where the turned canvas keeps it.
      const PaintReach &r = panel.reach;
      const uint8_t *s = buf.data();
      for (uint32_t y = 0; y < o.raw_h; ++y) {
        uint8_t *d = Paint_ReachAt(r, 0, y);
        for (uint32_t x = 0; x < o.raw_w; ++x, d += r.step_x) {
          switch (o.raw_format) {
            case RawFormat::Rgb565be: d[0] = s[0], d[1] = s[1], s += 2; break;
            case RawFormat::Rgb24: {
              const uint16_t v = uint16_t(lut.r[s[0]] | lut.g[s[1]] | lut.b[s[2]]);
              d[0] = uint8_t(v >> 8), d[1] = uint8_t(v), s += 3;
              break;
            }
            case RawFormat::Bgra: {
              const uint16_t v = uint16_t(lut.r[s[2]] | lut.g[s[1]] | lut.b[s[0]]);
              d[0] = uint8_t(v >> 8), d[1] = uint8_t(v), s += 4;
              break;
            }
          }
        }
      }
      panel.show();
    } else {
      const uint8_t *s = buf.data();
      for (size_t i = 0, n = size_t(o.raw_w) * o.raw_h; i < n; ++i) {
        uint8_t *d = &rgb[3 * i];
        switch (o.raw_format) {
          case RawFormat::Rgb565be: {
            const unsigned v = unsigned(s[0]) << 8 | s[1], r = v >> 11, g = (v >> 5) & 63, b = v & 31;
            d[0] = uint8_t(r << 3 | r >> 2), d[1] = uint8_t(g << 2 | g >> 4), d[2] = uint8_t(b << 3 | b >> 2);
            s += 2;
            break;
          }
          case RawFormat::Rgb24: d[0] = s[0], d[1] = s[1], d[2] = s[2], s += 3; break;
          case RawFormat::Bgra: d[0] = s[2], d[1] = s[1], d[2] = s[0], s += 4; break;
        }
      }
      pic.pixels = rgb.data();
      const Placement p = place(o, o.raw_w, o.raw_h);
      Media_DrawPicture(&pic, p.x, p.y, p.w, p.h, &draw);
      if (p.partial) panel.show(p.x, p.y, int64_t{p.x} + p.w, int64_t{p.y} + p.h);
      else panel.show();
    }
    ++frames;
    last = std::chrono::steady_clock::now();
  }
  if (fd != STDIN_FILENO) close(fd);
  const double seconds = std::chrono::duration<double>(last - start).count();
  std::fprintf(stderr, "%s: %llu frames in %.2f s (%.1f frames per second), %llu dropped\n", g_name.c_str(),
               static_cast<unsigned long long>(frames), seconds, seconds > 0 ? double(frames) / seconds : 0.0,
               static_cast<unsigned long long>(dropped));
  return 0;
}

}  // namespace

int main(int argc, char **argv) {
  // The device layer's lines come out as they happen, in order with the program's own.
  std::setvbuf(stdout, nullptr, _IONBF, 0);
  Options o;
  LCD_ConfigOptions panel_options;
  if (const int status = parse_options(argc, argv, &o, &panel_options)) return status < 0 ? 0 : status;
  // The panel and its wiring from every source, the options last; a refusal is one line.
  LCD_Config config{};
  if (!LCD_ConfigOptions_Load(panel_options, g_name.c_str(), config)) return 1;
  LCD_Config_Use(&config);

  // The stop signals only ask: the work in hand ends at its next step and the device layer
  // is stopped as usual. No SA_RESTART, so that a wait for input ends at once.
  struct sigaction sa{};
  sa.sa_handler = on_stop;
  sigemptyset(&sa.sa_mask);
  sigaction(SIGINT, &sa, nullptr);
  sigaction(SIGTERM, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  if (DEV_ModuleInit() != 0) return 1;
  int status = 0;
  Panel panel;
  panel.start();
  if (!g_stop) LCD_Init();
  // Through the brightness call, which a backlight dimmed by PWM follows (a GPIO write would
  // leave such a pin lit); on: the configured brightness, or full where that is 0.
  if (o.backlight && DEV_BL_PIN != LCD_PIN_NONE) {
    const LCD_Config *config = DEV_Configuration();
    const uint32_t lit = config != nullptr && config->brightness > 0 ? config->brightness : 100;
    DEV_SetBrightness(*o.backlight ? lit : 0);
  }
  Paint_Clear(o.clear ? *o.clear : o.background);
  if (o.clear && !g_stop) panel.show();

  if (o.raw) {
    if (!g_stop) status = stream(o, panel);
  } else if (!o.files.empty()) {
    Show show(o, panel);
    do {
      bool any_shown = false;
      for (size_t i = 0; i < o.files.size() && !g_stop; ++i) {
        const bool last = i + 1 == o.files.size() && !o.loop;
        if (show.show_file(o.files[i], last)) any_shown = true;
        else status = 1;
      }
      // A slideshow in which nothing can be shown does not go round for ever.
      if (!any_shown) break;
    } while (o.loop && !g_stop && !(o.files.size() == 1 && !o.text && o.delay_s == 0));
    show.finish();
  } else if (o.text && !g_stop) {
    Show show(o, panel);
    if (!show.draw_text()) status = 1;
    if (!g_stop) panel.show();
  }

  // A failure of the device layer while running (the kernel's devices gone) is said there.
  if (DEV_ModuleError() != 0) status = 1;
  DEV_ModuleExit();
  return status;
}
