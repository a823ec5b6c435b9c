/*
 * Decodes PNG, JPEG, GIF and BMP data into a malloc'd MediaPicture and plays GIF animations frame
 * by frame. Media_LoadFile and Media_LoadMemory both end in load, which picks the decoder from the
 * leading bytes; each decoder compares the size from the header with the pixel limit before it
 * allocates the pixels. A still from a GIF is the first frame of a temporary MediaAnimation, so
 * stills and animations share one composing path. A MediaAnimation has to be opened first, then
 * asked for frames in order, because each frame is drawn over the canvas the last one left.
 * Statuses are returned, while the words about a failure go to set_detail.
 */
#include "media_image.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

// jpeglib.h needs FILE and size_t declared before it.
#include <gif_lib.h>
#include <jerror.h>
#include <jpeglib.h>
#include <spng.h>

#include "GUI_BMPfile.h"
#include "GUI_Paint.h"
#include "GUI_Paint_internal.h"
#include "media_detail.h"

namespace {

using media::set_detail;

// A file larger than this is not read at all: no picture the limit lets through needs more.
constexpr off_t kMaxFileBytes = off_t{256} << 20;

enum class Kind { Unknown, Png, Jpeg, Gif, Bmp };

// The length is tested before any byte is read, so empty or very short input, even with a null
// pointer, comes out as Unknown.
Kind sniff(const uint8_t *d, size_t n) {
  if (n >= 8 && std::memcmp(d, "\x89PNG\r\n\x1a\n", 8) == 0) return Kind::Png;
  if (n >= 3 && d[0] == 0xFF && d[1] == 0xD8 && d[2] == 0xFF) return Kind::Jpeg;
  if (n >= 6 && (std::memcmp(d, "GIF87a", 6) == 0 || std::memcmp(d, "GIF89a", 6) == 0)) return Kind::Gif;
  if (n >= 2 && d[0] == 'B' && d[1] == 'M') return Kind::Bmp;
  return Kind::Unknown;
}

// A limit of 0 means the default here, not that nothing is allowed.
uint64_t limit_of(uint64_t max_pixels) { return max_pixels ? max_pixels : MEDIA_DEFAULT_MAX_PIXELS; }

// Records the words and returns the status together, so a caller can refuse a picture in one
// return statement.
int too_large(uint64_t w, uint64_t h, uint64_t limit) {
  set_detail(std::to_string(w) + " x " + std::to_string(h) + " is more than " +
             std::to_string(limit) + " pixels");
  return MEDIA_ERR_TOO_LARGE;
}

// Does not release a buffer p already holds: the caller frees that first. The new bytes are
// uninitialised. On failure pixels is null and the other fields keep their old values.
bool allocate(MediaPicture *p, uint32_t w, uint32_t h, uint32_t channels) {
  // Widening w first makes the whole product size_t: 40000 x 40000 x 4 is 6,400,000,000, which
  // would wrap in 32 bits.
  p->pixels = static_cast<uint8_t *>(std::malloc(size_t{w} * h * channels));
  if (!p->pixels) return false;
  p->width = w;
  p->height = h;
  p->channels = channels;
  return true;
}

// ---- EXIF orientation -------------------------------------------------------------------

// The Orientation tag (0x0112) of the first image directory of a TIFF-structured EXIF block;
// 1 (upright) when there is none or the block is damaged. Only the bytes inside the block are
// ever read.
unsigned exif_orientation(const uint8_t *t, size_t n) {
  // The TIFF header takes 8 bytes: the byte order (II or MM), the number 42, and the offset of the
  // first directory. From here on n - 2 cannot wrap below zero.
  if (n < 8) return 1;
  const bool le = t[0] == 'I' && t[1] == 'I';
  if (!le && !(t[0] == 'M' && t[1] == 'M')) return 1;
  auto u16 = [&](size_t at) -> unsigned { return le ? t[at] | t[at + 1] << 8 : t[at] << 8 | t[at + 1]; };
  // Each byte is cast before its shift, because a byte of 0x80 or more moved up by 24 does not fit
  // the int it would be promoted to.
  auto u32 = [&](size_t at) -> uint32_t {
    return le ? uint32_t(t[at]) | uint32_t(t[at + 1]) << 8 | uint32_t(t[at + 2]) << 16 | uint32_t(t[at + 3]) << 24
              : uint32_t(t[at]) << 24 | uint32_t(t[at + 1]) << 16 | uint32_t(t[at + 2]) << 8 | uint32_t(t[at + 3]);
  };
  if (u16(2) != 42) return 1;
  const uint32_t ifd = u32(4);
  // Leaves room for the two-byte entry count that is read next.
  if (ifd > n - 2) return 1;
  const unsigned entries = u16(ifd);
  for (unsigned i = 0; i < entries; ++i) {
    // Entries of 12 bytes follow the count. The sum is done in size_t, and the check below stops
    // at the first entry that would run past the block, however many entries the count claims.
    const size_t e = size_t{ifd} + 2 + size_t{i} * 12;
    if (e + 12 > n) return 1;
    // Type 3 is a 16-bit value, stored in the first two bytes of the value field, 8 bytes into the
    // entry. In big-endian order 00 06 there gives 6.
    if (u16(e) == 0x0112 && u16(e + 2) == 3) {
      const unsigned v = u16(e + 8);
      return v >= 1 && v <= 8 ? v : 1;
    }
  }
  return 1;
}

// The picture turned upright for an EXIF orientation (2..8); false when out of memory.
bool apply_orientation(MediaPicture *p, unsigned o) {
  // Upright and unknown values return without a copy. When memory runs out the picture is left as
  // it was and still belongs to the caller, who has to free it.
  if (o <= 1 || o > 8) return true;
  const uint32_t W = p->width, H = p->height, c = p->channels;
  const bool swap = o >= 5;
  MediaPicture out{};
  // Orientations 5 to 8 include a quarter turn, so the sides change places.
  if (!allocate(&out, swap ? H : W, swap ? W : H, c)) return false;
  for (uint32_t oy = 0; oy < out.height; ++oy) {
    for (uint32_t ox = 0; ox < out.width; ++ox) {
      uint32_t sx = ox, sy = oy;
      // Finds the source pixel for each output pixel. With orientation 6 and a 3 x 2 source the
      // output is 2 x 3: its (0, 0) comes from (0, 1), the bottom left, and its (1, 0) from (0,
      // 0), which is a clockwise quarter turn.
      switch (o) {
        case 2: sx = W - 1 - ox; break;
        case 3: sx = W - 1 - ox; sy = H - 1 - oy; break;
        case 4: sy = H - 1 - oy; break;
        case 5: sx = oy; sy = ox; break;
        case 6: sx = oy; sy = H - 1 - ox; break;
        case 7: sx = W - 1 - oy; sy = H - 1 - ox; break;
        case 8: sx = W - 1 - oy; sy = ox; break;
      }
      std::memcpy(out.pixels + (size_t{oy} * out.width + ox) * c, p->pixels + (size_t{sy} * W + sx) * c, c);
    }
  }
  // The old pixels go only after the last one has been copied; then p takes over the new buffer.
  std::free(p->pixels);
  *p = out;
  return true;
}

// ---- PNG ----------------------------------------------------------------------------------

struct SpngFree {
  void operator()(spng_ctx *c) const { spng_ctx_free(c); }
};

// The order matters: header, limit, transparency, output format, pixels, and last the orientation,
// which needs the finished picture. A failure after allocate frees the pixels again, so the caller
// gets an empty picture.
int load_png(const uint8_t *data, size_t size, uint64_t limit, MediaPicture *out) {
  std::unique_ptr<spng_ctx, SpngFree> ctx(spng_ctx_new(0));
  if (!ctx) return MEDIA_ERR_NO_MEMORY;
  // Ancillary chunks are bounded too, so a file cannot make the decoder hoard text chunks.
  spng_set_png_buffer(ctx.get(), data, size);
  // 16 MiB for a single chunk and 64 MiB for the chunks the decoder keeps.
  spng_set_chunk_limits(ctx.get(), 1u << 24, 1u << 26);
  spng_ihdr ihdr{};
  if (const int e = spng_get_ihdr(ctx.get(), &ihdr)) {
    set_detail(spng_strerror(e));
    return e == SPNG_EWIDTH || e == SPNG_EHEIGHT || e == SPNG_EUSER_WIDTH || e == SPNG_EUSER_HEIGHT
               ? MEDIA_ERR_TOO_LARGE : MEDIA_ERR_CORRUPT;
  }
  if (uint64_t{ihdr.width} * ihdr.height > limit) return too_large(ihdr.width, ihdr.height, limit);
  // Reading the transparency chunk reads every chunk before the pixels: a damaged one is
  // said here, in the decoder's words about it.
  spng_trns trns{};
  const int trns_status = spng_get_trns(ctx.get(), &trns);
  // SPNG_ECHUNKAVAIL just says the file has no transparency chunk, which is normal.
  if (trns_status != 0 && trns_status != SPNG_ECHUNKAVAIL) {
    set_detail(spng_strerror(trns_status));
    return MEDIA_ERR_CORRUPT;
  }
  // A palette, grey or RGB file without an alpha channel still gets four channels when it has a
  // transparency chunk; SPNG_DECODE_TRNS then writes that chunk into the alpha bytes.
  const bool alpha = ihdr.color_type == SPNG_COLOR_TYPE_GRAYSCALE_ALPHA ||
                     ihdr.color_type == SPNG_COLOR_TYPE_TRUECOLOR_ALPHA || trns_status == 0;
  const int fmt = alpha ? SPNG_FMT_RGBA8 : SPNG_FMT_RGB8;
  size_t bytes = 0;
  if (const int e = spng_decoded_image_size(ctx.get(), fmt, &bytes)) {
    set_detail(spng_strerror(e));
    return MEDIA_ERR_CORRUPT;
  }
  if (!allocate(out, ihdr.width, ihdr.height, alpha ? 4 : 3)) return MEDIA_ERR_NO_MEMORY;
  if (const int e = spng_decode_image(ctx.get(), out->pixels, bytes, fmt, alpha ? SPNG_DECODE_TRNS : 0)) {
    set_detail(spng_strerror(e));
    Media_FreePicture(out);
    return MEDIA_ERR_CORRUPT;
  }
  spng_exif exif{};
  // A non-zero status, as when there is no EXIF chunk, leaves the picture as decoded.
  if (spng_get_exif(ctx.get(), &exif) == 0 && !apply_orientation(out, exif_orientation(
                                                   reinterpret_cast<const uint8_t *>(exif.data), exif.length))) {
    Media_FreePicture(out);
    return MEDIA_ERR_NO_MEMORY;
  }
  return MEDIA_OK;
}

// ---- JPEG ---------------------------------------------------------------------------------

struct JpegError {
  // Has to stay the first member: the decoder knows only a pointer to mgr, and jpeg_fail casts
  // that pointer back to the whole JpegError to reach jump.
  jpeg_error_mgr mgr;
  std::jmp_buf jump;
};

// Installed as error_exit, which libjpeg requires not to return; control goes back to the setjmp
// in decode_jpeg instead.
[[noreturn]] void jpeg_fail(j_common_ptr cinfo) {
  char text[JMSG_LENGTH_MAX];
  (*cinfo->err->format_message)(cinfo, text);
  set_detail(text);
  // The temporary string handed to set_detail is already destroyed by now; longjmp would skip its
  // destructor.
  std::longjmp(reinterpret_cast<JpegError *>(cinfo->err)->jump, 1);
}

// Warnings about damaged data are failures here: the decoder would go on and fill the rest of
// the picture with grey, and that picture must not replace a good one on the panel.
void jpeg_message(j_common_ptr cinfo, int level) {
  // Negative levels are warnings, zero and above are trace messages. Warnings not listed below are
  // dropped and decoding goes on.
  if (level >= 0) return;
  switch (cinfo->err->msg_code) {
    case JWRN_JPEG_EOF:
    case JWRN_HIT_MARKER:
    case JWRN_HUFF_BAD_CODE:
    case JWRN_MUST_RESYNC:
    case JWRN_BOGUS_PROGRESSION:
      jpeg_fail(cinfo);
    default:
      break;
  }
}

// Sees only markers that jpeg_save_markers asked for before the header was read. APP1 can hold
// other data such as XMP, hence the test for the Exif prefix; those six bytes are skipped because
// TIFF offsets count from the byte after them. The first EXIF block found decides.
unsigned jpeg_orientation(j_decompress_ptr cinfo) {
  for (jpeg_saved_marker_ptr m = cinfo->marker_list; m; m = m->next) {
    if (m->marker == JPEG_APP0 + 1 && m->data_length > 6 && std::memcmp(m->data, "Exif\0\0", 6) == 0)
      return exif_orientation(m->data + 6, m->data_length - 6);
  }
  return 1;
}

// Nothing with a destructor lives in this frame: a longjmp from the decoder leaves it.
int decode_jpeg(const uint8_t *data, size_t size, uint64_t limit, const MediaLoadOptions *opts,
                MediaPicture *out, unsigned *orientation) {
  jpeg_decompress_struct cinfo;
  JpegError err;
  // Volatile because it changes after setjmp and is read after a longjmp; a plain local would have
  // an indeterminate value there and the free could get a wrong pointer.
  uint8_t *volatile pixels = nullptr;
  cinfo.err = jpeg_std_error(&err.mgr);
  err.mgr.error_exit = jpeg_fail;
  err.mgr.emit_message = jpeg_message;
  // Returns 0 when set and 1 when jpeg_fail jumps back. It comes before the first decoder call
  // that can fail, and frees whatever exists at that moment; pixels may still be null, which free
  // accepts.
  if (setjmp(err.jump)) {
    jpeg_destroy_decompress(&cinfo);
    std::free(pixels);
    return MEDIA_ERR_CORRUPT;
  }
  // Clears the struct apart from err, so the error manager is set before this call and the memory
  // limit after it. With the default limit that is 24,000,000 x 8 = 192,000,000 bytes, below the 1
  // GiB cap.
  jpeg_create_decompress(&cinfo);
  // Progressive pictures keep every coefficient of the full-size picture: bounded as well.
  cinfo.mem->max_memory_to_use = static_cast<long>(std::min<uint64_t>(limit * 8, uint64_t{1} << 30));
  jpeg_mem_src(&cinfo, data, static_cast<unsigned long>(size));
  // Must precede jpeg_read_header, which otherwise skips APP1 and loses the orientation. 0xFFFF
  // keeps the marker at full length.
  jpeg_save_markers(&cinfo, JPEG_APP0 + 1, 0xFFFF);
  jpeg_read_header(&cinfo, TRUE);
  *orientation = jpeg_orientation(&cinfo);
  // Refused before RGB output is asked for, since the library has no conversion from these two to
  // RGB.
  if (cinfo.jpeg_color_space == JCS_CMYK || cinfo.jpeg_color_space == JCS_YCCK) {
    set_detail("CMYK JPEG");
    jpeg_destroy_decompress(&cinfo);
    return MEDIA_ERR_UNSUPPORTED;
  }
  cinfo.out_color_space = JCS_RGB;
  // The largest reduction by 1/2, 1/4 or 1/8 that still leaves at least the fitted size.
  if (opts && opts->box_width && opts->box_height) {
    // The box is meant for the upright picture while the decoder works on the stored one, so the
    // sides are exchanged for the fit and the result is exchanged back.
    const bool swap = *orientation >= 5;
    uint32_t tw = 0, th = 0;
    Media_FitSize(swap ? cinfo.image_height : cinfo.image_width, swap ? cinfo.image_width : cinfo.image_height,
                  opts->box_width, opts->box_height, opts->fit, &tw, &th);
    if (swap) std::swap(tw, th);
    for (unsigned d = 8; d > 1; d /= 2) {
      // The decoder rounds scaled sides up, and so does this test. A 6000 x 4000 photo fitted into
      // 800 x 480 needs 720 x 480; with d = 8 it becomes 750 x 500, which covers that, so the
      // eighth is taken.
      if ((cinfo.image_width + d - 1) / d >= tw && (cinfo.image_height + d - 1) / d >= th) {
        cinfo.scale_num = 1;
        cinfo.scale_denom = d;
        break;
      }
    }
  }
  // The limit applies to the size after scaling: a 12000 x 8000 photo is over the default at full
  // size, but at one eighth it is 1500 x 1000 and passes.
  jpeg_calc_output_dimensions(&cinfo);
  if (uint64_t{cinfo.output_width} * cinfo.output_height > limit) {
    // Copied out before the decoder is destroyed, for the message.
    const uint32_t w = cinfo.output_width, h = cinfo.output_height;
    jpeg_destroy_decompress(&cinfo);
    return too_large(w, h, limit);
  }
  jpeg_start_decompress(&cinfo);
  const size_t row = size_t{cinfo.output_width} * 3;
  pixels = static_cast<uint8_t *>(std::malloc(row * cinfo.output_height));
  if (!pixels) {
    jpeg_destroy_decompress(&cinfo);
    return MEDIA_ERR_NO_MEMORY;
  }
  // A call may deliver fewer than the four rows offered, so the loop follows output_scanline,
  // which the library advances itself.
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW rows[4];
    // Pointers past the end are held at the last row, so none leaves the buffer: at row 8 of 10
    // they are rows 8, 9, 9 and 9.
    for (unsigned k = 0; k < 4; ++k)
      rows[k] = pixels + row * std::min<size_t>(cinfo.output_scanline + k, cinfo.output_height - 1);
    jpeg_read_scanlines(&cinfo, rows, 4);
  }
  // This can still fail and jump, and pixels is then freed by the setjmp branch. Only after it
  // does the buffer pass to out, so out stays untouched on every failure.
  jpeg_finish_decompress(&cinfo);
  out->width = cinfo.output_width;
  out->height = cinfo.output_height;
  out->channels = 3;
  out->pixels = pixels;
  jpeg_destroy_decompress(&cinfo);
  return MEDIA_OK;
}

