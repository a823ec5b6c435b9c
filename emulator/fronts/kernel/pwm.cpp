// The kernel's PWM class as a Raspberry Pi kernel (6.12) offers it once config.txt loads the pwm
// or pwm-2chan overlay: /sys/class/pwm/pwmchipN with npwm, export and unexport, the device's
// uevent, and for each exported channel pwmM/{period,duty_cycle,enable,polarity}. Each write
// is one store, checked as drivers/pwm/core.c checks it (the sysfs attributes and __pwm_apply)
// and then as the chip's driver applies it (pwm-bcm2835.c, pwm-rp1.c); what a driver writes to
// its registers drives the SoC's PWM model, which lights the module's backlight.
//
// Everything here may run in a signal handler: static storage only, no locks.
#include <fcntl.h>

#include <cerrno>
#include <cstring>

#include "fronts/kernel/kernel.h"
#include "fronts/pi_files.h"
#include "machine/config.h"
#include "machine/events.h"
#include "machine/machine.h"
#include "machine/soc.h"
#include "support/text.h"

namespace bcm2835_emu::detail {

namespace {

constexpr auto &g_chips = machine.kernel.pwm_chips;
constexpr unsigned &g_chip_count = machine.kernel.pwm_chip_count;

constexpr char kClassDir[] = "/sys/class/pwm/";
constexpr char kChipPrefix[] = "/sys/class/pwm/pwmchip";
constexpr uint64_t kNsPerSecond = 1000000000;
constexpr uint32_t kBcm2835PeriodMin = 2;   // PERIOD_MIN of pwm-bcm2835

// The chips' devices as their uevent files name them (drivers/base/core.c dev_uevent and
// drivers/of/device.c of_device_uevent).
constexpr char kBcm2835Uevent[] =
    "DRIVER=bcm2835-pwm\nOF_NAME=pwm\nOF_FULLNAME=/soc/pwm@7e20c000\n"
    "OF_COMPATIBLE_0=brcm,bcm2835-pwm\nOF_COMPATIBLE_N=1\nMODALIAS=of:NpwmT(null)Cbrcm,bcm2835-pwm\n";
constexpr char kRp1Pwm0Uevent[] =
    "DRIVER=rpi-pwm\nOF_NAME=pwm\nOF_FULLNAME=/axi/pcie@120000/rp1/pwm@98000\n"
    "OF_COMPATIBLE_0=raspberrypi,rp1-pwm\nOF_COMPATIBLE_N=1\nMODALIAS=of:NpwmT(null)Craspberrypi,rp1-pwm\n";
constexpr char kRp1Pwm1Uevent[] =
    "DRIVER=rpi-pwm\nOF_NAME=pwm\nOF_FULLNAME=/axi/pcie@120000/rp1/pwm@9c000\n"
    "OF_COMPATIBLE_0=raspberrypi,rp1-pwm\nOF_COMPATIBLE_N=1\nMODALIAS=of:NpwmT(null)Craspberrypi,rp1-pwm\n";

// The attributes, numbered into a descriptor's index with the chip and the channel.
enum Attr : unsigned { kNpwm, kExport, kUnexport, kUevent, kPeriod, kDutyCycle, kEnable, kPolarity, kAttrs };
constexpr const char *kAttrNames[kAttrs] = {"npwm", "export", "unexport", "device/uevent",
                                            "period", "duty_cycle", "enable", "polarity"};
constexpr bool readable(unsigned a) { return a != kExport && a != kUnexport; }
constexpr bool writable(unsigned a) { return a != kNpwm && a != kUevent; }
constexpr bool of_channel(unsigned a) { return a >= kPeriod; }

unsigned index_of(unsigned chip, unsigned channel, unsigned attr) {
  return (chip * kMaxPwmChannels + channel) * kAttrs + attr;
}
void split(unsigned index, unsigned *chip, unsigned *channel, unsigned *attr) {
  *attr = index % kAttrs;
  *channel = index / kAttrs % kMaxPwmChannels;
  *chip = index / kAttrs / kMaxPwmChannels;
}

Text &attr_path(Text &t, unsigned chip, unsigned channel, unsigned attr) {
  t.s(kChipPrefix).u(g_chips[chip].number).c('/');
  if (of_channel(attr)) t.s("pwm").u(channel).c('/');
  return t.s(kAttrNames[attr]);
}

void trace_line(const Text &what) {
  ModelEvent e{What::Device};
  e.text = what.data();
  e.text_len = what.size();
  emit(e);
}

// --- The path of a class file ---------------------------------------------------------------

bool digits(const char *&p, unsigned *n) {
  if (*p < '0' || *p > '9' || (*p == '0' && p[1] >= '0' && p[1] <= '9')) return false;
  unsigned v = 0;
  for (; *p >= '0' && *p <= '9'; ++p) v = v * 10 + unsigned(*p - '0');
  *n = v;
  return true;
}

// The chip, channel and attribute a path names; false for anything else. A channel's files
// exist while it is exported.
bool parse(const char *path, unsigned *chip, unsigned *channel, unsigned *attr) {
  const char *p = path + sizeof kChipPrefix - 1;
  unsigned number = 0;
  if (std::strncmp(path, kChipPrefix, sizeof kChipPrefix - 1) != 0 || !digits(p, &number) || *p++ != '/')
    return false;
  *chip = kMaxPwmChips;
  for (unsigned i = 0; i < g_chip_count; ++i)
    if (g_chips[i].number == number) *chip = i;
  if (*chip == kMaxPwmChips) return false;
  *channel = 0;
  if (std::strncmp(p, "pwm", 3) == 0 && p[3] >= '0' && p[3] <= '9') {
    p += 3;
    if (!digits(p, channel) || *p++ != '/' || *channel >= g_chips[*chip].npwm ||
        !g_chips[*chip].channel[*channel].exported)
      return false;
    for (unsigned a = kPeriod; a < kAttrs; ++a)
      if (std::strcmp(p, kAttrNames[a]) == 0) {
        *attr = a;
        return true;
      }
    return false;
  }
  for (unsigned a = 0; a < kPeriod; ++a)
    if (std::strcmp(p, kAttrNames[a]) == 0) {
      *attr = a;
      return true;
    }
  return false;
}

// --- What a store does ----------------------------------------------------------------------

// kstrtoull and kstrtoll as sysfs stores use them, base 0: "0x" hex, a leading 0 octal, one
// newline allowed at the end, nothing else around the digits.
int parse_number(const char *buf, size_t n, bool is_signed, uint64_t max, int64_t *out) {
  size_t i = 0;
  bool negative = false;
  if (i < n && buf[i] == '+') ++i;
  else if (is_signed && i < n && buf[i] == '-') {
    negative = true;
    ++i;
  }
  // "0x" counts as hex only with a hex digit after it (_parse_integer_fixup_radix).
  const auto hex_digit = [](char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
  };
  unsigned base = 10;
  if (i + 2 < n && buf[i] == '0' && (buf[i + 1] == 'x' || buf[i + 1] == 'X') && hex_digit(buf[i + 2])) {
    base = 16;
    i += 2;
  } else if (i < n && buf[i] == '0') {
    base = 8;
  }
  uint64_t v = 0;
  size_t first = i;
  for (; i < n; ++i) {
    const char c = buf[i];
    unsigned d = 0;
    if (c >= '0' && c <= '9') d = unsigned(c - '0');
    else if (c >= 'a' && c <= 'f') d = unsigned(c - 'a' + 10);
    else if (c >= 'A' && c <= 'F') d = unsigned(c - 'A' + 10);
    else break;
    if (d >= base) break;
    if (v > (UINT64_MAX - d) / base) return ERANGE;
    v = v * base + d;
  }
  if (i == first) return EINVAL;
  if (i < n && buf[i] == '\n') ++i;
  if (i != n) return EINVAL;
  if (v > max + (negative ? 1 : 0)) return ERANGE;
  *out = negative ? -int64_t(v) : int64_t(v);
  return 0;
}

// sysfs_streq: the text, or the text and one newline.
bool streq(const char *buf, size_t n, const char *word) {
  const size_t len = std::strlen(word);
  return (n == len || (n == len + 1 && buf[len] == '\n')) && std::memcmp(buf, word, len) == 0;
}

// pwm_state_valid: a disabled state is any state; an enabled one needs a period and a duty
// cycle within it.
bool valid(const PwmChannelState &s) { return !s.enabled || (s.period != 0 && s.duty <= s.period); }

// A time in the chip's clocks, as its driver rounds it (in 64 bits, wrapping as the kernel's
// arithmetic does, then cut to the 32-bit register): pwm-bcm2835 from the clock's rate
// (DIV_ROUND_CLOSEST_ULL(ns * rate, NSEC_PER_SEC)), pwm-rp1 in whole clock periods
// (DIV_ROUND_CLOSEST(ns, DIV_ROUND_CLOSEST(NSEC_PER_SEC, rate))).
uint32_t cycles(const PwmChipState &c, uint64_t ns) {
  if (!c.rp1) return uint32_t((ns * c.clock_hz + kNsPerSecond / 2) / kNsPerSecond);
  const uint64_t clock_ns = (kNsPerSecond + c.clock_hz / 2) / c.clock_hz;
  return uint32_t((ns + clock_ns / 2) / clock_ns);
}

// What the chip's driver writes to its registers for a state: the SoC's PWM, where the chip is
// the one on the header's pins.
void drive(const PwmChipState &c, unsigned channel, const PwmChannelState &s) {
  if (!c.drives_soc) return;
  const uint8_t ch = uint8_t(channel);
  pwm_set_range(ch, cycles(c, s.period));
  pwm_set_data(ch, cycles(c, s.duty));
  pwm_set_polarity(ch, s.inversed);
  pwm_set_mode(ch, true, s.enabled);
}

// __pwm_apply and the chip's apply: 0, or the error the store returns.
int apply(unsigned chip, unsigned channel, const PwmChannelState &next, Text &why) {
  PwmChipState &c = g_chips[chip];
  PwmChannelState &now = c.channel[channel];
  if (!valid(next)) {
    // Going from one invalid state to another is taken as it is, so that one file at a time
    // can be written from the power-on state.
    if (!valid(now)) {
      now = next;
      return 0;
    }
    why.s(next.period == 0 ? "an enabled PWM needs a period" : "the duty cycle exceeds the period of an enabled PWM");
    return EINVAL;
  }
  if (next.period == now.period && next.duty == now.duty && next.inversed == now.inversed &&
      next.enabled == now.enabled)
    return 0;
  // pwm-bcm2835 counts the period in 32 bits of its clock and takes no fewer than 2 cycles;
  // pwm-rp1 takes any state.
  if (!c.rp1) {
    const uint64_t max_period = ((uint64_t(UINT32_MAX) * kNsPerSecond + kNsPerSecond / 2 + c.clock_hz - 1) / c.clock_hz) - 1;
    if (next.period > max_period) {
      why.s("the period exceeds the ").u(max_period).s(" ns the chip counts");
      return EINVAL;
    }
    if (cycles(c, next.period) < kBcm2835PeriodMin) {
      why.s("the period is under the chip's ").u(kBcm2835PeriodMin).s(" clock cycles");
      return EINVAL;
    }
  }
  now = next;
  drive(c, channel, now);
  return 0;
}

int store_export(unsigned chip, bool exporting, const char *buf, size_t n, Text &why) {
  PwmChipState &c = g_chips[chip];
  int64_t hwpwm = 0;
  if (const int err = parse_number(buf, n, false, UINT32_MAX, &hwpwm)) {
    why.s("not a channel number");
    return err;
  }
  if (uint64_t(hwpwm) >= c.npwm) {
    why.s("the chip has channels 0 to ").u(c.npwm - 1);
    return ENODEV;
  }
  PwmChannelState &s = c.channel[hwpwm];
  if (exporting) {
    if (s.exported || s.by_kernel) {
      why.s("channel ").u(unsigned(hwpwm)).s(s.exported ? " is exported already" : " is held by ").s(s.by_kernel ? s.consumer : "");
      return EBUSY;
    }
    s.exported = true;
    // The driver's request puts the channel in its PWM mode, stopped; the state the core keeps
    // stays as the last user left it.
    if (c.drives_soc) pwm_set_mode(uint8_t(hwpwm), true, false);
  } else {
    if (!s.exported) {
      why.s("channel ").u(unsigned(hwpwm)).s(" is not exported");
      return ENODEV;
    }
    s.exported = false;
    // The driver's free clears the channel's control: its output stops.
    if (c.drives_soc) pwm_set_mode(uint8_t(hwpwm), false, false);
  }
  Line<96> t;
  t.s(exporting ? "export pwmchip" : "unexport pwmchip").u(c.number).c(' ').u(unsigned(hwpwm));
  trace_line(t);
  return 0;
}

int store_state(unsigned chip, unsigned channel, unsigned attr, const char *buf, size_t n, Text &why) {
  PwmChannelState next = g_chips[chip].channel[channel];
  int64_t v = 0;
  int err = 0;
  switch (attr) {
    case kPeriod:
      err = parse_number(buf, n, false, UINT64_MAX, &v);
      next.period = uint64_t(v);
      break;
    case kDutyCycle:
      err = parse_number(buf, n, false, UINT64_MAX, &v);
      next.duty = uint64_t(v);
      break;
    case kEnable:
      err = parse_number(buf, n, true, INT32_MAX, &v);
      if (err == 0 && v != 0 && v != 1) err = EINVAL;
      next.enabled = v == 1;
      break;
    default:
      if (streq(buf, n, "normal")) next.inversed = false;
      else if (streq(buf, n, "inversed")) next.inversed = true;
      else err = EINVAL;
      break;
  }
  if (err != 0) {
    why.s(attr == kPolarity ? "takes normal or inversed" : attr == kEnable ? "takes 0 or 1" : "not a number of nanoseconds");
    return err;
  }
  if (const int refused = apply(chip, channel, next, why)) return refused;
  Line<160> t;
  t.s("pwm pwmchip").u(g_chips[chip].number).s(" pwm").u(channel).c(' ').s(kAttrNames[attr]).c(' ');
  const PwmChannelState &s = g_chips[chip].channel[channel];
  if (attr == kPeriod) t.u(s.period);
  else if (attr == kDutyCycle) t.u(s.duty);
  else if (attr == kEnable) t.u(s.enabled);
  else t.s(s.inversed ? "inversed" : "normal");
  trace_line(t);
  return 0;
}

// What reading an attribute gives, as its show function prints it.
void show(unsigned chip, unsigned channel, unsigned attr, Text &t) {
  const PwmChipState &c = g_chips[chip];
  const PwmChannelState &s = c.channel[channel];
  switch (attr) {
    case kNpwm: t.u(c.npwm).c('\n'); break;
    case kUevent: t.s(c.uevent); break;
    case kPeriod: t.u(s.period).c('\n'); break;
    case kDutyCycle: t.u(s.duty).c('\n'); break;
    case kEnable: t.u(s.enabled).c('\n'); break;
    default: t.s(s.inversed ? "inversed\n" : "normal\n"); break;
  }
}

PwmChipState &add_chip(unsigned number, unsigned npwm, uint64_t clock_hz, bool rp1, const char *uevent,
                       bool drives_soc) {
  PwmChipState &c = g_chips[g_chip_count++];
  c = PwmChipState{number, npwm, clock_hz, rp1, uevent, drives_soc, {}};
  return c;
}

}  // namespace

void pwm_power_on() {
  g_chip_count = 0;
  if (cfg.pwm_overlay.count == 0 || !cfg.has_model) return;
  switch (cfg.board->family) {
    case SocFamily::Bcm2835:
      // The overlay enables the PWM at its 100 MHz clock (assigned-clock-rates).
      add_chip(0, 2, 100000000, false, kBcm2835Uevent, true);
      break;
    case SocFamily::Rp1: {
      // The fan's PWM1 is there from boot, its channel 3 held by pwm-fan; the overlay's PWM0
      // comes after it. Both run at 50 MHz (rp1.dtsi).
      PwmChipState &fan = add_chip(0, 4, 50000000, true, kRp1Pwm1Uevent, false);
      fan.channel[3].by_kernel = true;
      std::memcpy(fan.channel[3].consumer, "pwm-fan", sizeof "pwm-fan");
      add_chip(2, 4, 50000000, true, kRp1Pwm0Uevent, true);
      break;
    }
    default:
      break;
  }
}

bool pwm_path_open(const char *path, int flags, int *result) {
  if (std::strncmp(path, kClassDir, sizeof kClassDir - 1) != 0) return false;
  unsigned chip = 0, channel = 0, attr = 0;
  if (!parse(path, &chip, &channel, &attr)) {
    // The host's own PWM chips are none of the emulated Pi's.
    *result = -ENOENT;
    return true;
  }
  mark_activity();
  const int mode = flags & O_ACCMODE;
  const bool reads = mode != O_WRONLY, writes = mode != O_RDONLY;
  // kernfs refuses an open for what the attribute has no function for.
  if ((reads && !readable(attr)) || (writes && !writable(attr))) {
    *result = -EACCES;
    return true;
  }
  if (writes && cfg.failure == Failure::PwmDenied) {
    *result = -EACCES;
    return true;
  }
  if (!writes) {
    Line<320> contents;
    show(chip, channel, attr, contents);
    *result = serve(contents.data(), contents.size(), flags);
    return true;
  }
  *result = kernel_adopt(Handle::PwmAttr, index_of(chip, channel, attr), (flags & O_CLOEXEC) != 0,
                         (flags & O_NONBLOCK) != 0);
  return true;
}

ssize_t pwm_attr_write(unsigned index, const void *data, size_t n) {
  unsigned chip = 0, channel = 0, attr = 0;
  split(index, &chip, &channel, &attr);
  // A channel's files go with its unexport; a descriptor still open on one writes nowhere.
  if (of_channel(attr) && !g_chips[chip].channel[channel].exported) return -ENODEV;
  const char *buf = static_cast<const char *>(data);
  Line<240> why;
  const int err = attr == kExport || attr == kUnexport ? store_export(chip, attr == kExport, buf, n, why)
                                                       : store_state(chip, channel, attr, buf, n, why);
  if (err == 0) return ssize_t(n);
  Line<320> t;
  t.s("write \"");
  for (size_t i = 0; i < n && i < 24; ++i) {
    if (buf[i] == '\n') t.s("\\n");
    else t.c(buf[i] >= ' ' && buf[i] < 127 ? buf[i] : '?');
  }
  t.s("\" to ");
  attr_path(t, chip, channel, attr).s(": ").s(why.data(), why.size());
  return refuse(err, t);
}

ssize_t pwm_attr_read(unsigned index, uint64_t *offset, void *data, size_t n) {
  unsigned chip = 0, channel = 0, attr = 0;
  split(index, &chip, &channel, &attr);
  if (of_channel(attr) && !g_chips[chip].channel[channel].exported) return -ENODEV;
  Line<320> t;
  show(chip, channel, attr, t);
  if (*offset >= t.size()) return 0;
  const size_t take = t.size() - *offset < n ? t.size() - size_t(*offset) : n;
  std::memcpy(data, t.data() + *offset, take);
  *offset += take;
  return ssize_t(take);
}

}  // namespace bcm2835_emu::detail
