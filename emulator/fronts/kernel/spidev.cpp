// spidev on SPI0, as a Pi's kernel has it with dtparam=spi=on: /dev/spidev0.0 on CE0 (the
// panel's chip select) and /dev/spidev0.1 on CE1, both with the device tree's 125 MHz maximum.
// Requests are checked as spidev and the SPI core check them: the buffer size, the mode bits
// the controller has (the BCM2835's SPI0 or the RP1's DesignWare block; neither does least
// significant bit first), word sizes, and the rate, which the controller's divider rounds down.
// Every transfer is clocked out on the SoC model, chip select driven as the kernel's SPI driver
// drives it (a GPIO output, active low).
#include <bcm2835.h>
#include <fcntl.h>
#include <linux/spi/spidev.h>
#include <sys/ioctl.h>

#include <cerrno>
#include <climits>
#include <cstring>

#include "machine/config.h"
#include "machine/events.h"
#include "fronts/kernel/kernel.h"
#include "machine/machine.h"
#include "machine/soc.h"
#include "support/text.h"

namespace bcm2835_emu::detail {

namespace {

constexpr uint32_t kDeviceTreeMaxHz = 125000000;   // spi-max-frequency of both spidev nodes
// Each transfer's share of the bounce buffer is rounded up to the kernel's allocation
// alignment: 128 bytes on arm64 kernels before 6.5 (Debian 12's 6.1 among them).
constexpr uint32_t kBounceAlign = 128;

// The mode bits spidev passes on; a request with any other bit is refused.
constexpr uint32_t kSpidevModeMask = SPI_MODE_X_MASK | SPI_CS_HIGH | SPI_LSB_FIRST | SPI_3WIRE |
                                     SPI_LOOP | SPI_NO_CS | SPI_READY | SPI_TX_DUAL | SPI_TX_QUAD |
                                     SPI_TX_OCTAL | SPI_RX_DUAL | SPI_RX_QUAD | SPI_RX_OCTAL |
                                     SPI_RX_CPHA_FLIP;
// Bits the SPI core drops with a warning when the controller lacks them.
constexpr uint32_t kMultiWire = SPI_TX_DUAL | SPI_TX_QUAD | SPI_TX_OCTAL | SPI_RX_DUAL |
                                SPI_RX_QUAD | SPI_RX_OCTAL;

// The controller behind SPI0. Both use GPIO chip selects, which gives them SPI_CS_HIGH.
struct Controller {
  const char *name;
  uint32_t mode_bits;
  uint32_t min_bits, max_bits;   // word sizes
};
constexpr Controller kBcm2835 = {"the BCM2835's SPI0",
                                 SPI_CPOL | SPI_CPHA | SPI_CS_HIGH | SPI_NO_CS | SPI_3WIRE, 8, 8};
constexpr Controller kRp1 = {"the RP1's SPI0", SPI_CPOL | SPI_CPHA | SPI_LOOP | SPI_CS_HIGH, 4, 32};

const Controller &controller() { return cfg.board->family == SocFamily::Rp1 ? kRp1 : kBcm2835; }

// This module's part of the machine.
constexpr auto &g_dev = machine.kernel.spidev;
constexpr uint64_t &g_transfers = machine.kernel.spi_transfers;   // since power-on

constexpr unsigned kCsPin[kSpidevs] = {kPinCe0, kPinCe1};

Text &device(Text &t, unsigned minor) { return t.s("/dev/spidev0.").u(minor); }

// The divider the controller applies for a rate, as its kernel driver computes it.
uint32_t divider_for(uint32_t hz) {
  const uint32_t clk = cfg.core_clock_hz;
  if (cfg.board->family == SocFamily::Rp1) {
    // DesignWare: an even divider, never below 2.
    const uint64_t d = (uint64_t(clk) + hz - 1) / hz;
    const uint32_t even = uint32_t((d + 1) & ~uint64_t(1));
    return even < 2 ? 2 : even;
  }
  // BCM2835: CDIV even, 2 at the fastest, 0 (65536) at the slowest.
  if (hz >= clk / 2) return 2;
  uint64_t d = (uint64_t(clk) + hz - 1) / hz;
  d += d % 2;
  return d >= 65536 ? 0 : uint32_t(d);
}

// A mode request passed through the SPI core's check; -errno when refused.
int setup_mode(unsigned minor, uint32_t mode, const char *call) {
  const uint32_t bad = mode & ~(controller().mode_bits | SPI_CS_WORD) & ~kMultiWire;
  if (bad == 0 && cfg.failure != Failure::SpidevMode) {
    g_dev[minor].mode = mode & ~kMultiWire;
    return 0;
  }
  Line<240> t;
  t.s(call).s(" on ");
  device(t, minor).s(": mode 0x").hex(mode, 2);
  if (cfg.failure == Failure::SpidevMode) t.s(" refused by the driver");
  else t.s(": ").s(controller().name).s(" lacks mode bits 0x").hex(bad, 2);
  if (bad & SPI_LSB_FIRST) t.s(" (least significant bit first)");
  return refuse(EINVAL, t);
}

void emit_device(const Text &t) {
  ModelEvent e{What::Device};
  e.text = t.data();
  e.text_len = t.size();
  emit(e);
}

// The SoC's SPI settings for one transfer, said when they change.
void clock_for(unsigned minor, uint32_t hz) {
  const uint32_t divider = divider_for(hz);
  const uint8_t mode = uint8_t(g_dev[minor].mode & SPI_MODE_X_MASK);
  if (soc.spi.requested_hz != hz || soc.spi.divider != divider) spi_set_divider(uint16_t(divider), hz);
  if (soc.spi.data_mode != mode) spi_set_data_mode(mode);
}

void set_cs(unsigned minor, bool active) {
  if (g_dev[minor].mode & SPI_NO_CS) return;
  // The line is active low (the device tree's cs-gpios), whatever SPI_CS_HIGH says.
  if (line_level(kCsPin[minor]) != !active) write_latch(kCsPin[minor], !active);
}

struct Transfer {
  const uint8_t *tx;   // nullptr: zeros go out
  uint32_t len;
  uint32_t speed_hz;
  uint16_t delay_us;
  uint8_t bits;
  bool cs_change;
};

void clock_out(unsigned minor, const Transfer &x) {
  clock_for(minor, x.speed_hz);
  // The panel's controller takes 8-bit bytes; other word sizes reach it as something else.
  if (x.bits != 8) {
    Line<160> t;
    device(t, minor).s(": ").u(x.bits).s("-bit words: the panel's controller takes 8-bit bytes");
    protocol_error(t);
  }
  // In loopback the bytes never leave the controller.
  if (g_dev[minor].mode & SPI_LOOP) return;
  if (x.tx != nullptr) {
    spi_transfer(x.tx, x.len);
    return;
  }
  static const uint8_t kZeros[256] = {};
  for (uint32_t done = 0; done < x.len;) {
    const uint32_t n = x.len - done < sizeof kZeros ? x.len - done : uint32_t(sizeof kZeros);
    spi_transfer(kZeros, n);
    done += n;
  }
}

// One message: chip select asserted around it (and toggled between transfers that ask).
void run_message(unsigned minor, const Transfer *xfers, unsigned n) {
  set_cs(minor, true);
  bool keep = false;
  for (unsigned i = 0; i < n; ++i) {
    clock_out(minor, xfers[i]);
    if (xfers[i].delay_us != 0) advance_time_us(xfers[i].delay_us);
    if (xfers[i].cs_change) {
      if (i + 1 == n) {
        keep = true;
      } else {
        set_cs(minor, false);
        set_cs(minor, true);
      }
    }
  }
  g_dev[minor].cs_held = keep;
  if (!keep) set_cs(minor, false);
  ++g_transfers;
}

// The SPI core's checks of a transfer before anything moves; -errno when refused.
int validate(unsigned minor, Transfer &x, const spi_ioc_transfer &u) {
  Line<240> t;
  t.s("SPI_IOC_MESSAGE on ");
  device(t, minor);
  if (x.bits == 0) x.bits = g_dev[minor].bits;
  if (x.speed_hz == 0) x.speed_hz = g_dev[minor].speed_hz;
  const Controller &c = controller();
  if (x.bits < c.min_bits || x.bits > c.max_bits) {
    t.s(": ").u(x.bits).s("-bit words: ").s(c.name).s(" takes ").u(c.min_bits).s(" to ").u(c.max_bits);
    return refuse(EINVAL, t);
  }
  const uint32_t word = x.bits <= 8 ? 1 : x.bits <= 16 ? 2 : 4;
  if (x.len % word != 0) {
    t.s(": ").u(x.len).s(" bytes are no whole number of ").u(x.bits).s("-bit words");
    return refuse(EINVAL, t);
  }
  const uint8_t tx_nbits = u.tx_nbits == 0 ? 1 : u.tx_nbits;
  const uint8_t rx_nbits = u.rx_nbits == 0 ? 1 : u.rx_nbits;
  if ((u.tx_buf != 0 && tx_nbits != 1) || (u.rx_buf != 0 && rx_nbits != 1)) {
    t.s(": dual, quad or octal transfers, which the device's mode does not allow");
    return refuse(EINVAL, t);
  }
  if ((g_dev[minor].mode & SPI_3WIRE) && u.tx_buf != 0 && u.rx_buf != 0) {
    t.s(": sending and receiving at once over three wires");
    return refuse(EINVAL, t);
  }
  return 0;
}

uint32_t bounce_share(uint32_t len) { return (len + kBounceAlign - 1) / kBounceAlign * kBounceAlign; }

int message(unsigned minor, const spi_ioc_transfer *u, unsigned n) {
  constexpr unsigned kMaxTransfers = 512;
  Line<240> t;
  t.s("SPI_IOC_MESSAGE(").u(n).s(") on ");
  device(t, minor);
  if (n > kMaxTransfers) return refuse(ENOMEM, t.s(": more transfers than the emulator keeps"));
  static Transfer xfers[kMaxTransfers];
  uint64_t total = 0, tx_total = 0, rx_total = 0;
  for (unsigned i = 0; i < n; ++i) {
    total += u[i].len;
    if (total > INT_MAX) return refuse(EMSGSIZE, t.s(": more than INT_MAX bytes"));
    if (u[i].rx_buf != 0) rx_total += bounce_share(u[i].len);
    if (u[i].tx_buf != 0) tx_total += bounce_share(u[i].len);
    if (rx_total > cfg.spidev_bufsiz || tx_total > cfg.spidev_bufsiz) {
      t.s(": transfers of ").u(tx_total > rx_total ? tx_total : rx_total)
          .s(" bytes (each rounded up to ").u(kBounceAlign).s("): spidev's buffer holds ")
          .u(cfg.spidev_bufsiz).s(" (bufsiz)");
      return refuse(EMSGSIZE, t);
    }
    xfers[i] = Transfer{reinterpret_cast<const uint8_t *>(uintptr_t(u[i].tx_buf)), u[i].len,
                        u[i].speed_hz, u[i].delay_usecs, u[i].bits_per_word, u[i].cs_change != 0};
    if (const int err = validate(minor, xfers[i], u[i])) return err;
  }
  run_message(minor, xfers, n);
  // What comes back: the panel drives nothing, and MISO reads its pull-down.
  for (unsigned i = 0; i < n; ++i)
    if (u[i].rx_buf != 0) std::memset(reinterpret_cast<void *>(uintptr_t(u[i].rx_buf)), 0, u[i].len);
  return int(total);
}

int write_u8(void *arg, uint32_t v) {
  *static_cast<uint8_t *>(arg) = uint8_t(v);
  return 0;
}

int write_u32(void *arg, uint32_t v) {
  *static_cast<uint32_t *>(arg) = v;
  return 0;
}

// What an injected fault makes of a call on an open descriptor; 0 when none has struck. An
// unbound device answers every call with ESHUTDOWN (spidev_ioctl and spidev_sync find
// spidev->spi NULL, drivers/spi/spidev.c); a controller that fails fails the transfer.
int fault_error(bool transfer) {
  if (fault_struck(Fault::SpidevGone)) return -ESHUTDOWN;
  if (transfer && fault_struck(Fault::SpiEio)) return -EIO;
  return 0;
}

}  // namespace

uint64_t spidev_transfers() { return g_transfers; }

bool fault_struck(Fault fault) { return cfg.fault == fault && g_transfers >= cfg.fault_after; }

void spidev_power_on() {
  for (Spidev &d : g_dev) d = Spidev{0, 8, kDeviceTreeMaxHz, 0, false};
  g_transfers = 0;
}

bool spidev_exists() { return cfg.spi_driver_loaded; }

int spidev_open(unsigned minor, int flags) {
  if (cfg.failure == Failure::SpidevDenied) return -EACCES;
  const int fd = kernel_adopt(Handle::Spidev, minor, (flags & O_CLOEXEC) != 0, (flags & O_NONBLOCK) != 0);
  if (fd < 0) return fd;
  ++g_dev[minor].users;
  soc.ever_started = true;
  Line<64> t;
  device(t.s("open "), minor);
  emit_device(t);
  panel_user_joined();
  return fd;
}

void spidev_release(unsigned minor) {
  // Called once for each open file, with its last descriptor (the kernel's fput calls a file's
  // release when its last reference goes), so `users` counts open files as spidev's does. The
  // last one gives the device back its device tree's rate: spidev_release sets
  // spidev->speed_hz = spidev->spi->max_speed_hz once users reaches 0 (drivers/spi/spidev.c).
  // The mode and word size are the SPI device's own and stay.
  if (--g_dev[minor].users == 0) g_dev[minor].speed_hz = kDeviceTreeMaxHz;
  Line<64> t;
  device(t.s("close "), minor);
  emit_device(t);
  panel_user_left();
}

int spidev_ioctl(unsigned minor, unsigned long request, void *arg) {
  Spidev &d = g_dev[minor];
  if (_IOC_TYPE(request) != SPI_IOC_MAGIC) return -ENOTTY;
  if (const int err = fault_error(_IOC_NR(request) == _IOC_NR(SPI_IOC_MESSAGE(1)))) return err;
  switch (request) {
    case SPI_IOC_RD_MODE:
      // With GPIO chip selects the core keeps SPI_CS_HIGH set inside; it is not the user's.
      return write_u8(arg, d.mode & kSpidevModeMask & ~SPI_CS_HIGH);
    case SPI_IOC_RD_MODE32: return write_u32(arg, d.mode & kSpidevModeMask & ~SPI_CS_HIGH);
    case SPI_IOC_RD_LSB_FIRST: return write_u8(arg, (d.mode & SPI_LSB_FIRST) != 0);
    case SPI_IOC_RD_BITS_PER_WORD: return write_u8(arg, d.bits);
    case SPI_IOC_RD_MAX_SPEED_HZ: return write_u32(arg, d.speed_hz);
    case SPI_IOC_WR_MODE:
    case SPI_IOC_WR_MODE32: {
      const uint32_t mode = request == SPI_IOC_WR_MODE ? *static_cast<const uint8_t *>(arg)
                                                       : *static_cast<const uint32_t *>(arg);
      if (mode & ~kSpidevModeMask) {
        Line<160> t;
        t.s("SPI_IOC_WR_MODE32 on ");
        device(t, minor).s(": mode bits 0x").hex(mode, 8).s(" that spidev does not pass on");
        return refuse(EINVAL, t);
      }
      return setup_mode(minor, mode, request == SPI_IOC_WR_MODE ? "SPI_IOC_WR_MODE" : "SPI_IOC_WR_MODE32");
    }
    case SPI_IOC_WR_LSB_FIRST: {
      const bool lsb = *static_cast<const uint8_t *>(arg) != 0;
      const uint32_t mode = lsb ? d.mode | SPI_LSB_FIRST : d.mode & ~uint32_t(SPI_LSB_FIRST);
      return setup_mode(minor, mode, "SPI_IOC_WR_LSB_FIRST");
    }
    case SPI_IOC_WR_BITS_PER_WORD: {
      const uint8_t bits = *static_cast<const uint8_t *>(arg);
      const uint8_t effective = bits == 0 ? 8 : bits;
      const Controller &c = controller();
      if (effective < c.min_bits || effective > c.max_bits) {
        Line<160> t;
        t.s("SPI_IOC_WR_BITS_PER_WORD on ");
        device(t, minor).s(": ").u(bits).s(" bits: ").s(c.name).s(" takes ").u(c.min_bits)
            .s(" to ").u(c.max_bits);
        return refuse(EINVAL, t);
      }
      d.bits = effective;
      return 0;
    }
    case SPI_IOC_WR_MAX_SPEED_HZ: {
      const uint32_t hz = *static_cast<const uint32_t *>(arg);
      if (hz == 0 || cfg.failure == Failure::SpidevSpeed) {
        Line<160> t;
        t.s("SPI_IOC_WR_MAX_SPEED_HZ on ");
        device(t, minor).s(": ").u(hz).s(" Hz refused");
        return refuse(EINVAL, t);
      }
      // Kept as asked; each transfer runs at what the controller's divider makes of it.
      d.speed_hz = hz;
      return 0;
    }
    default:
      break;
  }
  if (_IOC_NR(request) != _IOC_NR(SPI_IOC_MESSAGE(1)) || _IOC_DIR(request) != _IOC_WRITE)
    return -ENOTTY;
  const unsigned size = _IOC_SIZE(request);
  if (size % sizeof(spi_ioc_transfer) != 0) {
    Line<120> t;
    t.s("SPI_IOC_MESSAGE on ");
    device(t, minor).s(": a size that is no whole number of spi_ioc_transfer records");
    return refuse(EINVAL, t);
  }
  const unsigned n = size / unsigned(sizeof(spi_ioc_transfer));
  if (n == 0) return 0;
  return message(minor, static_cast<const spi_ioc_transfer *>(arg), n);
}

ssize_t spidev_write(unsigned minor, const void *data, size_t n) {
  if (const int err = fault_error(true)) return err;
  if (n > cfg.spidev_bufsiz) {
    Line<160> t;
    t.s("write of ").u(n).s(" bytes to ");
    device(t, minor).s(": spidev's buffer holds ").u(cfg.spidev_bufsiz).s(" (bufsiz)");
    return refuse(EMSGSIZE, t);
  }
  const Transfer x{static_cast<const uint8_t *>(data), uint32_t(n), g_dev[minor].speed_hz, 0,
                   g_dev[minor].bits, false};
  run_message(minor, &x, 1);
  return ssize_t(n);
}

ssize_t spidev_read(unsigned minor, void *data, size_t n) {
  if (const int err = fault_error(true)) return err;
  if (n > cfg.spidev_bufsiz) {
    Line<160> t;
    t.s("read of ").u(n).s(" bytes from ");
    device(t, minor).s(": spidev's buffer holds ").u(cfg.spidev_bufsiz).s(" (bufsiz)");
    return refuse(EMSGSIZE, t);
  }
  const Transfer x{nullptr, uint32_t(n), g_dev[minor].speed_hz, 0, g_dev[minor].bits, false};
  run_message(minor, &x, 1);
  std::memset(data, 0, n);
  return ssize_t(n);
}

}  // namespace bcm2835_emu::detail
