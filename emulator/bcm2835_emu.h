// Control and inspection side of the emulated Raspberry Pi: the board, the SoC's GPIO and SPI0
// as the bcm2835 API drives them, the ST7789-class panel wired to the header, and the Pi's own
// files that a program reads to know where it runs.
//
// The emulator implements the bcm2835 functions a program calls (bcm2835.h); this header is for
// tests, tools and benchmarks only. The system's own sources never include it. A program of
// one's own written on the bcm2835 API (C or C++) runs on the emulated Pi by linking with the
// library bcm2835_emu instead of libbcm2835 (in CMake: target_link_libraries(prog bcm2835_emu);
// by hand, link with a C++ driver: c++ prog.o libbcm2835_emu.a -lz -lpthread, and -lSDL2 when
// the library was built with the live window).
//
// Environment (read at the first call into the emulator in a process, and again by reset()):
//   BCM2835_EMU_BOARD=id         the emulated board: its device-tree model, core clock, SoC and
//                                GPIO lines (boards() below). pi1b, pi1b+, cm1, pi2b, zero, zerow
//                                (core 250 MHz); zero2w, pi3b, pi3b+, cm3 (400 MHz); pi4b, pi400,
//                                cm4 (550 MHz, 58 GPIO lines); pi5, pi500, cm5 (RP1: bcm2835_init
//                                fails); pc (not a Pi: no device tree). Default pi4b, the most
//                                common board that runs both the bcm2835 and the kernel-device
//                                programs. An unknown id is said on stderr and pi4b emulated.
//   BCM2835_EMU_PNG=path         where the panel's picture is saved when the program stops
//                                (bcm2835_close or process exit); default "emulated-panel.png"
//                                in the working directory; "" disables saving
//   BCM2835_EMU_PNG_FRAMES=dir   also save <dir>/frame-001.png, frame-002.png, ... (three digits
//                                at least, in order) after every completed memory write: each
//                                time a RAMWR or RAMWRC has filled its window (a full frame, a
//                                window update, one pixel), and when one ends (at the next
//                                command or a reset) short of that. A write that writes nothing,
//                                or is still open at the stop, makes none.
//   BCM2835_EMU_PNG_ROTATE=deg   every saved picture (the above and the animation) turned
//                                clockwise by 0, 90, 180 or 270 degrees: a program that draws
//                                in landscape with the canvas turned by 270 (the demonstration)
//                                reads upright at 90
//   BCM2835_EMU_PNG_SCALE=n      and enlarged n times (1 to 4), each pixel an n x n square
//   BCM2835_EMU_APNG=path        the whole run as an animated PNG: a frame at each of the
//                                moments above, shown for the virtual time until the next one
//                                (to the nearest millisecond), and the glass at the stop when it shows something new; frames
//                                that show nothing new lengthen the one before. Played once.
//   BCM2835_EMU_TRACE=path       write the trace (format below) to this file
//   BCM2835_EMU_TRACE_LEVEL=l    commands (the default): what the panel decoded; bytes: that
//                                and every bus event beneath it
//   BCM2835_EMU_STATE=path       write the SoC and panel state as "key value" lines when the
//                                program stops
//   BCM2835_EMU_STRICT=1         a program that would end with status 0 ends with status 3
//                                (kStrictExitStatus) when any protocol error was recorded,
//                                after its outputs are written, with the line
//     "bcm2835-emu: strict mode: N protocol errors, exit status 3" ("1 protocol error")
//                                whether it ends by exit (returning from main) or by _exit (a
//                                signal handler that closes the library). A status the program
//                                chose itself is kept; a process killed by a signal is not
//                                changed. 3, so that a CI can tell it from the program's own
//                                failure (commonly 1) and from a usage error (2).
//   BCM2835_EMU_VIEW=window      a live window of the panel (SDL2; a build without SDL2 says
//                                so once): what the glass shows, dark when it is dark, updated
//                                as frame memory changes at the controller's frame rate (60 Hz)
//   BCM2835_EMU_VIEW_ROTATE=deg  the window turned clockwise by 0, 90, 180 or 270 degrees
//   BCM2835_EMU_VIEW_SCALE=n     and enlarged n times (1 to 4; default 2)
//   BCM2835_EMU_VIEW_HOLD=s      at a normal exit the window stays s seconds more (default 0),
//                                or until it is closed
//                                Closing the window sends the program SIGINT, as Ctrl-C does.
//                                SDL's own variables apply (SDL_VIDEODRIVER=offscreen: none).
//   BCM2835_EMU_FAIL=init|spi    make bcm2835_init or bcm2835_spi_begin fail; for the kernel
//                                front: nospidev (SPI off), spidev-access, gpio-access (the user
//                                is not in the group: EACCES), spidev-mode, spidev-speed (the
//                                driver refuses every mode or rate: EINVAL), nogpiochip,
//                                pwm-access (writing /sys/class/pwm fails with EACCES: the user
//                                is not in the gpio group)
//   BCM2835_EMU_FAULT=f[:N]      a fault while the program runs (the kernel front), after N SPI
//                                transfers (default 0): spi-eio (every later transfer fails
//                                with EIO), spidev-gone (the device unbound: ESHUTDOWN),
//                                line-lost (the GPIO chip gone under the line request: ENODEV)
//   BCM2835_EMU_FAST=1           bcm2835_delay returns at once (virtual time still counts)
//   BCM2835_EMU_CORE_HZ=n        core clock in Hz instead of the board's (it turns the SPI
//                                divider into the SPI clock)
//   BCM2835_EMU_ISSUE=path       the file served as the emulated Pi's /etc/issue (read when that
//                                is opened); default a Raspbian one, built into the library
//   BCM2835_EMU_SPIDEV_BUFSIZ=n  the kernel front's spidev buffer size (default 4096)
//   BCM2835_EMU_LINES_HELD=l     "offset:consumer,..." lines of the main GPIO chip that a kernel
//                                driver or another program holds (the kernel front)
//   BCM2835_EMU_DTOVERLAY=o      the PWM overlay the Pi booted with, as config.txt's dtoverlay=
//                                line has it: pwm[,pin=P][,func=F] (pin 18, func 2 by default)
//                                or pwm-2chan[,pin=P][,func=F][,pin2=P][,func2=F] (18 and 19,
//                                func 2); pins and functions as the overlay takes them on the
//                                header: 12,4 18,2 (PWM0) and 13,4 19,2 (PWM1); clock= is taken
//                                and ignored, as the overlay's is informational. The pins boot
//                                in that function with the PWM's clock running, and the kernel
//                                front offers the PWM in /sys/class/pwm (below)
//   BCM2835_EMU_REPORT=1         for every full-frame write, one line on standard error with the
//                                time the frame takes on the bus at the effective SPI clock:
//     "bcm2835-emu: frame N: B bytes, bus T ms at F MHz (divider D, core C MHz), R frames/s;
//      polled at 9 clocks a byte: T9 ms, R9 frames/s" (8 clocks a byte first, then the 9 of
//      the library's polled transfers; D is the divider the hardware applies), and from the
//      second frame on "; after frame N-1: gap G ms (K other bytes, idle I ms)": of the
//      virtual time since the previous frame's last byte, G is what was not this frame's
//      pixels on the bus, K the bytes sent besides them (the window's commands), I the time
//      the bus shifted nothing

