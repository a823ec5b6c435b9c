// What the emulator leaves behind: protocol errors on standard error, the bus trace, the state
// file and PNG pictures of the glass. The stop path (bcm2835_close, process exit) may run inside
// the program's SIGINT handler, so everything here formats into fixed buffers and writes with
// write(2); the PNG is stored (uncompressed) deflate, so it needs no compressor state.
#include <array>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>

#include "emu_internal.h"

namespace bcm2835_emu {
namespace detail {

// --- text ---

Text &Text::s(const char *str) {
  while (*str && len_ + 1 < cap_) buf_[len_++] = *str++;
  return *this;
}

// Text past the capacity is dropped silently. One byte is always held back for the terminator that
// c_str() writes, so a buffer of 8 takes 7 characters.
Text &Text::c(char ch) {
  if (len_ + 1 < cap_) buf_[len_++] = ch;
  return *this;
}

// Digits come out lowest first and are then appended in reverse. Twenty places hold the largest
// 64-bit value, and the do-while makes 0 print as "0".
Text &Text::u(uint64_t v) {
  char digits[20];
  int n = 0;
  do {
    digits[n++] = char('0' + v % 10);
    v /= 10;
  } while (v != 0);
  while (n > 0) c(digits[--n]);
  return *this;
}

// `digits` is a minimum width, not a limit: hex(0x2a, 4) gives "002a", while a wider value keeps
// all its digits, up to 16.
Text &Text::hex(uint64_t v, int digits) {
  static const char kHex[] = "0123456789abcdef";
  char out[16];
  int n = 0;
  do {
    out[n++] = kHex[v & 15];
    v >>= 4;
  } while (v != 0 && n < 16);
  while (n < digits && n < 16) out[n++] = '0';
  while (n > 0) c(out[--n]);
  return *this;
}

// Rounds to nearest by scaling to an integer and adding a half: 12.346 with 2 decimals becomes
// 1235, printed as "12.35". The scaled value has to fit in 64 bits.
Text &Text::fixed(double v, int decimals) {
  if (v < 0) {
    c('-');
    v = -v;
  }
  uint64_t scale = 1;
  for (int i = 0; i < decimals; ++i) scale *= 10;
  const uint64_t x = uint64_t(v * double(scale) + 0.5);
  u(x / scale);
  if (decimals > 0) {
    c('.');
    uint64_t frac = x % scale;
    // Walking the divisor down, rather than calling u(), keeps the leading zeros of the fraction:
    // 5 of 100 prints as "05".
    for (uint64_t d = scale / 10; d > 0; d /= 10) c(char('0' + frac / d % 10));
  }
  return *this;
}

// The appending methods leave the text unterminated, so the terminator is placed here on each
// call, after the last character. More text can still be appended afterwards.
const char *Text::c_str() {
  buf_[len_ < cap_ ? len_ : cap_ - 1] = '\0';
  return buf_;
}

// Goes on after a short write or an interrupted one. On false, part of the data may already have
// been written.
bool write_all(int fd, const void *data, size_t len) {
  const char *p = static_cast<const char *>(data);
  while (len > 0) {
    ssize_t n = write(fd, p, len);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    p += n;
    len -= size_t(n);
  }
  return true;
}

namespace {

void say(const char *text, size_t n) {
  Line<kPathMax + 256> l;
  l.s("bcm2835-emu: ");
  for (size_t i = 0; i < n; ++i) l.c(text[i]);   // the text need not be NUL-terminated
  l.c('\n');
  write_all(2, l.data(), l.size());
}

void say(const Text &t) { say(t.data(), t.size()); }

// --- protocol errors ---

constexpr size_t kErrorSlots = 4096;
constexpr size_t kErrorChars = 240;
char g_error_text[kErrorSlots][kErrorChars];
uint16_t g_error_len[kErrorSlots];
volatile size_t g_errors_stored = 0;   // slots filled; published after the text is in place
// Counts the errors that found no free slot too, so it can exceed g_errors_stored.
uint64_t g_errors_total = 0;
// How many stored errors have been printed; a later report continues from here instead of
// repeating them.
size_t g_errors_reported = 0;
uint64_t g_unshown_reported = 0;
// Heap copy for protocol_errors(), filled only when that is called, so recording an error never
// allocates.
std::vector<std::string> g_errors;

// --- trace ---

int g_trace_fd = -1;
char g_trace_buf[1 << 16];
size_t g_trace_len = 0;

// Buffered output to a file descriptor, with a running CRC-32 for PNG chunks.
constexpr std::array<uint32_t, 256> kCrcTable = [] {
  // Entry n is the CRC of the single byte n, worked out bit by bit at compile time with the
  // reflected polynomial. put() can then take a whole byte per step.
  std::array<uint32_t, 256> t{};
  for (uint32_t n = 0; n < 256; ++n) {
    uint32_t c = n;
    for (int k = 0; k < 8; ++k) c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
    t[n] = c;
  }
  return t;
}();

class FdOut {
 public:
  // A failed open is not reported here: the object then swallows whatever is put into it, and
  // finish() returns false. Callers need to check only once, at the end.
  explicit FdOut(const char *path) : fd_(open(path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644)) {
    ok_ = fd_ >= 0;
  }
  ~FdOut() { finish(); }
  FdOut(const FdOut &) = delete;
  FdOut &operator=(const FdOut &) = delete;