// Turns the picture outside the setjmp frame, once the decoder is gone.
int load_jpeg(const uint8_t *data, size_t size, uint64_t limit, const MediaLoadOptions *opts, MediaPicture *out) {
  unsigned orientation = 1;
  const int status = decode_jpeg(data, size, limit, opts, out, &orientation);
  if (status != MEDIA_OK) return status;
  if (!apply_orientation(out, orientation)) {
    Media_FreePicture(out);
    return MEDIA_ERR_NO_MEMORY;
  }
  return MEDIA_OK;
}

// ---- BMP, through the paint library's readers ---------------------------------------------

uint32_t le32(const uint8_t *p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// Takes the size and depth from data, but the reader opens path again itself, which is why BMP
// needs a file and not just bytes.
int load_bmp(const char *path, const uint8_t *data, size_t size, uint64_t limit, MediaPicture *out) {
  if (size < BMP_FILE_HEADER_SIZE + BMP_INFO_HEADER_SIZE) {
    set_detail("the file ends inside its headers");
    return MEDIA_ERR_CORRUPT;
  }
  // Width, height and bits per pixel stand at offsets 18, 22 and 28. The height is signed,
  // negative when rows are stored top first.
  const int32_t w = static_cast<int32_t>(le32(data + 18));
  const int32_t raw_h = static_cast<int32_t>(le32(data + 22));
  const unsigned bits = data[28] | data[29] << 8;
  // Negated in 64 bits, as the lowest int32_t has no positive counterpart in 32.
  const int64_t h = raw_h < 0 ? -int64_t{raw_h} : raw_h;
  // The uint16_t casts for Paint_NewImage further down depend on this range.
  if (w <= 0 || h == 0 || w > BMP_MAX_SIDE || h > BMP_MAX_SIDE) {
    set_detail("a side of " + std::to_string(w) + " x " + std::to_string(raw_h) + " is out of range");
    return MEDIA_ERR_TOO_LARGE;
  }
  if (uint64_t(w) * uint64_t(h) > limit) return too_large(uint64_t(w), uint64_t(h), limit);
  int (*reader)(const char *, uint16_t, uint16_t) = nullptr;
  switch (bits) {
    case 1: reader = GUI_LoadBmp; break;
    case 4: reader = GUI_LoadBmp_4Gray; break;
    case 24: reader = GUI_LoadBmp_RGB; break;
    default:
      set_detail(std::to_string(bits) + "-bit BMP (1, 4 and 24 bits are read)");
      return MEDIA_ERR_UNSUPPORTED;
  }
  std::vector<uint8_t> canvas;
  try {
    // Two bytes a pixel for RGB565; 0xFF throughout is white.
    canvas.assign(size_t(w) * size_t(h) * 2, 0xFF);
  } catch (const std::bad_alloc &) {
    return MEDIA_ERR_NO_MEMORY;
  }
  // The readers draw into the canvas: lend them one of the picture's size, quietly, and give
  // the caller's canvas back whatever they did.
  const PaintImage saved = Paint;
  const bool was_quiet = Paint_IsQuiet();
  Paint_SetQuiet(1);
  Paint_NewImage(canvas.data(), uint16_t(w), uint16_t(h), ROTATE_0, WHITE);
  const int read = reader(path, 0, 0);
  // Restored before the result is looked at, so the failure returns below also leave the caller's
  // canvas and quiet setting as they were.
  Paint = saved;
  Paint_SetQuiet(was_quiet);
  if (read != GUI_BMP_DRAWN) {
    set_detail("the BMP reader refused it (reason " + std::to_string(read) + ")");
    return read == GUI_BMP_NO_MEMORY ? MEDIA_ERR_NO_MEMORY : MEDIA_ERR_CORRUPT;
  }
  if (!allocate(out, uint32_t(w), uint32_t(h), 3)) return MEDIA_ERR_NO_MEMORY;
  for (size_t i = 0, n = size_t(w) * size_t(h); i < n; ++i) {
    // The canvas holds the high byte first. The top bits of each part are repeated in its low bits
    // so that the full range is reached: r = 31 gives 248 | 7 = 255, r = 16 gives 128 | 4 = 132.
    // Detail finer than RGB565 is gone by this point.
    const unsigned v = canvas[2 * i] << 8 | canvas[2 * i + 1];
    const unsigned r = v >> 11, g = (v >> 5) & 0x3F, b = v & 0x1F;
    out->pixels[3 * i] = uint8_t(r << 3 | r >> 2);
    out->pixels[3 * i + 1] = uint8_t(g << 2 | g >> 4);
    out->pixels[3 * i + 2] = uint8_t(b << 3 | b >> 2);
  }
  return MEDIA_OK;
}

// ---- Files ------------------------------------------------------------------------------

int read_whole_file(const char *path, std::vector<uint8_t> *bytes) {
  const int fd = open(path, O_RDONLY | O_CLOEXEC);
  if (fd < 0) {
    set_detail(std::strerror(errno));
    return MEDIA_ERR_OPEN;
  }
  struct stat st{};
  // Asks about the open descriptor, not the path, so the answer is for the very file that is read.
  // Directories and devices have no size to rely on.
  if (fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
    close(fd);
    set_detail("not a regular file");
    return MEDIA_ERR_OPEN;
  }
  if (st.st_size > kMaxFileBytes) {
    close(fd);
    set_detail("the file is larger than 256 MB");
    return MEDIA_ERR_TOO_LARGE;
  }
  try {
    bytes->resize(size_t(st.st_size));
  } catch (const std::bad_alloc &) {
    close(fd);
    return MEDIA_ERR_NO_MEMORY;
  }
  size_t got = 0;
  // read may return less than asked, and a signal may interrupt it; both just go round again. The
  // vector is cut to what arrived, so a file that shrank meanwhile leaves no zero bytes at the
  // end.
  while (got < bytes->size()) {
    const ssize_t n = read(fd, bytes->data() + got, bytes->size() - got);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    got += size_t(n);
  }
  close(fd);
  bytes->resize(got);
  return MEDIA_OK;
}

// path is null for pictures from memory; only the BMP branch uses it.
int load(const char *path, const uint8_t *data, size_t size, const MediaLoadOptions *opts, MediaPicture *out) {
  const uint64_t limit = limit_of(opts ? opts->max_pixels : 0);
  switch (sniff(data, size)) {
    case Kind::Png: return load_png(data, size, limit, out);
    case Kind::Jpeg: return load_jpeg(data, size, limit, opts, out);
    case Kind::Gif: {
      MediaAnimation *a = nullptr;
      int status = Media_OpenAnimationMemory(data, size, limit, &a);
      if (status != MEDIA_OK) return status;
      const MediaPicture *frame = nullptr;
      uint32_t delay = 0;
      status = Media_NextFrame(a, &frame, &delay);
      if (status == MEDIA_OK) {
        // The frame belongs to the animation and goes with it, so its pixels are copied before
        // Media_CloseAnimation.
        if (allocate(out, frame->width, frame->height, 4))
          std::memcpy(out->pixels, frame->pixels, size_t{frame->width} * frame->height * 4);
        else
          status = MEDIA_ERR_NO_MEMORY;
      } else if (status == MEDIA_END) {
        // MEDIA_END is not a failure for an animation, but a still needs a picture, so it is
        // turned into an error.
        set_detail("the GIF has no frame");
        status = MEDIA_ERR_CORRUPT;
      }
      Media_CloseAnimation(a);
      return status;
    }
    case Kind::Bmp:
      if (path) return load_bmp(path, data, size, limit, out);
      set_detail("BMP pictures are read from files");
      return MEDIA_ERR_UNSUPPORTED;
    case Kind::Unknown: break;
  }
  set_detail(size == 0 ? "the file is empty" : "not a PNG, JPEG, GIF or BMP picture");
  return MEDIA_ERR_UNSUPPORTED;
}

}  // namespace