// Everything the emulator reports goes to standard error, never standard output. Its own lines
// begin "bcm2835-emu: " (protocol errors, listed when the program stops; frame reports; files
// it cannot write, each once a run, after which no more frames are tried; an unknown board; a
// value a variable does not take, which is then ignored: "bcm2835-emu: NAME=value: takes <what
// it takes>; ignored"; strict mode's line; a window that cannot open). A failing bcm2835_init prints, as the real library does,
// its reason: "bcm2835_init: Unable to open /dev/mem: Permission denied".
//
// The emulated Pi's files. Opening these exact paths (the open, openat and fopen families of
// the C library, as the program calls them) reads what the board has; every other path is the
// host's. Opening them for writing fails with EACCES, as on a Pi.
//   /sys/firmware/devicetree/base/model, /proc/device-tree/model
//                                the board's model text, NUL-terminated; absent (ENOENT) on
//                                the board that is not a Pi
//   /etc/issue                   "Raspbian GNU/Linux 10 \n \l" and a blank line, or the file
//                                BCM2835_EMU_ISSUE names
//
// The kernel front (libkernel_emu.so, preloaded: LD_PRELOAD or tools/emulate.sh) puts the same
// SoC and panel behind the kernel's devices: /dev/spidev0.0 and /dev/spidev0.1 (SPI0 on CE0 and
// CE1, 125 MHz by the device tree, bufsiz, the controller's mode bits and divider), the GPIO
// character devices /dev/gpiochipN of the board (both interface versions), and the files around
// them: /sys/module/spidev/parameters/bufsiz, /sys/bus/gpio/devices/gpiochipN/dev, the listing of
// /dev, stat and access. The program's sleeps (nanosleep, clock_nanosleep, usleep, sleep) are the
// virtual time. Its requests are checked as the kernel checks them; a refusal is a protocol
// error ("<request> on <device>: <why> (EBUSY)"). With BCM2835_EMU_DTOVERLAY it also offers the
// PWM class as drivers/pwm/core.c does: /sys/class/pwm/pwmchipN/{npwm,export,unexport,
// device/uevent} and, for an exported channel, pwmM/{period,duty_cycle,enable,polarity}; the
// BCM2835's PWM (pwmchip0, 2 channels, 100 MHz clock) on Pi 1 to 4 and the RP1's PWM0
// (pwmchip2, 4 channels, 50 MHz, after the fan's PWM1 at pwmchip0) on the Pi 5 family.
// Writes are checked as the kernel checks them (EBUSY for a channel exported twice, ENODEV
// past npwm, EINVAL for an enabled state with a duty cycle over its period, ...), and what is
// applied drives the SoC's PWM model, so the glass dims as the duty cycle says. It stops when
// the program has closed its last spidev descriptor and line request on the main chip, or at
// process exit.
//
// The program stops at bcm2835_close or, without it, at process exit (a handler registered
// when the library loads, so it runs after the program's own exit handlers and static
// destructors; it acts when any bcm2835 call was made or an emulated file opened since the
// last stop). Both save the PNG and finish the animation (if bcm2835_init ever succeeded),
// write the state file, flush the trace and list the protocol errors not yet listed. That path
// is async-signal-safe (no heap, no stdio, no locks), because the program closes the library
// from its SIGINT handler; so is everything the model does as the program drives it, the
// pictures taken during the run included: zlib compresses them in a static arena, and a
// picture asked for while a signal has interrupted the compressor is stored uncompressed.
// The trace and the animation stay open through the run, at descriptors from 100 up, out of
// the way of those a program picks itself (a shell's exec 3>file). Pictures are written as
// <path>.part and renamed when whole. The emulator stands in front of _exit and _Exit (strict
// mode; a .part file left unfinished is removed). The live window's
// thread is joined at a normal exit and simply ends with the process otherwise. The in-memory
// logs (events, commands) are not signal-safe: keep them for tests that run in one thread
// without signals.
//
// Lines the panel module sees: GPIO 0 to 8 read high while they are inputs (the Pi's pull-ups,
// CE0 among them, so an undriven chip select deselects the panel), the others low, except the
// reset line GPIO 27, which the module holds high with a pull-up of its own. While GPIO 8 is in
// ALT0 the SPI block drives it: inactive outside transfers, at its active level during each
// transfer when chip select 0 is chosen; as an output it follows its latch.
//
// Register reads: after bcm2835_init, bcm2835_peri_read on bcm2835_gpio + BCM2835_GPFSEL0/4 + n
// (n 0 to 5) and + BCM2835_GPLEV0/4 + n (n 0, 1) read the function select and level words as
// the real library lays them out; other registers are not emulated and are reported.
//
// Trace format (BCM2835_EMU_TRACE), one event a line, fields separated by one blank, each line
// led by the virtual time (all delays so far and the bus's time of the bytes sent) in
// milliseconds with three decimals, "305.011"; a command's line at the end of the transfer
// that completed it, a byte's at the time it starts.
// The commands level:
//   init | init failed | close       bcm2835_init (success or failure), bcm2835_close
//   reset held | reset released     the panel's RST input going low, and high again
//   backlight on | backlight off    its BL input
//   <NAME> [<hh> ...]               a command the panel decoded, under its datasheet name
//                                   (SLPOUT, CASET, MADCTL, ...), with its parameter bytes in
//                                   hex; said once complete: at its last parameter, or where it
//                                   ends when its count varies (VDVVRHEN) or falls short
//   unknown <hh>                    a command the controller does not have
//   RAMWR window <cs> <ce> <rs> <re> pixels <n> crc32 <hhhhhhhh>
//                                   a memory write (RAMWR or RAMWRC), said when it completes
//                                   (as BCM2835_EMU_PNG_FRAMES says), also when it wrote nothing,
//                                   and at the stop when still open: its window (columns and rows,
//                                   inclusive), the pixels since it last completed and the CRC-32
//                                   of their bytes as sent (zlib's crc32, high byte first)
//   error <text>                    a protocol error, where it happened
//   open|close /dev/spidev0.<n>     the kernel front: a spidev descriptor opened or closed
//   request|release gpiochip<n> <offsets...> [<consumer>]
//                                   the kernel front: lines requested or let go
// The bytes level adds:
//   fsel <pin> <function>           function select (BCM2835_GPIO_FSEL_* value)
//   write <pin> <0|1>               output latch written
//   delay <ms> | delay_us <us>      bcm2835_delay, bcm2835_delayMicroseconds (stamped with the
//                                   time they begin)
//   spi_begin | spi_begin failed | spi_end
//   bit_order <n> | mode <n> | chip_select <n> | cs_polarity <cs> <active>
//   speed_hz <requested> <divider> | divider <divider>
//   xfer <length>                   an SPI transfer starts (chip select asserted)
//   byte <hh> dc <0|1> sel <0|1>    a byte on MOSI (hex, as on the wire), the DC line's level,
//                                   and whether the panel was selected and clocked
//   end                             the transfer ends
//
// State file keys (BCM2835_EMU_STATE), one "key value" line each, numbers in decimal except
// the controller's registers in hex (0x..):
//   board (its id); mapped, spi_mapped, spi_begun (0/1); spi_bit_order, spi_mode,
//   spi_chip_select, spi_cs0_active_high .. spi_cs2_active_high, spi_requested_hz, spi_divider
//   (register value), spi_clock_hz (core clock / divider), core_clock_hz;
//   "gpio <n> fsel <function> level <0|1>" for each of the board's lines;
//   "pwm <channel> enabled <0|1> range <r> data <d> inverted <0|1>" for each channel of the
//   PWM on the header's pins (2 on the BCM2835, 4 on the RP1: range and data in its clocks);
//   backlight (0/1), backlight_brightness (the percent of its light the glass gets), in_reset, sleeping, display_on, inverted, shows_picture (0/1);
//   colmod, madctl, lcmctrl (0x..); "window <col_start> <col_end> <row_start> <row_end>";
//   protocol_errors, full_frames, bytes, bytes_to_panel, bytes_lost, transfers (both kinds),
//   transfer_calls, transfernb_calls, bus_transfers (either front's), longest_transfer,
//   delay_total_ms, virtual_time_us.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace bcm2835_emu {

