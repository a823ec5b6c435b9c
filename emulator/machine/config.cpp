/*
 * Turns the BCM2835_EMU_* environment variables, or an Options value handed to reset(), into the
 * fixed-size cfg, then brings the emulated machine to power-on from it. Parsing yields an Options
 * first; configure() keeps that whole in g_options and clamps, converts and truncates it into cfg,
 * which soc_power_on() and wire_machine() then read. The order inside configure() matters: the old
 * trace and machine go first, cfg is filled next, and the parts are powered on last.
 * ensure_configured() runs this once on demand, while reset() runs it again at each call.
 */
#include "machine/config.h"

#include "lcd_config.h"

#include <bcm2835.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "machine/events.h"
#include "fronts/libc.h"
#include "fronts/bcm2835.h"
#include "fronts/kernel/kernel.h"

#include "outputs/picture.h"
#include "machine/machine.h"
#include "machine/soc.h"
#include "outputs/writers.h"

namespace bcm2835_emu {
namespace detail {

// Static storage: all zero, with a null board, until configure() fills it.
Config cfg;

namespace {

// Set part way through configure() and not cleared again, not even by a later reset().
bool g_configured = false;
Options g_options;

// Cuts src to cap - 1 bytes and ends it with a NUL, so a 128-byte field holds at most 127
// characters. cap must be at least 1, or cap - 1 wraps round. *len receives the stored length, not
// that of src.
void copy(char *dst, size_t cap, const std::string &src, size_t *len = nullptr) {
  const size_t n = src.size() < cap - 1 ? src.size() : cap - 1;
  std::memcpy(dst, src.data(), n);
  dst[n] = '\0';
  if (len) *len = n;
}

struct FailureName {
  const char *name;
  Failure failure;
};
// Names are compared exactly, case included.
constexpr FailureName kFailures[] = {
    {"init", Failure::Init},           {"spi", Failure::SpiBegin},
    {"nospidev", Failure::NoSpidev},   {"spidev-access", Failure::SpidevDenied},
    {"gpio-access", Failure::GpioDenied}, {"spidev-mode", Failure::SpidevMode},
    {"spidev-speed", Failure::SpidevSpeed}, {"nogpiochip", Failure::NoGpioChip},
    {"pwm-access", Failure::PwmDenied},
};

// A value the emulator does not take is said, and the setting keeps its default.
void refuse_value(const char *name, const char *value, const char *takes) {
  Line<512> t;
  t.s(name).c('=').s(value).s(": takes ").s(takes).s("; ignored");
  say(t);
}

// True only if strtoul used up the whole string: "90" passes, "90x" and "" do not. The test for a
// leading minus is needed because strtoul accepts one and wraps the result into a huge positive
// number. *n is written even when the answer is false.
bool number(const char *v, unsigned long *n) {
  char *end = nullptr;
  *n = std::strtoul(v, &end, 10);
  return end != v && *end == '\0' && v[0] != '-';
}

void turn(const char *name, unsigned *degrees) {
  const char *v = std::getenv(name);
  unsigned long n;
  // Unset and empty alike keep the default, without a message.
  if (v == nullptr || v[0] == '\0') return;
  if (number(v, &n) && (n == 0 || n == 90 || n == 180 || n == 270)) *degrees = unsigned(n);
  else refuse_value(name, v, "0, 90, 180 or 270 (degrees clockwise)");
}

// Both bounds are inclusive. max has to fit an unsigned, as the range test is what keeps the cast
// from losing bits.
void count(const char *name, unsigned *value, unsigned long min, unsigned long max,
           const char *takes) {
  const char *v = std::getenv(name);
  unsigned long n;
  if (v == nullptr || v[0] == '\0') return;
  if (number(v, &n) && n >= min && n <= max) *value = unsigned(n);
  else refuse_value(name, v, takes);
}

// A switch: "1" on, "0" or empty off.
void flag(const char *name, bool *on) {
  const char *v = std::getenv(name);
  // Off leaves *on as the caller had it; false is not written here.
  if (v == nullptr || v[0] == '\0' || std::strcmp(v, "0") == 0) return;
  if (std::strcmp(v, "1") == 0) *on = true;
  else refuse_value(name, v, "1 or 0");
}

Options options_from_environment() {
  Options o;
  if (const char *v = std::getenv("BCM2835_EMU_BOARD")) o.board = v;
  const char *png = std::getenv("BCM2835_EMU_PNG");
  o.png_path = png ? png : "emulated-panel.png";
  // Only an unset variable counts as the default; one set to the empty string gives an empty path
  // and false here.
  o.png_by_default = png == nullptr;
  if (const char *v = std::getenv("BCM2835_EMU_PNG_FRAMES")) o.png_frames_dir = v;
  turn("BCM2835_EMU_PNG_ROTATE", &o.png_rotate);
  count("BCM2835_EMU_PNG_SCALE", &o.png_scale, 1, kMaxScale, "1 to 4");
  if (const char *v = std::getenv("BCM2835_EMU_APNG")) o.apng_path = v;
  if (const char *v = std::getenv("BCM2835_EMU_TRACE")) o.trace_path = v;
  if (const char *v = std::getenv("BCM2835_EMU_TRACE_LEVEL"); v != nullptr && v[0] != '\0') {
    // "commands" is accepted without an assignment, which leaves the level Options starts with.
    if (std::strcmp(v, "bytes") == 0) o.trace_level = TraceLevel::Bytes;
    else if (std::strcmp(v, "commands") != 0) refuse_value("BCM2835_EMU_TRACE_LEVEL", v, "commands or bytes");
  }
  if (const char *v = std::getenv("BCM2835_EMU_STATE")) o.state_path = v;
  if (const char *v = std::getenv("BCM2835_EMU_FAIL")) {
    // A name not in the table leaves o.failure alone and says nothing.
    for (const auto &[name, failure] : kFailures)
      if (std::strcmp(v, name) == 0) o.failure = failure;
  }
  if (const char *v = std::getenv("BCM2835_EMU_FAULT"); v != nullptr && v[0] != '\0') {
    const char *colon = std::strchr(v, ':');
    // The name is what stands before the colon: "spi-eio:20" gives "spi-eio" here and 20 in after,
    // while plain "spi-eio" gives 0.
    const std::string name(v, colon != nullptr ? size_t(colon - v) : std::strlen(v));
    char *end = nullptr;
    const unsigned long long after = colon != nullptr ? std::strtoull(colon + 1, &end, 10) : 0;
    // A colon must be followed by a whole decimal number, so "spi-eio:" and "spi-eio:-1" are both
    // refused.
    const bool number_ok = colon == nullptr || (end != colon + 1 && *end == '\0' && colon[1] != '-');
    if (name == "spi-eio" && number_ok) o.fault = Fault::SpiEio;
    else if (name == "spidev-gone" && number_ok) o.fault = Fault::SpidevGone;
    else if (name == "line-lost" && number_ok) o.fault = Fault::LineLost;
    else refuse_value("BCM2835_EMU_FAULT", v, "spi-eio, spidev-gone or line-lost, with :N transfers before it");
    o.fault_after = after;
  }
  if (const char *v = std::getenv("BCM2835_EMU_SPIDEV_BUFSIZ")) {
    char *end = nullptr;
    const unsigned long n = std::strtoul(v, &end, 10);
    // The range is tested before the cast, which would otherwise turn a 64-bit 4294967296 into 0.
    // A value turned down here is dropped silently.
    if (end != v && *end == '\0' && n > 0 && n <= 0xFFFFFFFFul) o.spidev_bufsiz = uint32_t(n);
  }
  if (const char *v = std::getenv("BCM2835_EMU_LINES_HELD")) o.lines_held = v;
  if (const char *v = std::getenv("BCM2835_EMU_DTOVERLAY")) o.dtoverlay = v;
  // Unlike flag(), this assigns either way: a value other than "1" means false, with no message.
  if (const char *v = std::getenv("BCM2835_EMU_FAST")) o.skip_delays = std::strcmp(v, "1") == 0;
  if (const char *v = std::getenv("BCM2835_EMU_REPORT")) o.report_frames = std::strcmp(v, "1") == 0;
  if (const char *v = std::getenv("BCM2835_EMU_CORE_HZ")) {
    char *end = nullptr;
    unsigned long hz = std::strtoul(v, &end, 10);
    // Zero is turned down, as configure() takes 0 to mean the board's own clock.
    if (end != v && *end == '\0' && hz > 0 && hz <= 0xFFFFFFFFul) o.core_clock_hz = uint32_t(hz);
  }
  flag("BCM2835_EMU_STRICT", &o.strict);
  if (const char *v = std::getenv("BCM2835_EMU_VIEW"); v != nullptr && v[0] != '\0') {
    if (std::strcmp(v, "window") == 0) o.view = true;
    else refuse_value("BCM2835_EMU_VIEW", v, "window");
  }
  turn("BCM2835_EMU_VIEW_ROTATE", &o.view_rotate);
  count("BCM2835_EMU_VIEW_SCALE", &o.view_scale, 1, kMaxScale, "1 to 4");
  count("BCM2835_EMU_VIEW_HOLD", &o.view_hold_s, 0, 3600, "0 to 3600 (seconds)");
  return o;
}

// The pin and overlay function number pairs the pwm overlays take on the header: PWM0 on 12
// (ALT0, 4) and 18 (ALT5, 2), PWM1 on 13 (ALT0) and 19 (ALT5).
bool pwm_pin(unsigned long pin, unsigned long function) {
  return ((pin == 12 || pin == 13) && function == BCM2835_GPIO_FSEL_ALT0) ||
         ((pin == 18 || pin == 19) && function == BCM2835_GPIO_FSEL_ALT5);
}

// "pwm,pin=12,func=4" or "pwm-2chan,pin2=13,func2=4" as config.txt's dtoverlay= line has it,
// the overlay's defaults for what it leaves out; false for anything the overlay would not set up
// on the header.
bool parse_pwm_overlay(const std::string &line, PwmOverlay *out) {
  const size_t comma = line.find(',');
  // Without a comma, substr takes the whole line and the loop below does not run, so plain "pwm"
  // keeps the defaults.
  const std::string name = line.substr(0, comma);
  if (name != "pwm" && name != "pwm-2chan") return false;
  unsigned long pin[2] = {18, 19}, function[2] = {BCM2835_GPIO_FSEL_ALT5, BCM2835_GPIO_FSEL_ALT5};
  const unsigned count = name == "pwm" ? 1 : 2;
  size_t at = comma;
  while (at != std::string::npos) {
    // Each round takes the text between two commas. In "pwm,pin=12,func=4", at is 3 and next is
    // 10, giving "pin=12"; the second round finds no comma, takes "func=4" and ends the loop.
    const size_t next = line.find(',', at + 1);
    const std::string param = line.substr(at + 1, next == std::string::npos ? std::string::npos : next - at - 1);
    const size_t eq = param.find('=');
    unsigned long n = 0;
    if (eq == std::string::npos || !number(param.c_str() + eq + 1, &n)) return false;
    const std::string key = param.substr(0, eq);
    // pin2 and func2 are known to pwm-2chan only. clock needs a number, but its value is not used.
    // A key given twice keeps its last value, and an unknown one refuses the whole line.
    if (key == "pin") pin[0] = n;
    else if (key == "func") function[0] = n;
    else if (key == "pin2" && count == 2) pin[1] = n;
    else if (key == "func2" && count == 2) function[1] = n;
    else if (key != "clock") return false;
    at = next;
  }
  for (unsigned i = 0; i < count; ++i) {
    // Pairs are judged after all parameters are read, so their order is free. "pwm,pin=12" alone
    // is refused, since its function is still ALT5. With two channels, the first may already be in
    // *out when the second is refused.
    if (!pwm_pin(pin[i], function[i])) return false;
    out->pin[i] = uint8_t(pin[i]);
    out->function[i] = uint8_t(function[i]);
  }
  out->count = count;
  return true;
}

// 270 gives 3 and 360 gives 0. Options handed to reset() have not been through turn(), so other
// angles can arrive; 100 gives 1.
unsigned quarter_turns(unsigned degrees) { return degrees / 90 % 4; }

// The module from the configuration; a configuration the programs would refuse leaves the
// module as it ships (they then stop before touching the board).
void configure_module(Config &into) {
  LCD_Config c{};
  LCD_ConfigError error{};
  // Check runs only on a configuration that loaded. A bus other than 0 also falls back to the
  // defaults, because the wiring below can name only SPI0's chip selects.
  if (LCD_Config_Load(&c, &error) != 0 || LCD_Config_Check(&c, &error) != 0 || c.spi_bus != 0)
    LCD_Config_Defaults(&c);
  into.wiring = PanelWiring{c.dc, c.rst, c.bl, c.bl_active_low != 0,
                           c.spi_cs == 0 ? kPinCe0 : kPinCe1};
  const LCD_Profile &p = c.profile;
  into.glass = PanelGlass{p.x_offset, p.y_offset, p.width, p.height, p.invert != 0, p.bgr != 0,
                         quarter_turns(LCD_Config_Rotation(&c))};
}
// Does for Options from a caller what count() does for the environment, but by clamping: 0 becomes
// 1, and too large a value becomes kMaxScale.
unsigned scale(unsigned n) { return n < 1 ? 1 : n > kMaxScale ? kMaxScale : n; }

const Board &chosen_board(const std::string &id) {
  if (const Board *b = find_board(id)) return *b;
  Line<512> t;
  t.s("unknown board '").s(id.c_str()).s("' (BCM2835_EMU_BOARD); known:");
  for (const Board &b : boards()) t.c(' ').s(b.id);
  t.s("; emulating ").s(kDefaultBoard);
  say(t);
  // Dereferenced without a test, so kDefaultBoard must be an id that find_board() knows.
  return *find_board(kDefaultBoard);
}

void configure(const Options &opts) {
  // The trace is closed while the old machine still stands, as renew_machine() destroys the
  // writers' state along with it.
  trace_close();
  renew_machine();
  g_options = opts;
  Config &c = cfg;
  c.board = &chosen_board(opts.board);
  // A model given in the options counts even when it is empty, and takes precedence over the
  // board's.
  c.has_model = opts.model.has_value() || c.board->model != nullptr;
  copy(c.model, sizeof c.model, opts.model ? *opts.model : c.board->model ? c.board->model : "",
       &c.model_len);
  c.core_clock_hz = opts.core_clock_hz ? opts.core_clock_hz : c.board->core_clock_hz;
  copy(c.png_path, sizeof c.png_path, opts.png_path);
  c.png_by_default = opts.png_by_default;
  copy(c.frames_dir, sizeof c.frames_dir, opts.png_frames_dir);
  c.png_turns = quarter_turns(opts.png_rotate);
  c.png_scale = scale(opts.png_scale);
  copy(c.apng_path, sizeof c.apng_path, opts.apng_path);
  copy(c.state_path, sizeof c.state_path, opts.state_path);
  copy(c.trace_path, sizeof c.trace_path, opts.trace_path);
  c.trace_bytes = opts.trace_level == TraceLevel::Bytes;
  c.failure = opts.failure;
  c.fault = opts.fault;
  c.fault_after = opts.fault_after;
  c.skip_delays = opts.skip_delays;
  c.record_events = opts.record_events;
  c.report_frames = opts.report_frames;
  c.spidev_bufsiz = opts.spidev_bufsiz;
  copy(c.lines_held, sizeof c.lines_held, opts.lines_held);
  c.pwm_overlay = PwmOverlay{};
  if (!opts.dtoverlay.empty() && !parse_pwm_overlay(opts.dtoverlay, &c.pwm_overlay)) {
    // Clears the channel a refused line may have left behind.
    c.pwm_overlay = PwmOverlay{};
    refuse_value("BCM2835_EMU_DTOVERLAY", opts.dtoverlay.c_str(),
                 "pwm[,pin=P,func=F] or pwm-2chan[,pin=P,func=F,pin2=P,func2=F] with the "
                 "header's pairs 12,4 13,4 18,2 19,2");
  }
  // Must be settled before soc_power_on(), which reads it to put the SPI pins in ALT0 and drive
  // both chip selects high.
  c.spi_driver_loaded = kernel_front_carried() && c.has_model && opts.failure != Failure::NoSpidev;

  c.strict = opts.strict;
  c.view = opts.view;
  c.view_turns = quarter_turns(opts.view_rotate);
  c.view_scale = scale(opts.view_scale);
  c.view_hold_s = opts.view_hold_s;
  // Reading the configuration's files passes through the kernel front's own file calls,
  // which configure the emulator when it is not yet: it counts as configured from here.
  g_configured = true;
  configure_module(c);

  // Power-on: a fresh machine, so nothing saved is pending and no error kept; no log kept, the
  // library unmapped, the SoC and the panel at their reset state.
  clear_activity();
  clear_errors();
  clear_records();
  front_power_on();
  // Has to come before wire_machine(): it sets the peripheral count to 0, which would drop a panel
  // already attached, and attaching reads line levels from the pin functions set here.
  soc_power_on();
  wire_machine();
  kernel_power_on();
  libc_linked();
  trace_open();
  // Recomputes g_heard from the new configuration. emit() drops kinds missing from it, so this
  // precedes the PowerOn event.
  listeners_changed();
  emit(ModelEvent{What::PowerOn});
}

}  // namespace

void ensure_configured() {
  // Calls that come back here while configure() is running return at once, provided g_configured
  // is already set.
  if (!g_configured) configure(options_from_environment());
}

bool is_configured() { return g_configured; }

}  // namespace detail

using namespace detail;

// Reads the environment afresh, so variables changed since the last configuration take effect.
void reset() { configure(options_from_environment()); }
void reset(const Options &opts) { configure(opts); }
const Options &options() {
  // The reference returned below is to g_options itself, so a later reset() changes what its
  // holder sees.
  ensure_configured();
  return g_options;
}

}  // namespace bcm2835_emu