  // The checksum runs over everything put, chunk or not; start_crc() decides where the part that
  // counts begins.
  void put(const void *data, size_t n) {
    const uint8_t *p = static_cast<const uint8_t *>(data);
    for (size_t i = 0; i < n; ++i) crc_ = kCrcTable[(crc_ ^ p[i]) & 0xFF] ^ (crc_ >> 8);
    while (n > 0) {
      size_t take = sizeof buf_ - len_ < n ? sizeof buf_ - len_ : n;
      std::memcpy(buf_ + len_, p, take);
      len_ += take;
      p += take;
      n -= take;
      if (len_ == sizeof buf_) flush();
    }
  }
  void put(const Text &t) { put(t.data(), t.size()); }
  void be32(uint32_t v) {
    const uint8_t b[4] = {uint8_t(v >> 24), uint8_t(v >> 16), uint8_t(v >> 8), uint8_t(v)};
    put(b, 4);
  }
  void start_crc() { crc_ = 0xFFFFFFFFu; }
  uint32_t crc() const { return ~crc_; }
  bool finish() {
    if (fd_ >= 0) {
      flush();
      // An error the system reports only on closing makes the file count as failed too.
      if (close(fd_) != 0) ok_ = false;
      // Makes a second finish(), such as the destructor's, skip the flush and close and just
      // return the same result.
      fd_ = -1;
    }
    return ok_;
  }

 private:
  void flush() {
    if (len_ > 0 && ok_ && !write_all(fd_, buf_, len_)) ok_ = false;
    // Emptied even after a failure. Otherwise a full buffer would leave put() with no room to take
    // anything, and its loop would not end.
    len_ = 0;
  }
  int fd_;
  bool ok_;
  uint8_t buf_[8192];
  size_t len_ = 0;
  uint32_t crc_ = 0xFFFFFFFFu;
};

// The length goes out before the data and is not patched later, so the caller must know it
// exactly. The CRC starts after it because PNG checksums the type and data but not the length.
void chunk_start(FdOut &out, const char *type, uint32_t length) {
  out.be32(length);
  out.start_crc();
  out.put(type, 4);
}

// crc() is read before be32() puts its own four bytes through the running checksum.
void chunk_end(FdOut &out) { out.be32(out.crc()); }

// The zlib stream of the picture rows in stored blocks, with its Adler-32.
class StoredDeflate {
 public:
  // `total` must be the exact number of bytes that will be put: it sizes the blocks and decides
  // which one is marked as last.
  StoredDeflate(FdOut &out, uint32_t total) : out_(out), left_(total) {
    const uint8_t header[2] = {0x78, 0x01};
    out_.put(header, 2);
  }
  // Two header bytes, five for each block started, the data, and four of checksum. For 230720
  // bytes of rows that is 4 blocks, so 2 + 20 + 230720 + 4 = 230746.
  static uint32_t stream_size(uint32_t total) {
    return 2 + (total + kBlock - 1) / kBlock * 5 + total + 4;
  }
  void put(const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      // Reducing at every byte keeps both sums below 65521, so each fits its 16-bit half in
      // finish().
      a_ = (a_ + p[i]) % 65521;
      b_ = (b_ + a_) % 65521;
    }
    while (n > 0) {
      if (block_left_ == 0) {
        block_left_ = left_ < kBlock ? left_ : kBlock;
        // A stored block's header: the last-block flag, then the length and its complement, low
        // byte first. With 230720 bytes, three blocks carry 65535 and the fourth carries 34115,
        // which equals what is left and sets the flag.
        const uint8_t head[5] = {uint8_t(block_left_ == left_ ? 1 : 0), uint8_t(block_left_),
                                 uint8_t(block_left_ >> 8), uint8_t(~block_left_),
                                 uint8_t(~block_left_ >> 8)};
        out_.put(head, 5);
      }
      // A row may straddle two blocks; the loop then writes its remainder behind a new header.
      size_t take = block_left_ < n ? block_left_ : n;
      out_.put(p, take);
      p += take;
      n -= take;
      block_left_ -= uint32_t(take);
      left_ -= uint32_t(take);
    }
  }
  void finish() { out_.be32(b_ << 16 | a_); }