constexpr unsigned kGpioCount = 54;   // lines of the BCM2835, BCM2836 and BCM2837 (and the RP1)
constexpr unsigned kGpioMax = 58;     // the BCM2711 has four more
constexpr unsigned kPanelWidth = 240;
constexpr unsigned kPanelHeight = 320;

// How the display module sits on the header (BCM numbers).
constexpr unsigned kPinCe1 = 7;
constexpr unsigned kPinCe0 = 8;  // the panel's chip select
constexpr unsigned kPinMiso = 9;
constexpr unsigned kPinMosi = 10;
constexpr unsigned kPinSclk = 11;
constexpr unsigned kPinBacklight = 18;
constexpr unsigned kPinDc = 25;
constexpr unsigned kPinReset = 27;

// The controller's rated serial clock: a write cycle of at least 16 ns.
constexpr double kPanelMaxClockHz = 62.5e6;

// --- Boards ---
enum class SocFamily : uint8_t {
  None,      // not a Pi: no device tree
  Bcm2835,   // BCM2835, BCM2836, BCM2837, BCM2711: GPIO and SPI0 where the bcm2835 library maps them
  Rp1,       // GPIO and SPI behind the RP1 chip (Pi 5, 500, CM5)
};

// A GPIO controller as the kernel's character device shows it.
struct GpioChip {
  const char *label;
  unsigned lines;
  unsigned number;            // /dev/gpiochip<number> on a current kernel
  const char *const *names;   // the device tree's gpio-line-names, `lines` of them; nullptr: none
  bool outputs;               // its lines report themselves outputs (the firmware's expanders)
};

