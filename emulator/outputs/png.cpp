// PNG pictures of what the glass shows: at the stop, and after every completed memory write
// when asked, each turned and enlarged as configured. The image data is compressed with zlib
// working in a static arena, so no picture touches the heap and every one can be written from
// a signal handler; only a picture asked for while a signal has interrupted the compressor is
// stored (uncompressed deflate) instead.
#include "outputs/png.h"

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <utility>
#include <zlib.h>

#include "machine/config.h"
#include "machine/machine.h"
#include "outputs/writers.h"
#include "support/text.h"

namespace bcm2835_emu {
namespace detail {

namespace {

// Each picture row is led by its filter type; "up" makes the rows that enlarging repeats, and
// the many rows a flat picture has alike, all zeros.
constexpr uint8_t kFilterUp = 2;
constexpr size_t kRowMax = kPanelHeight * kMaxScale * 3;
constexpr size_t kChunkData = 8192;   // image data per chunk

// Image data as a run of chunks, each written when its buffer is full.
class Chunks {
 public:
  Chunks(FdOut &out, const char *type, uint32_t *sequence)
      : out_(out), type_(type), sequence_(sequence) {}
  uint8_t *space() { return buf_ + len_; }
  size_t room() const { return sizeof buf_ - len_; }
  void commit(size_t n) {
    len_ += n;
    if (len_ == sizeof buf_) flush();
  }
  void put(const uint8_t *p, size_t n) {
    while (n > 0) {
      const size_t take = n < room() ? n : room();
      std::memcpy(space(), p, take);
      commit(take);
      p += take;
      n -= take;
    }
  }
  void flush() {
    if (len_ == 0) return;
    png_chunk_start(out_, type_, uint32_t(len_ + (sequence_ ? 4 : 0)));
    if (sequence_) out_.be32((*sequence_)++);
    out_.put(buf_, len_);
    png_chunk_end(out_);
    len_ = 0;
  }

 private:
  FdOut &out_;
  const char *type_;
  uint32_t *sequence_;
  uint8_t buf_[kChunkData];
  size_t len_ = 0;
};

// Turned, enlarged rows of the glass as it is now, each led by its filter type.
class Rows {
 public:
  explicit Rows(const Orientation &o)
      : o_(o), glass_(st7789_glass(panel)), bytes_(oriented_width(o) * 3) {}
  unsigned count() const { return oriented_height(o_); }
  size_t size() const { return 1 + bytes_; }
  // Rows in order from 0: each filtered against the one made before it.
  const uint8_t *make(unsigned y) {
    std::swap(cur_, prev_);
    oriented_row(panel.mem, glass_, o_, y, cur_);
    filtered_[0] = kFilterUp;
    for (size_t i = 0; i < bytes_; ++i) filtered_[1 + i] = uint8_t(cur_[i] - (y == 0 ? 0 : prev_[i]));
    return filtered_;
  }

