// PNG pictures of what the glass shows: at the stop, and after every full frame when asked.
// The picture is stored (uncompressed) deflate, so it needs no compressor state and can be
// written from a signal handler.
#include "emu_config.h"
#include "emu_fd_out.h"
#include "emu_soc.h"
#include "emu_st7789.h"
#include "emu_writers.h"

namespace bcm2835_emu {
namespace detail {

namespace {

void chunk_start(FdOut &out, const char *type, uint32_t length) {
  out.be32(length);
  out.start_crc();
  out.put(type, 4);
}

void chunk_end(FdOut &out) { out.be32(out.crc()); }

// The zlib stream of the picture rows in stored blocks, with its Adler-32.
class StoredDeflate {
 public:
  StoredDeflate(FdOut &out, uint32_t total) : out_(out), left_(total) {
    const uint8_t header[2] = {0x78, 0x01};
    out_.put(header, 2);
  }
  static uint32_t stream_size(uint32_t total) {
    return 2 + (total + kBlock - 1) / kBlock * 5 + total + 4;
  }
  void put(const uint8_t *p, size_t n) {
    for (size_t i = 0; i < n; ++i) {
      a_ = (a_ + p[i]) % 65521;
      b_ = (b_ + a_) % 65521;
    }
    while (n > 0) {
      if (block_left_ == 0) {
        block_left_ = left_ < kBlock ? left_ : kBlock;
        const uint8_t head[5] = {uint8_t(block_left_ == left_ ? 1 : 0), uint8_t(block_left_),
                                 uint8_t(block_left_ >> 8), uint8_t(~block_left_),
                                 uint8_t(~block_left_ >> 8)};
        out_.put(head, 5);
      }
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

void save_frame(uint64_t n) {
  Line<kPathMax + 32> path;
  path.s(cfg.frames_dir).s("/frame-");
  if (n < 100) path.c('0');
  if (n < 10) path.c('0');
  path.u(n).s(".png");
  if (!write_png(path.c_str())) {
    Line<kPathMax + 64> t;
    t.s("cannot write ").s(path.c_str());
    say(t);
  }
}

}  // namespace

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

  constexpr uint32_t kRow = 1 + kPanelWidth * 3;
  constexpr uint32_t kRaw = kRow * kPanelHeight;
  chunk_start(out, "IDAT", StoredDeflate::stream_size(kRaw));
  StoredDeflate z(out, kRaw);
  uint8_t row[kRow];
  row[0] = 0;   // filter: none
  for (unsigned y = 0; y < kPanelHeight; ++y) {
    st7789_shown_row(y, row + 1);
    z.put(row, kRow);
  }
  z.finish();
  chunk_end(out);
  chunk_start(out, "IEND", 0);
  chunk_end(out);
  return out.finish();
}

uint32_t png_wants() {
  return kind_bit(What::Stop) | (cfg.frames_dir[0] != '\0' ? kind_bit(What::FullFrame) : 0);
}

void png_listen(const ModelEvent &e) {
  if (e.what == What::FullFrame && cfg.frames_dir[0] != '\0') save_frame(e.n);
  if (e.what == What::Stop && cfg.png_path[0] != '\0' && soc.ever_started &&
      !write_png(cfg.png_path)) {
    Line<kPathMax + 64> t;
    t.s("cannot write the panel picture to ").s(cfg.png_path);
    say(t);
  }
}

}  // namespace detail

bool save_png(const char *path) {
  detail::ensure_configured();
  return path != nullptr && detail::write_png(path);
}

}  // namespace bcm2835_emu