struct Board {
  const char *id;             // BCM2835_EMU_BOARD value
  const char *model;          // device-tree model text (without its NUL); nullptr: no device tree
  SocFamily family;
  uint32_t core_clock_hz;     // the clock SPI0's divider divides, as the firmware sets it by default;
                              // on the RP1, the clock of its SPI blocks
  // The main GPIO controller as a current kernel offers it: /dev/gpiochip<gpio_chip>, labelled
  // gpio_label, with gpio_lines lines whose offsets are the BCM GPIO numbers, named gpio_names.
  const char *gpio_label;     // nullptr: none
  unsigned gpio_lines;
  unsigned gpio_chip;
  const char *const *gpio_names;
  std::span<const GpioChip> other_chips;   // the board's other GPIO controllers
};

constexpr char kDefaultBoard[] = "pi4b";
std::span<const Board> boards();
const Board *find_board(const std::string &id);   // nullptr when there is none of that id
const Board &board();                             // the emulated one

// Init and SpiBegin fail the bcm2835 front; the others set up the kernel front's devices as a
// Pi whose user or configuration lacks something.
enum class Failure {
  None,
  Init,           // bcm2835_init fails (no /dev/mem)
  SpiBegin,       // bcm2835_spi_begin fails (not root)
  NoSpidev,       // SPI is off (no dtparam=spi=on): no /dev/spidev0.*, SPI0's pins left alone
  SpidevDenied,   // the user is not in the spi group: opening /dev/spidev0.* fails with EACCES
  GpioDenied,     // the user is not in the gpio group: opening /dev/gpiochip* fails with EACCES
  SpidevMode,     // the SPI driver refuses every mode request with EINVAL
  SpidevSpeed,    // the SPI driver refuses every rate with EINVAL
  NoGpioChip,     // no /dev/gpiochip* at all (a container without the devices)
  PwmDenied,      // the user is not in the gpio group: writing /sys/class/pwm fails with EACCES
};
// Faults that strike while a program runs, on the kernel front, once `fault_after` SPI
// transfers (writes, reads or messages) have gone through: every later one fails with EIO (the
// controller's driver failing), or the device is unbound under its open descriptors (spidev
// then answers every call with ESHUTDOWN), or the GPIO chip goes from under the line requests
// (every request's ioctl fails with ENODEV).
enum class Fault { None, SpiEio, SpidevGone, LineLost };
enum class TraceLevel { Commands, Bytes };