// ---- GIF animation ------------------------------------------------------------------------

struct MediaAnimation {
  // An own copy, because gif_read draws on it during later calls, when the caller's bytes may be
  // gone.
  std::vector<uint8_t> data;
  size_t offset = 0;
  // Null after a failed open or rewind; Media_NextFrame then refuses to run.
  GifFileType *gif = nullptr;
  uint64_t limit = 0;
  MediaPicture canvas{};           // RGBA, the logical screen
  std::vector<uint8_t> previous;   // for disposal "restore previous"
  // One row of colour indices, resized for each frame.
  std::vector<uint8_t> line;
  // What the frame shown last asks to be done before the next one.
  int dispose = DISPOSAL_UNSPECIFIED;
  // Checked against the screen before it is stored, so clear_rect can use it without clipping.
  int rect_x = 0, rect_y = 0, rect_w = 0, rect_h = 0;
  uint32_t frames = 0;
};

namespace {

// The decoder's source: copies from data at offset. Near the end it returns fewer bytes than
// asked, which giflib takes as a read error, so a truncated file fails.
int gif_read(GifFileType *gif, GifByteType *buf, int n) {
  auto *a = static_cast<MediaAnimation *>(gif->UserData);
  const size_t left = a->data.size() - a->offset;
  const size_t take = std::min(left, size_t(n < 0 ? 0 : n));
  if (take > 0) std::memcpy(buf, a->data.data() + a->offset, take);
  a->offset += take;
  return int(take);
}

int gif_error(int code) {
  set_detail(GifErrorString(code) ? GifErrorString(code) : "GIF error");
  return code == D_GIF_ERR_NOT_ENOUGH_MEM ? MEDIA_ERR_NO_MEMORY : MEDIA_ERR_CORRUPT;
}

// Resets the pointer, so closing twice does nothing the second time.
void close_gif(MediaAnimation *a) {
  if (a->gif) {
    int e = 0;
    DGifCloseFile(a->gif, &e);
    a->gif = nullptr;
  }
}

// Serves the first open and the rewind alike: a new decoder starts at byte 0 and the canvas is
// reused when its size still matches. Frames handed out earlier point to this same canvas and lose
// their content.
int open_gif(MediaAnimation *a) {
  close_gif(a);
  a->offset = 0;
  int e = 0;
  a->gif = DGifOpen(a, gif_read, &e);
  if (!a->gif) return gif_error(e);
  const uint64_t w = uint64_t(a->gif->SWidth), h = uint64_t(a->gif->SHeight);
  if (w == 0 || h == 0) {
    set_detail("the GIF's screen is empty");
    return MEDIA_ERR_CORRUPT;
  }
  if (w * h > a->limit) return too_large(w, h, a->limit);
  if (!a->canvas.pixels || a->canvas.width != w || a->canvas.height != h) {
    Media_FreePicture(&a->canvas);
    if (!allocate(&a->canvas, uint32_t(w), uint32_t(h), 4)) return MEDIA_ERR_NO_MEMORY;
  }
  std::memset(a->canvas.pixels, 0, size_t(w * h * 4));
  // Otherwise the first frame after a rewind would carry out the disposal of the last one shown.
  a->dispose = DISPOSAL_UNSPECIFIED;
  a->frames = 0;
  return MEDIA_OK;
}

// Clears to transparent, not to the background colour named in the file. The rectangle has to lie
// inside the picture.
void clear_rect(MediaPicture *c, int x, int y, int w, int h) {
  for (int r = y; r < y + h; ++r) std::memset(c->pixels + (size_t(r) * c->width + size_t(x)) * 4, 0, size_t(w) * 4);
}

}  // namespace