 private:
  static constexpr uint32_t kBlock = 65535;
  FdOut &out_;
  uint32_t left_;
  uint32_t block_left_ = 0;
  uint32_t a_ = 1, b_ = 0;
};

// What standard error says about one full frame on the bus.
void report_frame(uint64_t n, uint64_t bytes) {
  // The lowest bit of the divider is ignored and 0 stands for 65536, so settings of 0 and 1 both
  // print 65536.
  const uint32_t d = g.spi.divider & 0xFFFEu;
  const uint32_t divider = d == 0 ? 65536u : d;
  const double clock = g.spi.clock_hz;
  // Time on the wire at 8 clocks a byte, and below at 9. For 153600 bytes at 62.5 MHz that is
  // 19.661 ms (50.9 frames/s) and 22.118 ms (45.2 frames/s).
  const double ms8 = double(bytes) * 8.0 / clock * 1000.0;
  const double ms9 = double(bytes) * 9.0 / clock * 1000.0;
  Line<320> t;
  t.s("frame ").u(n).s(": ").u(bytes).s(" bytes, bus ").fixed(ms8, 3).s(" ms at ")
      .fixed(clock / 1e6, 3).s(" MHz (divider ").u(divider).s(", core ")
      .fixed(g.cfg.core_clock_hz / 1e6, 3).s(" MHz), ").fixed(1000.0 / ms8, 1)
      .s(" frames/s; polled at 9 clocks a byte: ").fixed(ms9, 3).s(" ms, ")
      .fixed(1000.0 / ms9, 1).s(" frames/s");
  say(t);
}

void at_exit() {
  if (!g.configured) return;
  // save_outputs() clears the flag, so outputs already saved at a stop are not written again at
  // exit; only the remaining trace is flushed.
  if (g.pending_stop) save_outputs();
  else trace_flush();
}

}  // namespace

void protocol_error(const Text &t) {
  ++g_errors_total;
  if (tracing()) {
    Line<kErrorChars + 8> l;
    l.s("error ");
    for (size_t i = 0; i < t.size(); ++i) l.c(t.data()[i]);
    trace(l);
  }
  const size_t slot = g_errors_stored;
  // With all slots taken the text is dropped here, but the total above has already counted it, and
  // report_errors() gives the number.
  if (slot >= kErrorSlots) return;
  size_t n = t.size() < kErrorChars ? t.size() : kErrorChars;
  std::memcpy(g_error_text[slot], t.data(), n);
  g_error_len[slot] = uint16_t(n);
  // Raised last, so a stop running in a signal handler that interrupts this function finds only
  // complete entries.
  g_errors_stored = slot + 1;
}

uint64_t error_total() { return g_errors_total; }

void report_errors() {
  const size_t stored = g_errors_stored;
  for (; g_errors_reported < stored; ++g_errors_reported) {
    say(g_error_text[g_errors_reported], g_error_len[g_errors_reported]);
  }
  // After 4100 errors, 4096 are listed and this is 4. The line appears again only when the number
  // has grown, and then gives the whole number, not the increase.
  const uint64_t unshown = g_errors_total - stored;
  if (unshown > g_unshown_reported) {
    g_unshown_reported = unshown;
    Line<96> l;
    l.s("... and ").u(unshown).s(" more protocol errors not listed");
    say(l);
  }
}

bool tracing() { return g_trace_fd >= 0; }

void trace(const Text &t) {
  if (g_trace_fd < 0) return;
  // Flushing before the copy keeps each line whole in the buffer. A line and its newline must fit
  // in an empty buffer, since there is no second check.
  if (g_trace_len + t.size() + 1 > sizeof g_trace_buf) trace_flush();
  std::memcpy(g_trace_buf + g_trace_len, t.data(), t.size());
  g_trace_buf[g_trace_len + t.size()] = '\n';
  g_trace_len += t.size() + 1;
}

void trace_flush() {
  if (g_trace_fd >= 0 && g_trace_len > 0) write_all(g_trace_fd, g_trace_buf, g_trace_len);
  // The buffer is emptied whether or not the write succeeded, so lines that could not be written
  // are not tried again.
  g_trace_len = 0;
}

// If the file cannot be opened the descriptor stays negative, so tracing() is false and the run
// goes on without a trace.
void trace_open() {
  if (g.cfg.trace_path[0] == '\0') return;
  g_trace_fd = open(g.cfg.trace_path, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (g_trace_fd < 0) {
    Line<kPathMax + 64> t;
    t.s("cannot open the trace file ").s(g.cfg.trace_path);
    say(t);
  }
}

void trace_close() {
  trace_flush();
  if (g_trace_fd >= 0) close(g_trace_fd);
  g_trace_fd = -1;
}

bool write_png(const char *path) {
  FdOut out(path);
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.put(kSignature, sizeof kSignature);
  chunk_start(out, "IHDR", 13);
  out.be32(kPanelWidth);
  out.be32(kPanelHeight);
  const uint8_t format[5] = {8, 2, 0, 0, 0};   // 8 bits, RGB, deflate, no filter, no interlace
  out.put(format, sizeof format);
  chunk_end(out);

  // Each row is preceded by its filter byte, so a row is 1 + 3 bytes a pixel, and the stream size
  // must count that byte too.
  constexpr uint32_t kRow = 1 + kPanelWidth * 3;
  constexpr uint32_t kRaw = kRow * kPanelHeight;
  chunk_start(out, "IDAT", StoredDeflate::stream_size(kRaw));
  StoredDeflate z(out, kRaw);
  uint8_t row[kRow];
  row[0] = 0;   // filter: none
  for (unsigned y = 0; y < kPanelHeight; ++y) {
    shown_row(y, row + 1);
    z.put(row, kRow);
  }
  z.finish();
  chunk_end(out);
  chunk_start(out, "IEND", 0);
  chunk_end(out);
  // The first point at which a failed open or write shows; until then the rows are produced
  // regardless.
  return out.finish();
}

// One "key value" pair a line, with flags as 0 or 1. Each line is built in a fixed buffer, so
// nothing is allocated when this runs at a stop.
void write_state(const char *path) {
  FdOut out(path);
  auto kv = [&out](const char *key, uint64_t value) {
    Line<96> t;
    t.s(key).c(' ').u(value).c('\n');
    out.put(t);
  };
  auto kx = [&out](const char *key, uint8_t value) {
    Line<96> t;
    t.s(key).c(' ').byte(value).c('\n');
    out.put(t);
  };
  const Panel &p = g.panel;
  kv("mapped", g.mapped);
  // Reads 1 only while the library as a whole is mapped too.
  kv("spi_mapped", g.mapped && g.spi_mapped);
  kv("spi_begun", g.spi.begun);
  kv("spi_bit_order", g.spi.bit_order);
  kv("spi_mode", g.spi.data_mode);
  kv("spi_chip_select", g.spi.chip_select);
  kv("spi_cs0_active_high", g.spi.cs_active_high[0]);
  kv("spi_cs1_active_high", g.spi.cs_active_high[1]);
  kv("spi_cs2_active_high", g.spi.cs_active_high[2]);
  kv("spi_requested_hz", g.spi.requested_hz);
  kv("spi_divider", g.spi.divider);
  kv("spi_clock_hz", uint64_t(g.spi.clock_hz + 0.5));
  kv("core_clock_hz", g.cfg.core_clock_hz);
  for (unsigned pin = 0; pin < kGpioCount; ++pin) {
    Line<64> t;
    t.s("gpio ").u(pin).s(" fsel ").u(g.fsel[pin]).s(" level ").u(line_level(pin)).c('\n');
    out.put(t);
  }
  kv("backlight", line_level(kPinBacklight));
  kv("in_reset", p.in_reset);
  kv("sleeping", p.sleeping);
  kv("display_on", p.display_on);
  kv("inverted", p.inverted);
  kx("colmod", p.colmod);
  kx("madctl", p.madctl);
  kx("lcmctrl", p.lcmctrl);
  {
    Line<96> t;
    t.s("window ").u(p.xs).c(' ').u(p.xe).c(' ').u(p.ys).c(' ').u(p.ye).c('\n');
    out.put(t);
  }
  kv("shows_picture", panel_shows_picture());
  kv("protocol_errors", g_errors_total);
  kv("full_frames", g.counters.full_frames);
  kv("bytes", g.counters.bytes);
  kv("bytes_to_panel", g.counters.bytes_to_panel);
  kv("bytes_lost", g.counters.bytes_lost);
  kv("transfers", g.counters.transfer_calls + g.counters.transfernb_calls);
  kv("transfer_calls", g.counters.transfer_calls);
  kv("transfernb_calls", g.counters.transfernb_calls);
  kv("delay_total_ms", g.delay_ms);
  kv("virtual_time_us", g.now_us);
  if (!out.finish()) {
    Line<kPathMax + 64> t;
    t.s("cannot write the state file ").s(path);
    say(t);
  }
}

void frame_written(uint64_t bytes) {
  // Counted before use, so the first frame is number 1 in both the report and the file name.
  const uint64_t n = ++g.counters.full_frames;
  if (g.cfg.report_frames) report_frame(n, bytes);
  if (g.cfg.frames_dir[0] != '\0') {
    Line<kPathMax + 32> path;
    path.s(g.cfg.frames_dir).s("/frame-");
    // Pads to three digits so that names sort in order: 7 gives frame-007.png, and 1000 gives
    // frame-1000.png.
    if (n < 100) path.c('0');
    if (n < 10) path.c('0');
    path.u(n).s(".png");
    if (!write_png(path.c_str())) {
      Line<kPathMax + 64> t;
      t.s("cannot write ").s(path.c_str());
      say(t);
    }
  }
}

void save_outputs() {
  g.pending_stop = false;
  trace_flush();
  // No picture is written for a run that never mapped the peripherals, while the state file below
  // is written regardless.
  if (g.cfg.png_path[0] != '\0' && g.ever_mapped && !write_png(g.cfg.png_path)) {
    Line<kPathMax + 64> t;
    t.s("cannot write the panel picture to ").s(g.cfg.png_path);
    say(t);
  }
  if (g.cfg.state_path[0] != '\0') write_state(g.cfg.state_path);
  report_errors();
}

// atexit() runs a handler once per registration, so repeated calls must register it only once.
void install_exit_handler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(at_exit);
}

}  // namespace detail

using namespace detail;

bool save_png(const char *path) {
  ensure_configured();
  return path != nullptr && write_png(path);
}

// Appends only the errors stored since the last call. The same vector is returned each time, so a
// later call may move its strings and clear_protocol_errors() empties it. It allocates, unlike the
// recording side.
const std::vector<std::string> &protocol_errors() {
  ensure_configured();
  const size_t stored = g_errors_stored;
  while (g_errors.size() < stored) {
    const size_t i = g_errors.size();
    g_errors.emplace_back(g_error_text[i], g_error_len[i]);
  }
  return g_errors;
}

uint64_t protocol_error_count() {
  ensure_configured();
  return g_errors_total;
}

// The counters and the copy must be reset together: a vector left longer than the stored count
// would keep protocol_errors() from picking up new entries.
void clear_protocol_errors() {
  forget_refusals();
  g_errors_stored = 0;
  g_errors_total = 0;
  g_errors_reported = 0;
  g_unshown_reported = 0;
  g_errors.clear();
}

}  // namespace bcm2835_emu