constexpr int kStrictExitStatus = 3;   // BCM2835_EMU_STRICT=1 and a protocol error recorded

struct Options {
  std::string board = kDefaultBoard;
  std::optional<std::string> model;   // device-tree model served instead of the board's (fuzzing)
  std::string png_path;         // empty: no picture
  bool png_by_default = false;  // the path was not asked for: where the picture went is said
  std::string png_frames_dir;   // empty: no per-write pictures
  unsigned png_rotate = 0;      // every saved picture turned clockwise: 0, 90, 180 or 270
  unsigned png_scale = 1;       // and enlarged: 1 to 4
  std::string apng_path;        // empty: no animated picture
  std::string trace_path;       // empty: no trace
  TraceLevel trace_level = TraceLevel::Commands;
  std::string state_path;       // empty: no state file
  Failure failure = Failure::None;
  Fault fault = Fault::None;
  uint64_t fault_after = 0;     // SPI transfers that go through before the fault strikes
  bool skip_delays = false;
  uint32_t core_clock_hz = 0;   // 0: the board's
  bool record_events = false;   // keep the in-memory event log (tests)
  bool report_frames = false;   // a bus-time line on stderr for every full-frame write
  uint32_t spidev_bufsiz = 4096;   // the kernel front's spidev buffer size
  std::string lines_held;       // "offset:consumer,..." lines of the main GPIO chip held by others
  std::string dtoverlay;        // "pwm,pin=18,func=2": the PWM overlay config.txt loads, if any
  bool strict = false;          // a protocol error makes a successful exit status kStrictExitStatus
  bool view = false;            // the live window
  unsigned view_rotate = 0;     // the window turned clockwise: 0, 90, 180 or 270
  unsigned view_scale = 2;      // and enlarged: 1 to 4
  unsigned view_hold_s = 0;     // seconds the window stays after a normal exit
};

