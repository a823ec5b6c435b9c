// The GPIO character devices as a Pi's kernel offers them: the main controller, whose lines are
// the SoC model's, and the board's other controllers. Both versions of the interface
// (linux/gpio.h): version 1's chip and line info, line handles and line events, which libgpiod
// 1.6 speaks; version 2's line info and line requests. Requests are checked as the kernel's
// gpiolib-cdev checks them and refused with its error numbers, each refusal said as a protocol
// error.
#include <bcm2835.h>
#include <fcntl.h>
#include <linux/gpio.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "machine/config.h"
#include "machine/events.h"
#include "fronts/kernel/kernel.h"
#include "machine/machine.h"
#include "machine/soc.h"
#include "support/text.h"

namespace bcm2835_emu::detail {

namespace {

// Stored on the line and shown in the trace when a caller passes an empty label, so a held line
// does not report a blank consumer.
constexpr char kNoLabel[] = "?";   // the consumer of a request made without a label

// This module's part of the machine.
constexpr GpioChip &g_main = machine.kernel.main_chip;
// These are references into the machine, so the chip table and the request slots live with the
// machine's state and not in this module.
constexpr auto &g_chips = machine.kernel.chips;
constexpr unsigned &g_chip_count = machine.kernel.chip_count;
constexpr auto &g_requests = machine.kernel.requests;

// The masks below group flags by the rule that binds them. Direction, drive and bias each allow at
// most one member at a time, while both edges may be set together.
constexpr uint64_t kDirection = GPIO_V2_LINE_FLAG_INPUT | GPIO_V2_LINE_FLAG_OUTPUT;
constexpr uint64_t kDrive = GPIO_V2_LINE_FLAG_OPEN_DRAIN | GPIO_V2_LINE_FLAG_OPEN_SOURCE;
constexpr uint64_t kBias = GPIO_V2_LINE_FLAG_BIAS_PULL_UP | GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN |
                           GPIO_V2_LINE_FLAG_BIAS_DISABLED;
constexpr uint64_t kEdges = GPIO_V2_LINE_FLAG_EDGE_RISING | GPIO_V2_LINE_FLAG_EDGE_FALLING;
// A flag outside this set is EINVAL. The hardware clock flag is included so that it gets past that
// test and reaches its own EOPNOTSUPP in validate_flags.
constexpr uint64_t kValidFlags = GPIO_V2_LINE_FLAG_ACTIVE_LOW | kDirection | kDrive | kEdges |
                                 GPIO_V2_LINE_FLAG_EVENT_CLOCK_REALTIME |
                                 GPIO_V2_LINE_FLAG_EVENT_CLOCK_HTE | kBias;
// Edges are absent here because version 1 asks for them in a separate eventflags field, which
// v1_event checks by itself.
constexpr uint32_t kV1ValidFlags =
    GPIOHANDLE_REQUEST_INPUT | GPIOHANDLE_REQUEST_OUTPUT | GPIOHANDLE_REQUEST_ACTIVE_LOW |
    GPIOHANDLE_REQUEST_BIAS_PULL_UP | GPIOHANDLE_REQUEST_BIAS_PULL_DOWN |
    GPIOHANDLE_REQUEST_BIAS_DISABLE | GPIOHANDLE_REQUEST_OPEN_DRAIN | GPIOHANDLE_REQUEST_OPEN_SOURCE;

uint64_t bit(unsigned i) { return uint64_t(1) << i; }

// A name into a fixed field, cut to fit and always NUL-terminated.
void set_name(char *dst, size_t cap, const char *src) {
  // The scan stops at cap - 1, so src may fill its own field without a terminator and is not read
  // past that point. A 32-byte field keeps at most 31 characters. The cap must be at least 1.
  const size_t n = strnlen(src, cap - 1);
  std::memcpy(dst, src, n);
  dst[n] = '\0';
}

// Appends to t and returns it, so that calls chain. The argument is an index into g_chips, while
// the text carries the chip's own number, which can differ from it.
Text &chip_name(Text &t, unsigned chip) { return t.s("gpiochip").u(g_chips[chip].chip->number); }

Text &line_name(Text &t, unsigned chip, uint32_t offset) {
  chip_name(t, chip).s(" line ").u(offset);
  // A chip may have no name table at all, and a line in a table may have an empty name. In both
  // cases the text stops at the offset, which must already be known to be within the chip.
  const char *const *names = g_chips[chip].chip->names;
  if (names != nullptr && names[offset][0] != '\0') t.s(" (").s(names[offset]).c(')');
  return t;
}

// --- Lines as the hardware has them ---------------------------------------------------------

bool is_output(unsigned chip, uint32_t offset) {
  // For the main chip the SoC's function select is the only record of direction, so a change made
  // there by other means shows here too. A line in an alternate function counts as no output, and
  // line_info then reports it as an input.
  const ChipState &c = g_chips[chip];
  return c.main ? soc.fsel[offset] == BCM2835_GPIO_FSEL_OUTP : c.line[offset].output;
}

bool physical_level(unsigned chip, uint32_t offset) {
  const ChipState &c = g_chips[chip];
  return c.main ? line_level(offset) : c.line[offset].level;
}

bool active_low(unsigned chip, uint32_t offset) {
  // Reads the flags stored on the line, so the polarity must be stored before drive or get_values
  // is called for it.
  return (g_chips[chip].line[offset].flags & GPIO_V2_LINE_FLAG_ACTIVE_LOW) != 0;
}

void drive(unsigned chip, uint32_t offset, bool logical) {
  ChipState &c = g_chips[chip];
  // Comparing with != inverts the value exactly when the line is active-low: logical 1 on an
  // active-low line gives 1 != 1, a low level, and logical 0 gives 0 != 1, a high one.
  const bool level = logical != active_low(chip, offset);
  if (c.main) {
    // The value goes to the latch before the pin becomes an output, as gpiolib sets it.
    write_latch(offset, level);
    // A line that is already an output only has its latch changed. Setting the function is left to
    // real changes of direction.
    if (soc.fsel[offset] != BCM2835_GPIO_FSEL_OUTP) set_function(offset, BCM2835_GPIO_FSEL_OUTP);
  } else {
    c.line[offset].level = level;
    c.line[offset].output = true;
  }
}

void make_input(unsigned chip, uint32_t offset) {
  ChipState &c = g_chips[chip];
  if (c.main) {
    if (soc.fsel[offset] != BCM2835_GPIO_FSEL_INPT) set_function(offset, BCM2835_GPIO_FSEL_INPT);
  } else {
    // The stored level stays as it was, so a line of another controller turned from output to
    // input still reads the value last driven.
    c.line[offset].output = false;
  }
}

// --- Flags ----------------------------------------------------------------------------------

int validate_flags(uint64_t flags) {
  // Returns a positive errno, or 0 when the flags are acceptable; the callers turn it into a
  // refusal. Flags without any direction pass, provided no edge, drive or bias is asked for, and
  // set_up then leaves the direction alone.
  if ((flags & ~kValidFlags) != 0) return EINVAL;
  // Raspberry Pi kernels have no hardware timestamp engine.
  if ((flags & GPIO_V2_LINE_FLAG_EVENT_CLOCK_HTE) != 0) return EOPNOTSUPP;
  if ((flags & GPIO_V2_LINE_FLAG_INPUT) && (flags & GPIO_V2_LINE_FLAG_OUTPUT)) return EINVAL;
  // Edge detection needs an explicit input flag. A line that merely happens to be an input does
  // not satisfy this.
  if ((flags & kEdges) && !(flags & GPIO_V2_LINE_FLAG_INPUT)) return EINVAL;
  if ((flags & kDrive) == kDrive) return EINVAL;
  if ((flags & kDrive) && !(flags & GPIO_V2_LINE_FLAG_OUTPUT)) return EINVAL;
  if ((flags & kBias) && !(flags & kDirection)) return EINVAL;
  const uint64_t bias = flags & kBias;
  // x & (x - 1) clears the lowest set bit, so what remains is non-zero only if two or more bias
  // flags were given. For example 0b110 & 0b101 leaves 0b100 and is refused, while 0b100 & 0b011
  // leaves 0.
  if (bias != 0 && (bias & (bias - 1)) != 0) return EINVAL;
  return 0;
}

// The version 1 counterpart of validate_flags, working on the caller's own bits before v2_flags
// translates them. Unknown bits have to be caught here, because the translation would silently
// drop them.
int validate_v1_flags(uint32_t flags) {
  if ((flags & ~kV1ValidFlags) != 0) return EINVAL;
  if ((flags & GPIOHANDLE_REQUEST_INPUT) && (flags & GPIOHANDLE_REQUEST_OUTPUT)) return EINVAL;
  const uint32_t drive = flags & (GPIOHANDLE_REQUEST_OPEN_DRAIN | GPIOHANDLE_REQUEST_OPEN_SOURCE);
  if (drive == (GPIOHANDLE_REQUEST_OPEN_DRAIN | GPIOHANDLE_REQUEST_OPEN_SOURCE)) return EINVAL;
  if (drive != 0 && !(flags & GPIOHANDLE_REQUEST_OUTPUT)) return EINVAL;
  const uint32_t bias = flags & (GPIOHANDLE_REQUEST_BIAS_PULL_UP | GPIOHANDLE_REQUEST_BIAS_PULL_DOWN |
                                 GPIOHANDLE_REQUEST_BIAS_DISABLE);
  if (bias != 0 && !(flags & (GPIOHANDLE_REQUEST_INPUT | GPIOHANDLE_REQUEST_OUTPUT))) return EINVAL;
  if (bias != 0 && (bias & (bias - 1)) != 0) return EINVAL;
  return 0;
}

// Version 1's request flags in version 2's terms.
uint64_t v2_flags(uint32_t v1) {
  // Each flag is mapped by name because the two versions give the same meaning different bit
  // positions. From here on both versions share set_up and the stored line flags.
  uint64_t f = 0;
  if (v1 & GPIOHANDLE_REQUEST_INPUT) f |= GPIO_V2_LINE_FLAG_INPUT;
  if (v1 & GPIOHANDLE_REQUEST_OUTPUT) f |= GPIO_V2_LINE_FLAG_OUTPUT;
  if (v1 & GPIOHANDLE_REQUEST_ACTIVE_LOW) f |= GPIO_V2_LINE_FLAG_ACTIVE_LOW;
  if (v1 & GPIOHANDLE_REQUEST_OPEN_DRAIN) f |= GPIO_V2_LINE_FLAG_OPEN_DRAIN;
  if (v1 & GPIOHANDLE_REQUEST_OPEN_SOURCE) f |= GPIO_V2_LINE_FLAG_OPEN_SOURCE;
  if (v1 & GPIOHANDLE_REQUEST_BIAS_PULL_UP) f |= GPIO_V2_LINE_FLAG_BIAS_PULL_UP;
  if (v1 & GPIOHANDLE_REQUEST_BIAS_PULL_DOWN) f |= GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN;
  if (v1 & GPIOHANDLE_REQUEST_BIAS_DISABLE) f |= GPIO_V2_LINE_FLAG_BIAS_DISABLED;
  return f;
}

bool all_zero(const void *p, size_t n) {
  const auto *b = static_cast<const uint8_t *>(p);
  for (size_t i = 0; i < n; ++i)
    if (b[i] != 0) return false;
  return true;
}

uint64_t config_flags(const gpio_v2_line_config &lc, unsigned i) {
  for (unsigned a = 0; a < lc.num_attrs; ++a)
    if (lc.attrs[a].attr.id == GPIO_V2_LINE_ATTR_ID_FLAGS && (lc.attrs[a].mask & bit(i)))
      return lc.attrs[a].attr.flags;
  return lc.flags;
}

// The value is a logical one. A line that no values attribute covers gets false, so an active-low
// output without a given value starts at a high physical level.
bool config_value(const gpio_v2_line_config &lc, unsigned i) {
  for (unsigned a = 0; a < lc.num_attrs; ++a)
    if (lc.attrs[a].attr.id == GPIO_V2_LINE_ATTR_ID_OUTPUT_VALUES && (lc.attrs[a].mask & bit(i)))
      return (lc.attrs[a].attr.values & bit(i)) != 0;
  return false;
}

// Only whether a debounce period applies to the line is of interest, since validate_config accepts
// one on inputs alone. The period itself is not read.
bool config_debounced(const gpio_v2_line_config &lc, unsigned i) {
  for (unsigned a = 0; a < lc.num_attrs; ++a)
    if (lc.attrs[a].attr.id == GPIO_V2_LINE_ATTR_ID_DEBOUNCE && (lc.attrs[a].mask & bit(i)))
      return true;
  return false;
}

int validate_config(const gpio_v2_line_config &lc, unsigned lines) {
  // This bound must come first: the loops over attrs here and in the config_ helpers trust
  // num_attrs, and the subtraction further down would wrap around if it were larger than the
  // maximum.
  if (lc.num_attrs > GPIO_V2_LINE_NUM_ATTRS_MAX) return EINVAL;
  if (!all_zero(lc.padding, sizeof lc.padding)) return EINVAL;
  for (unsigned a = 0; a < lc.num_attrs; ++a)
    if (lc.attrs[a].attr.padding != 0) return EINVAL;
  // Unused attribute slots must be zero as well. When all slots are in use the length works out as
  // 0 and all_zero accepts it without reading a byte.
  if (!all_zero(&lc.attrs[lc.num_attrs], (GPIO_V2_LINE_NUM_ATTRS_MAX - lc.num_attrs) * sizeof lc.attrs[0]))
    return EINVAL;
  // The flags are judged per line, after the attributes have been resolved. Defaults that no line
  // ends up using are therefore not checked.
  for (unsigned i = 0; i < lines; ++i) {
    const uint64_t flags = config_flags(lc, i);
    if (const int err = validate_flags(flags)) return err;
    if (config_debounced(lc, i) && !(flags & GPIO_V2_LINE_FLAG_INPUT)) return EINVAL;
  }
  return 0;
}

// --- Line info ------------------------------------------------------------------------------

void line_info(unsigned chip, uint32_t offset, gpio_v2_line_info *info) {
  // Clearing the whole structure terminates the names, zeroes the padding and gives the |= steps
  // below a clean start.
  std::memset(info, 0, sizeof *info);
  info->offset = offset;
  const ChipState &c = g_chips[chip];
  if (c.chip->names != nullptr)
    set_name(info->name, sizeof info->name, c.chip->names[offset]);
  const LineState &l = c.line[offset];
  if (l.requested) {
    set_name(info->consumer, sizeof info->consumer, l.consumer);
    info->flags |= GPIO_V2_LINE_FLAG_USED;
  }
  // The direction comes from the line's present state and not from the request. The stored flags
  // cannot supply it, because set_up strips the direction bits before storing them.
  info->flags |= is_output(chip, offset) ? GPIO_V2_LINE_FLAG_OUTPUT : GPIO_V2_LINE_FLAG_INPUT;
  info->flags |= l.flags & (GPIO_V2_LINE_FLAG_ACTIVE_LOW | kDrive | kBias | kEdges |
                            GPIO_V2_LINE_FLAG_EVENT_CLOCK_REALTIME);
}

// Version 1 info is derived from the version 2 form, so both interfaces report the same state. The
// edge and clock flags are dropped, as version 1 has no bits for them, and a line in use appears
// as held by the kernel.
void v1_info(const gpio_v2_line_info &v2, gpioline_info *v1) {
  std::memcpy(v1->name, v2.name, sizeof v1->name);
  std::memcpy(v1->consumer, v2.consumer, sizeof v1->consumer);
  v1->line_offset = v2.offset;
  v1->flags = 0;
  const uint64_t f = v2.flags;
  if (f & GPIO_V2_LINE_FLAG_USED) v1->flags |= GPIOLINE_FLAG_KERNEL;
  if (f & GPIO_V2_LINE_FLAG_OUTPUT) v1->flags |= GPIOLINE_FLAG_IS_OUT;
  if (f & GPIO_V2_LINE_FLAG_ACTIVE_LOW) v1->flags |= GPIOLINE_FLAG_ACTIVE_LOW;
  if (f & GPIO_V2_LINE_FLAG_OPEN_DRAIN) v1->flags |= GPIOLINE_FLAG_OPEN_DRAIN;
  if (f & GPIO_V2_LINE_FLAG_OPEN_SOURCE) v1->flags |= GPIOLINE_FLAG_OPEN_SOURCE;
  if (f & GPIO_V2_LINE_FLAG_BIAS_PULL_UP) v1->flags |= GPIOLINE_FLAG_BIAS_PULL_UP;
  if (f & GPIO_V2_LINE_FLAG_BIAS_PULL_DOWN) v1->flags |= GPIOLINE_FLAG_BIAS_PULL_DOWN;
  if (f & GPIO_V2_LINE_FLAG_BIAS_DISABLED) v1->flags |= GPIOLINE_FLAG_BIAS_DISABLE;
}

// --- Requests -------------------------------------------------------------------------------

// Said in the trace: "request gpiochip0 25 27 18 lcd2inch", "release gpiochip0 25 27 18".
void say_request(const char *what, const GpioRequest &r, const char *consumer) {
  // Lines are listed in the order of the request, not sorted. The event points into t, so it has
  // to be emitted before this function returns.
  Line<400> t;
  t.s(what).c(' ');
  chip_name(t, r.chip);
  for (unsigned i = 0; i < r.lines; ++i) t.c(' ').u(r.offsets[i]);
  if (consumer != nullptr) t.c(' ').s(consumer);
  ModelEvent e{What::Device};
  e.text = t.data();
  e.text_len = t.size();
  emit(e);
}

// Releasing does not drive the line again. An active-low output last set to logical 1 stays
// physically low, and since its flags are cleared it reads as logical 0 to the next holder who
// asks for no inversion.
void free_line(unsigned chip, uint32_t offset) {
  LineState &l = g_chips[chip].line[offset];
  l.requested = false;
  l.consumer[0] = '\0';
  // The kernel clears the request's flags; on a Raspberry Pi kernel an output stays an output
  // at its level (persist_gpio_outputs), and a line in another function goes back to a GPIO
  // input: "Return non-GPIOs to GPIO_IN" in bcm2835_pmx_free (drivers/pinctrl/bcm/
  // pinctrl-bcm2835.c) and rp1_pmx_free (pinctrl-rp1.c).
  l.flags = 0;
  if (g_chips[chip].main && soc.fsel[offset] != BCM2835_GPIO_FSEL_INPT &&
      soc.fsel[offset] != BCM2835_GPIO_FSEL_OUTP)
    set_function(offset, BCM2835_GPIO_FSEL_INPT);
}

// The request's lines taken one after another, as the kernel takes them: each is set up as it
// is taken (setup(i)), and a line that cannot be had frees the ones before it, which keep the
// direction they were given.
template <typename Setup>
int take_lines(GpioRequest &r, const uint32_t *offsets, const char *label, const char *call,
               Setup setup) {
  for (unsigned i = 0; i < r.lines; ++i) {
    const uint32_t offset = offsets[i];
    const ChipState &c = g_chips[r.chip];
    int err = 0;
    Line<240> t;
    t.s(call).s(": ");
    // The range test comes before the line's state is looked at, since that state is indexed by
    // the offset.
    if (offset >= c.chip->lines) {
      chip_name(t, r.chip).s(" has no line ").u(offset);
      err = EINVAL;
    } else if (c.line[offset].requested) {
      line_name(t, r.chip, offset).s(" is held by \"").s(c.line[offset].consumer).c('"');
      err = EBUSY;
    }
    if (err != 0) {
      // Only the lines before i are freed. Line i either does not exist or belongs to another
      // holder, whose claim must survive.
      for (unsigned k = 0; k < i; ++k) free_line(r.chip, offsets[k]);
      // new_request marked the slot as used, so it has to be given back here; the callers simply
      // return the error.
      r.used = false;
      return refuse(err, t);
    }
    LineState &l = g_chips[r.chip].line[offset];
    l.requested = true;
    set_name(l.consumer, sizeof l.consumer, label[0] != '\0' ? label : kNoLabel);
    // The offsets are copied into the request because later ioctls and the release work from its
    // own list, after the caller's structure is gone.
    r.offsets[i] = offset;
    setup(i, offset);
  }
  // Traced only once every line has been taken, so a refused request leaves no "request" entry.
  say_request("request", r, label[0] != '\0' ? label : kNoLabel);
  return 0;
}

// A line's flags and direction as a request gives them; no direction leaves it as it is.
void set_up(unsigned chip, uint32_t offset, uint64_t flags, bool value) {
  // The flags must be stored before drive, which reads the polarity from them. For an active-low
  // output with value 1, the other order would use the previous polarity and could put the pin
  // high instead of low.
  g_chips[chip].line[offset].flags = flags & ~kDirection;
  if (flags & GPIO_V2_LINE_FLAG_OUTPUT) drive(chip, offset, value);
  else if (flags & GPIO_V2_LINE_FLAG_INPUT) make_input(chip, offset);
}

// Claims the lowest free slot and returns its index, which later becomes the object behind the
// descriptor. The slot is used from this moment, so each later failure must clear it again. A
// negative result is a refusal with ENOMEM.
int new_request(unsigned chip, Handle kind, unsigned lines, GpioRequest **out) {
  for (unsigned i = 0; i < kMaxRequests; ++i)
    if (!g_requests[i].used) {
      // The whole slot is overwritten, so no offsets of an earlier request remain in it.
      g_requests[i] = GpioRequest{true, kind, chip, lines, {}};
      *out = &g_requests[i];
      return int(i);
    }
  Line<96> t;
  t.s("more than ").u(kMaxRequests).s(" line requests open at once");
  return refuse(ENOMEM, t);
}

// The request's descriptor; without one, the request is undone.
int hand_out(int index, int *fd_out) {
  GpioRequest &r = g_requests[index];
  // From here the descriptor refers to the request by its index, and gpio_request_ioctl and
  // gpio_request_release get that index back. The descriptor is made close-on-exec and blocking.
  const int fd = kernel_adopt(r.kind, unsigned(index), true, false);
  if (fd < 0) {
    for (unsigned i = 0; i < r.lines; ++i) free_line(r.chip, r.offsets[i]);
    r.used = false;
    return fd;
  }
  *fd_out = fd;
  // Only requests on the main chip count as driving the panel. gpio_request_release applies the
  // same test, which keeps joins and leaves in pairs; the failure path above returns before
  // joining and so needs no leave.
  if (g_chips[r.chip].main) {
    soc.ever_started = true;
    panel_user_joined();
  }
  return 0;
}

int v2_request(unsigned chip, gpio_v2_line_request *ulr) {
  Line<160> t;
  t.s("GPIO_V2_GET_LINE_IOCTL on ");
  chip_name(t, chip);
  if (ulr->num_lines == 0 || ulr->num_lines > GPIO_V2_LINES_MAX) {
    t.s(": ").u(ulr->num_lines).s(" lines (1 to 64)");
    return refuse(EINVAL, t);
  }
  if (!all_zero(ulr->padding, sizeof ulr->padding)) return refuse(EINVAL, t.s(": padding not zero"));
  // All checks that need no line state come before new_request, so a refusal up to here has no
  // slot or line to undo.
  if (const int err = validate_config(ulr->config, ulr->num_lines))
    return refuse(err, t.s(": flags or attributes the kernel does not take"));
  GpioRequest *r = nullptr;
  const int index = new_request(chip, Handle::LineRequest, ulr->num_lines, &r);
  if (index < 0) return index;
  char label[GPIO_MAX_NAME_SIZE] = {};
  // The last byte is left out of the copy and stays zero, so the label is terminated even if the
  // caller filled the whole field.
  std::memcpy(label, ulr->consumer, sizeof label - 1);
  const gpio_v2_line_config &lc = ulr->config;
  if (const int err = take_lines(*r, ulr->offsets, label, "GPIO_V2_GET_LINE_IOCTL",
                                 [chip, &lc](unsigned i, uint32_t offset) {
                                   set_up(chip, offset, config_flags(lc, i), config_value(lc, i));
                                 }))
    return err;
  return hand_out(index, &ulr->fd);
}

int v1_handle(unsigned chip, gpiohandle_request *req) {
  Line<160> t;
  t.s("GPIO_GET_LINEHANDLE_IOCTL on ");
  chip_name(t, chip);
  if (req->lines == 0 || req->lines > GPIOHANDLES_MAX) {
    t.s(": ").u(req->lines).s(" lines (1 to 64)");
    return refuse(EINVAL, t);
  }
  // Every failure of the version 1 flag check is EINVAL, so only the fact of failing is used here.
  if (validate_v1_flags(req->flags) != 0) return refuse(EINVAL, t.s(": flags the kernel does not take"));
  GpioRequest *r = nullptr;
  const int index = new_request(chip, Handle::LineHandle, req->lines, &r);
  if (index < 0) return index;
  char label[GPIO_MAX_NAME_SIZE] = {};
  std::memcpy(label, req->consumer_label, sizeof label - 1);
  // In version 1 one set of flags holds for all lines of the handle; only the default values
  // differ from line to line.
  const uint64_t flags = v2_flags(req->flags);
  if (const int err = take_lines(*r, req->lineoffsets, label, "GPIO_GET_LINEHANDLE_IOCTL",
                                 [chip, flags, req](unsigned i, uint32_t offset) {
                                   set_up(chip, offset, flags, req->default_values[i] != 0);
                                 }))
    return err;
  return hand_out(index, &req->fd);
}

int v1_event(unsigned chip, gpioevent_request *req) {
  Line<160> t;
  t.s("GPIO_GET_LINEEVENT_IOCTL on ");
  chip_name(t, chip);
  if (req->lineoffset >= g_chips[chip].chip->lines) {
    t.s(": the chip has no line ").u(req->lineoffset);
    return refuse(EINVAL, t);
  }
  const uint32_t lflags = req->handleflags;
  const uint32_t bias = lflags & (GPIOHANDLE_REQUEST_BIAS_PULL_UP | GPIOHANDLE_REQUEST_BIAS_PULL_DOWN |
                                  GPIOHANDLE_REQUEST_BIAS_DISABLE);
  // An event line cannot be an output or have a drive mode. Input need not be stated, since it is
  // added below. With no bias given, the last test computes 0 & 0xffffffff, which is 0 and passes.
  if ((lflags & ~kV1ValidFlags) || (req->eventflags & ~uint32_t(GPIOEVENT_REQUEST_BOTH_EDGES)) ||
      (lflags & (GPIOHANDLE_REQUEST_OUTPUT | GPIOHANDLE_REQUEST_OPEN_DRAIN | GPIOHANDLE_REQUEST_OPEN_SOURCE)) ||
      (bias & (bias - 1)) != 0)
    return refuse(EINVAL, t.s(": flags the kernel does not take for an event line"));
  GpioRequest *r = nullptr;
  const int index = new_request(chip, Handle::LineEvent, 1, &r);
  if (index < 0) return index;
  char label[GPIO_MAX_NAME_SIZE] = {};
  std::memcpy(label, req->consumer_label, sizeof label - 1);
  // Input is always set, so set_up turns the line into an input whatever it was before. The edges
  // join the same flag word and are reported through line_info.
  uint64_t flags = v2_flags(lflags & ~uint32_t(GPIOHANDLE_REQUEST_OUTPUT)) | GPIO_V2_LINE_FLAG_INPUT;
  if (req->eventflags & GPIOEVENT_REQUEST_RISING_EDGE) flags |= GPIO_V2_LINE_FLAG_EDGE_RISING;
  if (req->eventflags & GPIOEVENT_REQUEST_FALLING_EDGE) flags |= GPIO_V2_LINE_FLAG_EDGE_FALLING;
  if (const int err = take_lines(*r, &req->lineoffset, label, "GPIO_GET_LINEEVENT_IOCTL",
                                 [chip, flags](unsigned, uint32_t offset) {
                                   set_up(chip, offset, flags, false);
                                 }))
    return err;
  return hand_out(index, &req->fd);
}

// Serves four ioctls: v1 selects the structure that arg points to, and watch adds the line to the
// descriptor's set. The offset is taken out of arg first, because arg is overwritten with the
// answer.
int lineinfo(unsigned chip, uint64_t *watched, bool v1, bool watch, void *arg) {
  uint32_t offset = 0;
  Line<160> t;
  t.s(v1 ? (watch ? "GPIO_GET_LINEINFO_WATCH_IOCTL" : "GPIO_GET_LINEINFO_IOCTL")
         : (watch ? "GPIO_V2_GET_LINEINFO_WATCH_IOCTL" : "GPIO_V2_GET_LINEINFO_IOCTL"))
      .s(" on ");
  chip_name(t, chip);
  if (v1) {
    offset = static_cast<gpioline_info *>(arg)->line_offset;
  } else {
    auto *info = static_cast<gpio_v2_line_info *>(arg);
    if (!all_zero(info->padding, sizeof info->padding)) return refuse(EINVAL, t.s(": padding not zero"));
    offset = info->offset;
  }
  if (offset >= g_chips[chip].chip->lines) {
    t.s(": the chip has no line ").u(offset);
    return refuse(EINVAL, t);
  }
  // Watched lines are one bit each in the descriptor's 64-bit set. A second watch of the same line
  // is EBUSY until the unwatch ioctl clears its bit.
  if (watch) {
    if (*watched & bit(offset)) {
      line_name(t.s(": "), chip, offset).s(" is watched already");
      return refuse(EBUSY, t);
    }
    *watched |= bit(offset);
  }
  gpio_v2_line_info info;
  line_info(chip, offset, &info);
  if (v1) v1_info(info, static_cast<gpioline_info *>(arg));
  else std::memcpy(arg, &info, sizeof info);
  return 0;
}

// --- Requested lines' values and configuration ---------------------------------------------

int set_values(const GpioRequest &r, uint64_t mask, uint64_t bits, const char *call) {
  unsigned count = 0;
  for (unsigned i = 0; i < r.lines; ++i)
    if (mask & bit(i)) {
      ++count;
      if (!is_output(r.chip, r.offsets[i])) {
        Line<200> t;
        t.s(call).s(": ");
        line_name(t, r.chip, r.offsets[i]).s(" is an input");
        return refuse(EPERM, t);
      }
    }
  // Mask bits beyond the request's lines are ignored by the loop. A mask made up only of such bits
  // therefore counts as empty: 0b100 on a request of two lines is EINVAL.
  if (count == 0) {
    Line<120> t;
    t.s(call).s(": the mask names none of the request's lines");
    return refuse(EINVAL, t);
  }
  for (unsigned i = 0; i < r.lines; ++i)
    if (mask & bit(i)) drive(r.chip, r.offsets[i], (bits & bit(i)) != 0);
  return 0;
}

// Returns logical values, one bit per position in the request. The level is inverted for
// active-low lines in the same way as in drive, so an output reads back the value it was set to.
// Inputs and outputs are both readable.
uint64_t get_values(const GpioRequest &r, uint64_t mask) {
  uint64_t bits = 0;
  for (unsigned i = 0; i < r.lines; ++i)
    if ((mask & bit(i)) &&
        physical_level(r.chip, r.offsets[i]) != active_low(r.chip, r.offsets[i]))
      bits |= bit(i);
  return bits;
}

int v2_request_ioctl(GpioRequest &r, unsigned long request, void *arg) {
  switch (request) {
    case GPIO_V2_LINE_GET_VALUES_IOCTL: {
      auto *lv = static_cast<gpio_v2_line_values *>(arg);
      // Bits beyond the request's lines are dropped: three lines give 0b1000 - 1 = 0b111. A full
      // request of 64 lines is treated apart because shifting by 64 is undefined.
      const uint64_t mask = r.lines < 64 ? lv->mask & (bit(r.lines) - 1) : lv->mask;
      if (mask == 0) {
        Line<120> t;
        t.s("GPIO_V2_LINE_GET_VALUES_IOCTL: the mask names none of the request's lines");
        return refuse(EINVAL, t);
      }
      lv->bits = get_values(r, mask);
      return 0;
    }
    case GPIO_V2_LINE_SET_VALUES_IOCTL: {
      const auto *lv = static_cast<const gpio_v2_line_values *>(arg);
      return set_values(r, lv->mask, lv->bits, "GPIO_V2_LINE_SET_VALUES_IOCTL");
    }
    case GPIO_V2_LINE_SET_CONFIG_IOCTL: {
      const auto *lc = static_cast<const gpio_v2_line_config *>(arg);
      // The whole configuration is validated before the first line is touched, so a refusal leaves
      // every line as it was.
      if (const int err = validate_config(*lc, r.lines)) {
        Line<120> t;
        t.s("GPIO_V2_LINE_SET_CONFIG_IOCTL: flags or attributes the kernel does not take");
        return refuse(err, t);
      }
      // Lines not reconfigured as input or output are left as they are.
      for (unsigned i = 0; i < r.lines; ++i) {
        const uint64_t flags = config_flags(*lc, i);
        // For a line that is reconfigured, set_up replaces the stored flags as a whole. A polarity
        // or bias that the new configuration does not repeat is lost.
        if (flags & kDirection) set_up(r.chip, r.offsets[i], flags, config_value(*lc, i));
      }
      return 0;
    }
    default: return -EINVAL;
  }
}

int v1_handle_ioctl(GpioRequest &r, unsigned long request, void *arg) {
  switch (request) {
    case GPIOHANDLE_GET_LINE_VALUES_IOCTL: {
      auto *data = static_cast<gpiohandle_data *>(arg);
      // A full mask is fine here for any number of lines, as get_values only visits those of the
      // request.
      const uint64_t bits = get_values(r, ~uint64_t(0));
      // Entries past the request's lines are returned as 0 rather than as whatever the caller had
      // there.
      std::memset(data, 0, sizeof *data);
      for (unsigned i = 0; i < r.lines; ++i) data->values[i] = (bits & bit(i)) != 0;
      return 0;
    }
    case GPIOHANDLE_SET_LINE_VALUES_IOCTL: {
      // The kernel looks at the first line only: all were requested with the same flags.
      if (!is_output(r.chip, r.offsets[0])) {
        Line<200> t;
        t.s("GPIOHANDLE_SET_LINE_VALUES_IOCTL: ");
        line_name(t, r.chip, r.offsets[0]).s(" is an input");
        return refuse(EPERM, t);
      }
      const auto *data = static_cast<const gpiohandle_data *>(arg);
      for (unsigned i = 0; i < r.lines; ++i) drive(r.chip, r.offsets[i], data->values[i] != 0);
      return 0;
    }
    case GPIOHANDLE_SET_CONFIG_IOCTL: {
      // Without a direction the kernel refuses the reconfiguration with EINVAL since "gpiolib:
      // cdev: Disallow reconfiguration without direction (uAPI v1)" (linehandle_set_config in
      // drivers/gpio/gpiolib-cdev.c, Linux 6.11, taken into the stable kernels the Pi runs):
      // before it, such a call cleared the line's flags behind the program's back.
      const auto *config = static_cast<const gpiohandle_config *>(arg);
      if (validate_v1_flags(config->flags) != 0 ||
          !(config->flags & (GPIOHANDLE_REQUEST_INPUT | GPIOHANDLE_REQUEST_OUTPUT))) {
        Line<120> t;
        t.s("GPIOHANDLE_SET_CONFIG_IOCTL: flags the kernel does not take");
        return refuse(EINVAL, t);
      }
      for (unsigned i = 0; i < r.lines; ++i)
        set_up(r.chip, r.offsets[i], v2_flags(config->flags), config->default_values[i] != 0);
      return 0;
    }
    default: return -EINVAL;
  }
}

// "offset:consumer,offset:consumer": lines of the main chip a kernel driver or another program
// holds from the start.
void hold_configured_lines(ChipState &c) {
  const char *p = cfg.lines_held;
  while (*p != '\0') {
    char *end = nullptr;
    const unsigned long offset = std::strtoul(p, &end, 10);
    if (end == p) break;
    p = end;
    char consumer[GPIO_MAX_NAME_SIZE] = {};
    if (*p == ':') {
      size_t n = 0;
      // The consumer runs to the next comma. Characters that no longer fit are skipped but still
      // consumed, so that a long name does not upset the entry after it.
      for (++p; *p != '\0' && *p != ','; ++p)
        if (n + 1 < sizeof consumer) consumer[n++] = *p;
    }
    if (*p == ',') ++p;
    // An entry for a line the chip does not have is passed over, and parsing continues with the
    // next one.
    if (offset < c.chip->lines) {
      LineState &l = c.line[offset];
      l.requested = l.by_kernel = true;
      std::memcpy(l.consumer, consumer, sizeof l.consumer);
    }
  }
}

// The line is marked as requested without a GpioRequest behind it. No descriptor can therefore
// release it, and a program asking for it gets EBUSY with this consumer's name.
void hold_by_kernel(ChipState &c, unsigned offset, const char *consumer, uint64_t flags) {
  LineState &l = c.line[offset];
  l.requested = l.by_kernel = true;
  set_name(l.consumer, sizeof l.consumer, consumer);
  l.flags = flags;
}

void add_chip(const GpioChip &chip, bool main) {
  // Chips beyond the table's size are left out without a message.
  if (g_chip_count == kMaxChips) return;
  ChipState &c = g_chips[g_chip_count++];
  std::memset(&c, 0, sizeof c);
  // Only the pointer is kept, so the chip description must outlive the table entry. This is why
  // the main chip's description is stored in the machine and not in a local variable.
  c.chip = &chip;
  c.main = main;
  for (unsigned i = 0; i < chip.lines && i < kMaxLines; ++i) c.line[i].output = chip.outputs;
}

}  // namespace

void gpio_power_on() {
  // Requests and chips are cleared before the early return, so a board without a GPIO chip does
  // not keep those of the previous configuration.
  for (GpioRequest &r : g_requests) r.used = false;
  g_chip_count = 0;
  const Board &b = *cfg.board;
  if (b.gpio_label == nullptr || cfg.failure == Failure::NoGpioChip) return;
  g_main = GpioChip{b.gpio_label, b.gpio_lines, b.gpio_chip, b.gpio_names, false};
  // The main chip has to be added first, because the kernel's holds below are applied to entry 0.
  add_chip(g_main, true);
  for (const GpioChip &other : b.other_chips) add_chip(other, false);
  ChipState &main = g_chips[0];
  // The kernel's SPI driver holds both chip selects as active-low outputs.
  if (cfg.spi_driver_loaded) {
    hold_by_kernel(main, kPinCe0, "spi0 CS0", GPIO_V2_LINE_FLAG_ACTIVE_LOW);
    hold_by_kernel(main, kPinCe1, "spi0 CS1", GPIO_V2_LINE_FLAG_ACTIVE_LOW);
  }
  // Applied after the SPI driver's holds, so a configured entry for the same line replaces the
  // consumer's name while the flags stay.
  hold_configured_lines(main);
}

unsigned gpio_chip_count() { return g_chip_count; }
unsigned gpio_chip_number(unsigned chip) { return g_chips[chip].chip->number; }

// Translates the N of a device path into an index into g_chips, which the other functions here
// take. When no chip has that number, *chip is left untouched.
bool gpio_chip_by_number(unsigned number, unsigned *chip) {
  for (unsigned i = 0; i < g_chip_count; ++i)
    if (g_chips[i].chip->number == number) {
      *chip = i;
      return true;
    }
  return false;
}

// Of the open flags only close-on-exec and non-blocking are used. The descriptor carries the
// chip's index, not its number.
int gpio_chip_open(unsigned chip, int flags) {
  if (cfg.failure == Failure::GpioDenied) return -EACCES;
  return kernel_adopt(Handle::Chip, chip, (flags & O_CLOEXEC) != 0, (flags & O_NONBLOCK) != 0);
}

int gpio_chip_ioctl(unsigned chip, uint64_t *watched, unsigned long request, void *arg) {
  switch (request) {
    case GPIO_GET_CHIPINFO_IOCTL: {
      auto *info = static_cast<gpiochip_info *>(arg);
      std::memset(info, 0, sizeof *info);
      Line<GPIO_MAX_NAME_SIZE> name;
      chip_name(name, chip);
      // The copy leaves out the terminator, which the memset above has already supplied.
      std::memcpy(info->name, name.data(), name.size());
      set_name(info->label, sizeof info->label, g_chips[chip].chip->label);
      info->lines = g_chips[chip].chip->lines;
      return 0;
    }
    case GPIO_GET_LINEINFO_IOCTL: return lineinfo(chip, watched, true, false, arg);
    case GPIO_GET_LINEINFO_WATCH_IOCTL: return lineinfo(chip, watched, true, true, arg);
    case GPIO_V2_GET_LINEINFO_IOCTL: return lineinfo(chip, watched, false, false, arg);
    case GPIO_V2_GET_LINEINFO_WATCH_IOCTL: return lineinfo(chip, watched, false, true, arg);
    case GPIO_GET_LINEINFO_UNWATCH_IOCTL: {
      const uint32_t offset = *static_cast<const uint32_t *>(arg);
      Line<160> t;
      t.s("GPIO_GET_LINEINFO_UNWATCH_IOCTL on ");
      chip_name(t, chip);
      if (offset >= g_chips[chip].chip->lines) return refuse(EINVAL, t.s(": no such line"));
      // Unwatching a line that is not watched is an error too, so a program must pair each unwatch
      // with a watch on the same descriptor.
      if (!(*watched & bit(offset))) return refuse(EBUSY, t.s(": the line is not watched"));
      *watched &= ~bit(offset);
      return 0;
    }
    case GPIO_GET_LINEHANDLE_IOCTL: return v1_handle(chip, static_cast<gpiohandle_request *>(arg));
    case GPIO_GET_LINEEVENT_IOCTL: return v1_event(chip, static_cast<gpioevent_request *>(arg));
    case GPIO_V2_GET_LINE_IOCTL: return v2_request(chip, static_cast<gpio_v2_line_request *>(arg));
    // Unknown requests get a plain -EINVAL, without the protocol error that refuse would report.
    default: return -EINVAL;
  }
}

int gpio_request_ioctl(unsigned index, unsigned long request, void *arg) {
  GpioRequest &r = g_requests[index];
  // The chip gone from under the request: linereq_ioctl and linehandle_ioctl find no chip
  // (drivers/gpio/gpiolib-cdev.c).
  if (fault_struck(Fault::LineLost)) return -ENODEV;
  switch (r.kind) {
    case Handle::LineRequest: return v2_request_ioctl(r, request, arg);
    case Handle::LineHandle: return v1_handle_ioctl(r, request, arg);
    case Handle::LineEvent:
      // An event line's value can be read but not set: it is an input by definition.
      if (request != GPIOHANDLE_GET_LINE_VALUES_IOCTL) return -EINVAL;
      // An event request has exactly one line, so the version 1 read of a handle serves it
      // unchanged, with the value in values[0].
      return v1_handle_ioctl(r, request, arg);
    default: return -EINVAL;
  }
}

// The size depends on the interface version and on the kind of descriptor. A version 1 line handle
// falls under the default of 0, as it delivers no events.
size_t gpio_event_size(Handle kind) {
  switch (kind) {
    case Handle::LineRequest: return sizeof(gpio_v2_line_event);
    case Handle::LineEvent: return sizeof(gpioevent_data);
    case Handle::Chip: return sizeof(gpioline_info_changed);
    default: return 0;
  }
}

void gpio_request_release(unsigned index) {
  GpioRequest &r = g_requests[index];
  // A slot that is already free is ignored, so a repeated release cannot free lines or leave the
  // panel a second time.
  if (!r.used) return;
  // Traced while the request still has its list of lines, then the lines are freed, and the panel
  // is left last, so whatever is saved at that point sees the lines after their release.
  say_request("release", r, nullptr);
  for (unsigned i = 0; i < r.lines; ++i) free_line(r.chip, r.offsets[i]);
  r.used = false;
  if (g_chips[r.chip].main) panel_user_left();
}

}  // namespace bcm2835_emu::detail