extern "C" {

int Media_OpenAnimationMemory(const uint8_t *data, size_t size, uint64_t max_pixels, MediaAnimation **out) {
  if (!out || (!data && size)) return MEDIA_ERR_ARGUMENT;
  *out = nullptr;
  auto *a = new (std::nothrow) MediaAnimation;
  if (!a) return MEDIA_ERR_NO_MEMORY;
  try {
    // The caller may free data as soon as this function returns.
    a->data.assign(data, data + size);
  } catch (const std::bad_alloc &) {
    delete a;
    return MEDIA_ERR_NO_MEMORY;
  }
  a->limit = limit_of(max_pixels);
  const int status = open_gif(a);
  if (status != MEDIA_OK) {
    Media_CloseAnimation(a);
    return status;
  }
  *out = a;
  return MEDIA_OK;
}

int Media_OpenAnimation(const char *path, uint64_t max_pixels, MediaAnimation **out) {
  if (!path || !out) return MEDIA_ERR_ARGUMENT;
  *out = nullptr;
  std::vector<uint8_t> bytes;
  if (const int status = read_whole_file(path, &bytes)) return status;
  if (sniff(bytes.data(), bytes.size()) != Kind::Gif) {
    set_detail("not a GIF");
    return MEDIA_ERR_UNSUPPORTED;
  }
  return Media_OpenAnimationMemory(bytes.data(), bytes.size(), max_pixels, out);
}

int Media_RewindAnimation(MediaAnimation *a) { return a ? open_gif(a) : MEDIA_ERR_ARGUMENT; }

// Reads records until one image has been drawn, then returns; extensions on the way are consumed.
// The previous frame's disposal is carried out here and not at the end of the last call, because
// the caller was still showing that canvas.
int Media_NextFrame(MediaAnimation *a, const MediaPicture **frame, uint32_t *delay_ms) {
  if (!a || !frame || !delay_ms || !a->gif) return MEDIA_ERR_ARGUMENT;
  GifFileType *g = a->gif;
  MediaPicture *c = &a->canvas;
  // Fresh for each call, since a graphics control block concerns only the image that follows it.
  GraphicsControlBlock gcb{DISPOSAL_UNSPECIFIED, false, 0, NO_TRANSPARENT_COLOR};
  for (;;) {
    GifRecordType type;
    if (DGifGetRecordType(g, &type) == GIF_ERROR) return gif_error(g->Error);
    if (type == TERMINATE_RECORD_TYPE) return MEDIA_END;
    if (type == EXTENSION_RECORD_TYPE) {
      int code = 0;
      GifByteType *ext = nullptr;
      if (DGifGetExtension(g, &code, &ext) == GIF_ERROR) return gif_error(g->Error);
      // ext[0] is the block's length; the control block needs 4 bytes after it.
      if (code == GRAPHICS_EXT_FUNC_CODE && ext && ext[0] >= 4) DGifExtensionToGCB(ext[0], ext + 1, &gcb);
      // The remaining sub-blocks must be read off before the next record type can be.
      while (ext) {
        if (DGifGetExtensionNext(g, &ext) == GIF_ERROR) return gif_error(g->Error);
      }
      continue;
    }
    if (type != IMAGE_DESC_RECORD_TYPE) continue;
    if (DGifGetImageDesc(g) == GIF_ERROR) return gif_error(g->Error);
    const GifImageDesc &d = g->Image;
    // The drawing below does no clipping, so a frame that sticks out is refused: on a screen 100
    // wide, Left 90 with Width 20 ends at 110.
    if (d.Left < 0 || d.Top < 0 || d.Width <= 0 || d.Height <= 0 || d.Left + d.Width > g->SWidth ||
        d.Top + d.Height > g->SHeight) {
      set_detail("frame " + std::to_string(a->frames + 1) + " (" + std::to_string(d.Width) + " x " +
                 std::to_string(d.Height) + " at " + std::to_string(d.Left) + "," + std::to_string(d.Top) +
                 ") lies outside the " + std::to_string(g->SWidth) + " x " + std::to_string(g->SHeight) + " screen");
      return MEDIA_ERR_CORRUPT;
    }
    // A frame's own colour table goes before the one shared by the file.
    const ColorMapObject *map = d.ColorMap ? d.ColorMap : g->SColorMap;
    if (!map) {
      set_detail("a frame without a colour table");
      return MEDIA_ERR_CORRUPT;
    }
    // What the previous frame asked for, now that it has been shown.
    if (a->dispose == DISPOSE_BACKGROUND) {
      clear_rect(c, a->rect_x, a->rect_y, a->rect_w, a->rect_h);
    } else if (a->dispose == DISPOSE_PREVIOUS && a->previous.size() == size_t(c->width) * c->height * 4) {
      std::memcpy(c->pixels, a->previous.data(), a->previous.size());
    }
    try {
      // Saved after the earlier disposal and before any pixel of this frame, so that it is exactly
      // what has to come back.
      if (gcb.DisposalMode == DISPOSE_PREVIOUS) a->previous.assign(c->pixels, c->pixels + size_t(c->width) * c->height * 4);
      a->line.resize(size_t(d.Width));
    } catch (const std::bad_alloc &) {
      return MEDIA_ERR_NO_MEMORY;
    }
    // Interlaced rows arrive in four passes.
    static constexpr int kStart[] = {0, 4, 2, 1}, kStep[] = {8, 8, 4, 2};
    const int passes = d.Interlace ? 4 : 1;
    for (int pass = 0; pass < passes; ++pass) {
      // For a frame 10 rows high the passes bring rows 0 and 8, then 4, then 2 and 6, then 1, 3,
      // 5, 7 and 9.
      const int start = d.Interlace ? kStart[pass] : 0, step = d.Interlace ? kStep[pass] : 1;
      for (int y = start; y < d.Height; y += step) {
        if (DGifGetLine(g, a->line.data(), d.Width) == GIF_ERROR) return gif_error(g->Error);
        uint8_t *px = c->pixels + (size_t(d.Top + y) * c->width + size_t(d.Left)) * 4;
        for (int x = 0; x < d.Width; ++x, px += 4) {
          const int index = a->line[size_t(x)];
          // Transparent pixels keep what the canvas already shows. NO_TRANSPARENT_COLOR is -1 and
          // matches no index.
          if (index == gcb.TransparentColor) continue;
          if (index >= map->ColorCount) {
            px[0] = px[1] = px[2] = 0;   // as the other decoders do: an index past the table is black
          } else {
            px[0] = map->Colors[index].Red;
            px[1] = map->Colors[index].Green;
            px[2] = map->Colors[index].Blue;
          }
          px[3] = 255;
        }
      }
    }
    // Kept for the next call, along with the rectangle it applies to.
    a->dispose = gcb.DisposalMode;
    a->rect_x = d.Left, a->rect_y = d.Top, a->rect_w = d.Width, a->rect_h = d.Height;
    ++a->frames;
    // Delays below 20 ms are shown as 100 ms, as web browsers do: such files expect it.
    *delay_ms = gcb.DelayTime < 2 ? 100 : uint32_t(gcb.DelayTime) * 10;
    *frame = c;
    return MEDIA_OK;
  }
}

void Media_CloseAnimation(MediaAnimation *a) {
  if (!a) return;
  // The decoder is closed while data, which it reads from, still exists.
  close_gif(a);
  Media_FreePicture(&a->canvas);
  delete a;
}

int Media_LoadMemory(const uint8_t *data, size_t size, const MediaLoadOptions *opts, MediaPicture *out) {
  if (!out || (!data && size)) return MEDIA_ERR_ARGUMENT;
  *out = MediaPicture{};
  // Clears the words of an earlier failure, so they cannot be taken for this call's.
  set_detail("");
  return load(nullptr, data, size, opts, out);
}

int Media_LoadFile(const char *path, const MediaLoadOptions *opts, MediaPicture *out) {
  if (!path || !out) return MEDIA_ERR_ARGUMENT;
  *out = MediaPicture{};
  set_detail("");
  std::vector<uint8_t> bytes;
  if (const int status = read_whole_file(path, &bytes)) return status;
  return load(path, bytes.data(), bytes.size(), opts, out);
}

// Empties the struct as well, so a second call frees a null pointer and does nothing.
void Media_FreePicture(MediaPicture *p) {
  if (!p) return;
  std::free(p->pixels);
  *p = MediaPicture{};
}

void Media_FitSize(uint32_t w, uint32_t h, uint32_t bw, uint32_t bh, uint8_t fit, uint32_t *ow, uint32_t *oh) {
  uint64_t tw = w, th = h;
  // If any side is 0 the scaling, and with it a division by zero, is skipped and the picture's own
  // size is used.
  if (w && h && bw && bh) {
    switch (fit) {
      case MEDIA_STRETCH: tw = bw, th = bh; break;
      case MEDIA_NONE: break;
      case MEDIA_FILL:
      case MEDIA_FIT:
      default: {
        // Compare w/bw with h/bh without rounding: the side that limits is the one kept exact.
        const bool width_limits = (uint64_t{w} * bh > uint64_t{h} * bw) == (fit != MEDIA_FILL);
        // For 4000 x 3000 in 800 x 480, 1,920,000 is not above 2,400,000: MEDIA_FIT keeps the
        // height and gives 640 x 480, MEDIA_FILL keeps the width and gives 800 x 600. Adding half
        // the divisor rounds the other side to the nearest.
        if (width_limits) {
          tw = bw;
          th = (uint64_t{h} * bw + w / 2) / w;
        } else {
          th = bh;
          tw = (uint64_t{w} * bh + h / 2) / h;
        }
        break;
      }
    }
  }
  // A very flat picture can round to nothing: 1000 x 1 in 10 x 10 gives a height of 510 / 1000 =
  // 0, raised to 1 here.
  if (ow) *ow = uint32_t(std::max<uint64_t>(1, std::min<uint64_t>(tw, UINT32_MAX)));
  if (oh) *oh = uint32_t(std::max<uint64_t>(1, std::min<uint64_t>(th, UINT32_MAX)));
}

}  // extern "C"