// Back to power-on: nothing mapped, every GPIO an input (levels as its pull gives, see above),
// SPI0 idle, panel in its reset state with black frame memory, counters, logs and errors
// cleared. reset() re-reads the environment; reset(opts) takes the given options instead.
void reset();
void reset(const Options &opts);
const Options &options();

// --- SoC ---
bool peripherals_mapped();   // between a successful bcm2835_init and bcm2835_close
bool spi_mapped();           // SPI0 usable (bcm2835_init succeeded with full mapping)
unsigned gpio_count();                 // the board's lines
uint8_t gpio_function(unsigned pin);   // BCM2835_GPIO_FSEL_* value
bool gpio_level(unsigned pin);         // the line's level as the pin drives or reads it
uint64_t delay_total_ms();             // sum of bcm2835_delay requests since reset
uint64_t virtual_time_us();            // all delays since reset, microsecond ones included, and
                                       // the bus's time: 8 clocks a byte at SPI0's clock

struct SpiState {
  bool begun = false;            // between bcm2835_spi_begin and bcm2835_spi_end
  uint8_t bit_order = 1;         // BCM2835_SPI_BIT_ORDER_*
  uint8_t data_mode = 0;         // BCM2835_SPI_MODE*
  uint8_t chip_select = 0;       // BCM2835_SPI_CS*
  bool cs_active_high[3] = {false, false, false};
  uint32_t requested_hz = 0;     // last bcm2835_spi_set_speed_hz argument
  uint16_t divider = 0;          // clock divider as the real library computes it
  double clock_hz = 0;           // core clock / divider
};
SpiState spi_state();