 private:
  Orientation o_;
  Glass glass_;
  size_t bytes_;
  uint8_t a_[kRowMax], b_[kRowMax], filtered_[1 + kRowMax];
  uint8_t *cur_ = a_, *prev_ = b_;
};

// zlib's memory: a stream at the default settings takes about 262 KB (window, hash chains,
// pending output). The arena is handed out afresh for every picture.
alignas(16) uint8_t g_arena[288 * 1024];
size_t g_arena_used = 0;
volatile sig_atomic_t g_compressing = 0;   // a picture is being compressed

voidpf arena_alloc(voidpf, uInt items, uInt size) {
  const size_t n = (size_t(items) * size + 15) & ~size_t(15);
  if (n > sizeof g_arena - g_arena_used) return Z_NULL;
  void *p = g_arena + g_arena_used;
  g_arena_used += n;
  return p;
}
void arena_free(voidpf, voidpf) {}

bool deflate_rows(Rows &rows, Chunks &chunks) {
  z_stream z{};
  z.zalloc = arena_alloc;
  z.zfree = arena_free;
  g_arena_used = 0;
  if (deflateInit(&z, Z_DEFAULT_COMPRESSION) != Z_OK) return false;
  const unsigned count = rows.count();
  for (unsigned y = 0; y <= count; ++y) {
    const bool last = y == count;
    z.next_in = last ? nullptr : const_cast<uint8_t *>(rows.make(y));
    z.avail_in = last ? 0 : uInt(rows.size());
    int status;
    do {
      z.next_out = chunks.space();
      z.avail_out = uInt(chunks.room());
      status = deflate(&z, last ? Z_FINISH : Z_NO_FLUSH);
      chunks.commit(chunks.room() - z.avail_out);
    } while (z.avail_out == 0 || (last && status != Z_STREAM_END));
  }
  deflateEnd(&z);
  return true;
}

// The zlib stream in stored blocks, with its Adler-32: no compressor state at all.
void store_rows(Rows &rows, Chunks &chunks) {
  constexpr uint32_t kBlock = 65535;
  const uint8_t header[2] = {0x78, 0x01};
  chunks.put(header, 2);
  uint32_t left = uint32_t(rows.size()) * rows.count(), block_left = 0, a = 1, b = 0;
  for (unsigned y = 0; y < rows.count(); ++y) {
    const uint8_t *p = rows.make(y);
    size_t n = rows.size();
    for (size_t i = 0; i < n; ++i) {
      a = (a + p[i]) % 65521;
      b = (b + a) % 65521;
    }
    while (n > 0) {
      if (block_left == 0) {
        block_left = left < kBlock ? left : kBlock;
        const uint8_t head[5] = {uint8_t(block_left == left ? 1 : 0), uint8_t(block_left),
                                 uint8_t(block_left >> 8), uint8_t(~block_left),
                                 uint8_t(~block_left >> 8)};
        chunks.put(head, 5);
      }
      const size_t take = block_left < n ? block_left : n;
      chunks.put(p, take);
      p += take;
      n -= take;
      block_left -= uint32_t(take);
      left -= uint32_t(take);
    }
  }
  const uint8_t adler[4] = {uint8_t(b >> 8), uint8_t(b), uint8_t(a >> 8), uint8_t(a)};
  chunks.put(adler, 4);
}

// The pictures being written, for discard_partial_picture.
// This module's part of the machine.
constexpr int kNesting = Pictures::kNesting;
constexpr auto &g_partial = machine.outputs.pictures.partial;
constexpr volatile sig_atomic_t &g_partial_depth = machine.outputs.pictures.partial_depth;
constexpr uint64_t &g_frames_saved = machine.outputs.pictures.frames_saved;
constexpr bool &g_frames_refused = machine.outputs.pictures.frames_refused;

// A relative path as the program's working folder makes it: the line must be of use to the
// user in another folder.
void absolute(Text &t, const char *path) {
  if (path[0] != '/') {
    char cwd[kPathMax];
    if (getcwd(cwd, sizeof cwd) != nullptr) t.s(cwd).c('/');
  }
  t.s(path);
}

Orientation png_orientation() { return Orientation{cfg.png_turns, cfg.png_scale}; }

// A folder that takes no frame takes none of the next ones either (each would be compressed
// for nothing): the first failure is said, and the run's frames end there.
void save_frame() {
  if (g_frames_refused) return;
  const uint64_t n = ++g_frames_saved;
  Line<kPathMax + 32> path;
  path.s(cfg.frames_dir).s("/frame-");
  if (n < 100) path.c('0');
  if (n < 10) path.c('0');
  path.u(n).s(".png");
  errno = 0;
  if (write_png(path.c_str(), png_orientation())) return;
  g_frames_refused = true;
  cannot_write("", path.c_str(), "BCM2835_EMU_PNG_FRAMES", true, "; no later frame is saved");
}

}  // namespace

void png_signature(FdOut &out) {
  static const uint8_t kSignature[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  out.put(kSignature, sizeof kSignature);
}

void png_chunk_start(FdOut &out, const char *type, uint32_t length) {
  out.be32(length);
  out.start_crc();
  out.put(type, 4);
}

void png_chunk_end(FdOut &out) { out.be32(out.crc()); }

void png_header(FdOut &out, const Orientation &o) {
  png_chunk_start(out, "IHDR", 13);
  out.be32(oriented_width(o));
  out.be32(oriented_height(o));
  const uint8_t format[5] = {8, 2, 0, 0, 0};   // 8 bits, RGB, deflate, adaptive filters, no interlace
  out.put(format, sizeof format);
  png_chunk_end(out);
}

void png_image_data(FdOut &out, const char *type, uint32_t *sequence, const Orientation &o) {
  Rows rows(o);
  Chunks chunks(out, type, sequence);
  if (g_compressing) {
    store_rows(rows, chunks);
  } else {
    g_compressing = 1;
    if (!deflate_rows(rows, chunks)) store_rows(rows, chunks);
    g_compressing = 0;
  }
  chunks.flush();
}

bool write_png(const char *path, const Orientation &o) {
  const int depth = g_partial_depth;
  if (depth >= kNesting) return false;
  Line<kPathMax + 8> partial;
  partial.s(path).s(".part");
  if (partial.size() != std::strlen(path) + 5) return false;   // the path is too long
  char *part = g_partial[depth];
  std::memcpy(part, partial.c_str(), partial.size() + 1);
  g_partial_depth = depth + 1;
  bool ok;
  {
    FdOut out(part);
    png_signature(out);
    png_header(out, o);
    png_image_data(out, "IDAT", nullptr, o);
    png_chunk_start(out, "IEND", 0);
    png_chunk_end(out);
    ok = out.finish();
  }
  ok = ok && rename(part, path) == 0;
  if (!ok) unlink(part);
  g_partial_depth = depth;
  return ok;
}

void discard_partial_picture() {
  for (int i = 0; i < g_partial_depth; ++i) unlink(g_partial[i]);
}

uint32_t png_wants() {
  return kind_bit(What::PowerOn) | kind_bit(What::Stop) |
         (cfg.frames_dir[0] != '\0' ? kind_bit(What::MemoryWrite) : 0);
}

void png_listen(const ModelEvent &e) {
  switch (e.what) {
    case What::PowerOn:
      g_frames_saved = 0;
      g_frames_refused = false;
      break;
    case What::MemoryWrite:
      if (cfg.frames_dir[0] != '\0' && e.n > 0 && e.b != kStillOpen) save_frame();
      break;
    case What::Stop:
      if (cfg.png_path[0] != '\0' && soc.ever_started) {
        errno = 0;
        if (!write_png(cfg.png_path, png_orientation())) {
          cannot_write("the panel picture to ", cfg.png_path, "BCM2835_EMU_PNG");
        } else if (cfg.png_by_default) {
          // Every program on the emulated Pi, ours or one's own, says where its picture went
          // when the user did not choose the place (BCM2835_EMU_PNG names it otherwise).
          Line<kPathMax * 2 + 64> t;
          t.s("the panel's last picture: ");
          absolute(t, cfg.png_path);
          say(t);
        }
      }
      break;
    default: break;
  }
}

void say_where_pictures_go(Text &t) {
  if (cfg.png_path[0] == '\0') {
    t.s("no picture is saved (BCM2835_EMU_PNG is empty)");
  } else {
    t.s("the panel's last picture goes to ");
    absolute(t, cfg.png_path);
  }
  if (cfg.frames_dir[0] != '\0') {
    t.s(", every frame to ");
    absolute(t, cfg.frames_dir);
  }
}

}  // namespace detail

bool save_png(const char *path) {
  detail::ensure_configured();
  return path != nullptr && detail::write_png(path, detail::png_orientation());
}

}  // namespace bcm2835_emu