struct Counters {
  uint64_t transfer_calls = 0;     // bcm2835_spi_transfer
  uint64_t transfernb_calls = 0;   // bcm2835_spi_transfernb
  uint64_t bytes = 0;              // bytes shifted out on SPI0
  uint64_t bytes_to_panel = 0;     // of those, bytes the panel received (CE0 asserted)
  uint64_t full_frames = 0;        // memory writes that covered the whole 240 x 320 panel
  uint64_t bytes_lost = 0;         // bytes the panel did not take in: not selected, or
                                   // clocked in a mode it misreads
  uint64_t bus_transfers = 0;      // transfers on SPI0, whichever front made them
  uint64_t longest_transfer = 0;   // bytes in the longest of them
};
Counters counters();

// In-memory event log, kept only while Options::record_events is set.
enum class EventKind : uint8_t {
  PinFunction,  // pin = gpio, value = function
  PinWrite,     // pin = gpio, value = level written
  Delay,        // value = milliseconds
  Byte,         // value = byte as the panel saw it, dc = level of DC, selected = CE0 asserted
  TransferBegin,  // value = length of the SPI transfer that starts
  TransferEnd,
  SpiBegin,
  SpiEnd,
  Init,         // bcm2835_init; value = 1 when it succeeded
  Close,        // bcm2835_close
};
struct Event {
  EventKind kind;
  uint8_t pin = 0;
  bool dc = false;
  bool selected = false;
  uint32_t value = 0;
};
const std::vector<Event> &events();
void clear_events();

// --- Panel (ST7789-class controller) ---
struct Command {
  uint8_t code;
  std::vector<uint8_t> params;   // parameter bytes (the first 64); for memory writes the first 16
  uint64_t data_bytes = 0;       // all data bytes that followed the command
};
// Every command the panel decoded, in order (the first million since reset or clear).
const std::vector<Command> &commands();
void clear_commands();

struct PanelState {
  bool in_reset = false;       // RST held low
  bool sleeping = true;
  bool display_on = false;
  bool inverted = false;
  bool backlight = false;      // GPIO 18 high
  uint8_t colmod = 0x06;       // interface pixel format
  uint8_t madctl = 0x00;
  uint16_t col_start = 0, col_end = 239;   // inclusive, as last set
  uint16_t row_start = 0, row_end = 319;
};
PanelState panel_state();

// Frame memory, 240 x 320, row-major, RGB565 as written.
const uint16_t *frame_memory();
uint16_t pixel(unsigned x, unsigned y);
// What the glass shows, 240 x 320 RGB888: dark while asleep, off, in reset or without
// backlight; colours as an IPS panel shows them (frame memory as is with inversion on,
// inverted with it off).
std::vector<uint8_t> shown_rgb888();
// Saves that as the saved pictures are: turned and enlarged as configured.
bool save_png(const char *path);
// The kernel's panel-mipi-dbi driver starting the panel from its firmware command file (as
// lcd2inch-mkpanel writes it), on SPI0 as the program has set it up and the module's wired
// lines: the reset pulse, then every command and delay. False, with why, for a file the driver
// would refuse.
bool replay_mipi_dbi(const std::string &path, std::string *why);

// --- The live window (Options::view, BCM2835_EMU_VIEW=window) ---
struct Picture {
  unsigned width = 0, height = 0;
  std::vector<uint8_t> rgb;   // rows top first, 3 bytes a pixel
};
// The window's pixels as its renderer drew them, read back once it shows everything the panel
// has done so far; empty when there is no window, or when it has not caught up in time.
Picture view_pixels(double timeout_s = 10);

// Everything a real Pi, library or controller would reject or misread, in order, one line each
// (the first 4096 are kept). A run of the same fault is one error, and so is the same call
// refused again until the mapping or SPI0 changes state.
const std::vector<std::string> &protocol_errors();
uint64_t protocol_error_count();   // all of them, also those beyond the kept ones
void clear_protocol_errors();

}  // namespace bcm2835_emu
