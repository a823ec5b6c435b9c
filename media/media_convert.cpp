#include "media_convert.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "GUI_Paint.h"
#include "GUI_Paint_internal.h"
#include "media_detail.h"

namespace {

// The source pixels and weights of output pixels [first, first + n) along one side scaled
// from src to dst; each output's taps depend on its own place alone, so a part is computed
// as the whole would compute it.
struct Taps {
  std::vector<uint32_t> first;
  std::vector<uint32_t> count;
  std::vector<float> weight;   // count[o] weights per output, at offset[o]
  std::vector<uint32_t> offset;
};

Taps make_taps(uint32_t src, uint32_t dst, uint32_t first, uint32_t n) {
  Taps t;
  t.first.resize(n);
  t.count.resize(n);
  t.offset.resize(n);
  const double scale = double(src) / double(dst);
  for (uint32_t k = 0; k < n; ++k) {
    const double o = double(first) + k;
    t.offset[k] = uint32_t(t.weight.size());
    if (dst < src) {
      // Area average: each source pixel weighs by how much of it the output pixel covers.
      const double lo = o * scale, hi = (o + 1) * scale;
      const auto i0 = uint32_t(std::floor(lo));
      const auto i1 = std::min<uint32_t>(src, uint32_t(std::ceil(hi)));
      t.first[k] = i0;
      t.count[k] = i1 - i0;
      for (uint32_t i = i0; i < i1; ++i)
        t.weight.push_back(float((std::min(hi, double(i + 1)) - std::max(lo, double(i))) / scale));
    } else {
      // Bilinear, pixel centres aligned, the edges held.
      const double s = std::clamp((o + 0.5) * scale - 0.5, 0.0, double(src - 1));
      const auto i0 = uint32_t(std::floor(s));
      const float f = float(s - i0);
      t.first[k] = i0;
      if (i0 + 1 < src && f > 0) {
        t.count[k] = 2;
        t.weight.push_back(1 - f);
        t.weight.push_back(f);
      } else {
        t.count[k] = 1;
        t.weight.push_back(1);
      }
    }
  }
  return t;
}

uint8_t to_byte(float v) { return uint8_t(std::clamp(v + 0.5f, 0.0f, 255.0f)); }

// The part [x0, x0 + vw) x [y0, y0 + vh) of the picture scaled to w x h, as a vw x vh picture:
// a thin picture filling a box scales to millions of rows of which the box shows a few hundred.
int resize(const MediaPicture *src, uint32_t w, uint32_t h, uint32_t x0, uint32_t y0, uint32_t vw, uint32_t vh,
           MediaPicture *out) {
  const uint32_t c = src->channels, sw = src->width;
  try {
    const Taps tx = make_taps(sw, w, x0, vw), ty = make_taps(src->height, h, y0, vh);
    // The source rows the part reads, across first into floats, then down.
    const uint32_t r0 = ty.first[0], r1 = ty.first[vh - 1] + ty.count[vh - 1];
    std::vector<float> mid(size_t(vw) * (r1 - r0) * c);
    for (uint32_t y = r0; y < r1; ++y) {
      const uint8_t *row = src->pixels + size_t(y) * sw * c;
      float *m = mid.data() + size_t(y - r0) * vw * c;
      for (uint32_t x = 0; x < vw; ++x) {
        float acc[4] = {0, 0, 0, 0};
        const float *wt = tx.weight.data() + tx.offset[x];
        const uint8_t *p = row + size_t(tx.first[x]) * c;
        for (uint32_t k = 0; k < tx.count[x]; ++k, p += c)
          for (uint32_t ch = 0; ch < c; ++ch) acc[ch] += wt[k] * p[ch];
        for (uint32_t ch = 0; ch < c; ++ch) m[size_t(x) * c + ch] = acc[ch];
      }
    }
    out->pixels = static_cast<uint8_t *>(std::malloc(size_t(vw) * vh * c));
    if (!out->pixels) return MEDIA_ERR_NO_MEMORY;
    out->width = vw, out->height = vh, out->channels = c;
    std::vector<float> acc(size_t(vw) * c);
    for (uint32_t y = 0; y < vh; ++y) {
      std::fill(acc.begin(), acc.end(), 0.0f);
      const float *wt = ty.weight.data() + ty.offset[y];
      for (uint32_t k = 0; k < ty.count[y]; ++k) {
        const float *m = mid.data() + size_t(ty.first[y] + k - r0) * vw * c;
        for (size_t i = 0; i < acc.size(); ++i) acc[i] += wt[k] * m[i];
      }
      uint8_t *o = out->pixels + size_t(y) * vw * c;
      for (size_t i = 0; i < acc.size(); ++i) o[i] = to_byte(acc[i]);
    }
  } catch (const std::bad_alloc &) {
    Media_FreePicture(out);
    return MEDIA_ERR_NO_MEMORY;
  }
  return MEDIA_OK;
}

constexpr uint8_t kBayer8[8][8] = {
    {0, 32, 8, 40, 2, 34, 10, 42},  {48, 16, 56, 24, 50, 18, 58, 26}, {12, 44, 4, 36, 14, 46, 6, 38},
    {60, 28, 52, 20, 62, 30, 54, 22}, {3, 35, 11, 43, 1, 33, 9, 41},  {51, 19, 59, 27, 49, 17, 57, 25},
    {15, 47, 7, 39, 13, 45, 5, 37}, {63, 31, 55, 23, 61, 29, 53, 21}};

constexpr unsigned kLevels[3] = {31, 63, 31};

unsigned nearest(unsigned v, unsigned levels) { return (v * levels + 127) / 255; }

// Each 8-bit level's nearest RGB565 field, in place.
struct Rounding {
  uint16_t r[256], g[256], b[256];
  Rounding() {
    for (unsigned v = 0; v < 256; ++v) {
      r[v] = uint16_t(nearest(v, 31) << 11);
      g[v] = uint16_t(nearest(v, 63) << 5);
      b[v] = uint16_t(nearest(v, 31));
    }
  }
};

uint16_t pack(const unsigned q[3]) { return uint16_t(q[0] << 11 | q[1] << 5 | q[2]); }

void store(uint8_t *p, uint16_t v) {
  p[0] = uint8_t(v >> 8);   // the canvas holds the high byte first
  p[1] = uint8_t(v & 0xFF);
}

}  // namespace

extern "C" {

uint16_t Media_Rgb565(uint8_t r, uint8_t g, uint8_t b) {
  const unsigned q[3] = {nearest(r, 31), nearest(g, 63), nearest(b, 31)};
  return pack(q);
}

int Media_Resize(const MediaPicture *src, uint32_t w, uint32_t h, MediaPicture *out) {
  if (!src || !out || !src->pixels || !w || !h || !src->width || !src->height ||
      (src->channels != 3 && src->channels != 4))
    return MEDIA_ERR_ARGUMENT;
  *out = MediaPicture{};
  return resize(src, w, h, 0, 0, w, h, out);
}

int Media_DrawPicture(const MediaPicture *pic, int32_t x, int32_t y, uint16_t bw, uint16_t bh,
                      const MediaDrawOptions *opts) {
  if (!pic || !pic->pixels || !pic->width || !pic->height || (pic->channels != 3 && pic->channels != 4) || !bw ||
      !bh || !Paint.Image)
    return MEDIA_ERR_ARGUMENT;
  const MediaDrawOptions o = opts ? *opts : MediaDrawOptions{MEDIA_FIT, MEDIA_DITHER_NONE, BLACK, 0};
  if (o.fit > MEDIA_NONE || o.dither > MEDIA_DITHER_DIFFUSION) return MEDIA_ERR_ARGUMENT;

  // The part of the box on the canvas, written straight into its memory.
  const PaintReach reach = Paint_GetReach();
  const int64_t cx0 = std::max<int64_t>(x, 0), cy0 = std::max<int64_t>(y, 0);
  const int64_t cx1 = std::min<int64_t>(int64_t{x} + bw, reach.columns);
  const int64_t cy1 = std::min<int64_t>(int64_t{y} + bh, reach.rows);
  if (cx0 >= cx1 || cy0 >= cy1) return MEDIA_OK;

  uint32_t tw = 0, th = 0;
  Media_FitSize(pic->width, pic->height, bw, bh, o.fit, &tw, &th);
  // The fitted picture's top-left corner on the canvas: centred in the box (cropped when larger).
  const int64_t px = int64_t{x} + (int64_t{bw} - int64_t{tw}) / 2;
  const int64_t py = int64_t{y} + (int64_t{bh} - int64_t{th}) / 2;
  // Only the part of it on the canvas is scaled; qx, qy is that part's corner, pw x ph its size
  // (none when the picture lies in the part of the box off the canvas).
  const int64_t ox = std::clamp<int64_t>(cx0 - px, 0, tw), oy = std::clamp<int64_t>(cy0 - py, 0, th);
  auto pw = uint32_t(std::clamp<int64_t>(cx1 - px, 0, tw) - ox);
  auto ph = uint32_t(std::clamp<int64_t>(cy1 - py, 0, th) - oy);
  if (!pw || !ph) pw = ph = 0;
  const int64_t qx = px + ox, qy = py + oy;
  MediaPicture scaled{};
  const MediaPicture *p = pic;
  size_t first_pixel = size_t(oy) * pic->width + size_t(ox);   // the part's corner in p
  if (pw && (tw != pic->width || th != pic->height)) {
    if (const int status = resize(pic, tw, th, uint32_t(ox), uint32_t(oy), pw, ph, &scaled)) return status;
    p = &scaled;
    first_pixel = 0;
  }

  const auto vw = uint32_t(cx1 - cx0), vh = uint32_t(cy1 - cy0);
  std::vector<float> err;
  try {
    if (o.dither == MEDIA_DITHER_DIFFUSION) err.assign(size_t(vw + 2) * 2 * 3, 0.0f);
  } catch (const std::bad_alloc &) {
    Media_FreePicture(&scaled);
    return MEDIA_ERR_NO_MEMORY;
  }
  const unsigned bg[3] = {unsigned(o.background >> 11), unsigned((o.background >> 5) & 0x3F),
                          unsigned(o.background & 0x1F)};
  // The background as 8-bit light, for blending under transparent pixels.
  const unsigned bg8[3] = {bg[0] << 3 | bg[0] >> 2, bg[1] << 2 | bg[1] >> 4, bg[2] << 3 | bg[2] >> 2};
  const uint32_t c = p->channels;
  for (uint32_t j = 0; j < vh; ++j) {
    const int64_t cy = cy0 + j, sy = cy - qy;
    float *err_now = err.empty() ? nullptr : err.data() + size_t(j & 1) * (vw + 2) * 3;
    float *err_next = err.empty() ? nullptr : err.data() + size_t((j + 1) & 1) * (vw + 2) * 3;
    if (err_next) std::fill(err_next, err_next + size_t(vw + 2) * 3, 0.0f);
    // The common case, an opaque row rounded plainly: the picture's part of the row through
    // one table, the rest in the background.
    if (o.dither == MEDIA_DITHER_NONE && c == 3 && sy >= 0 && sy < int64_t{ph}) {
      static const Rounding table;
      const int64_t first = std::clamp<int64_t>(qx - cx0, 0, vw), last = std::clamp<int64_t>(qx + pw - cx0, 0, vw);
      uint8_t *dst = Paint_ReachAt(reach, uint32_t(cx0), uint32_t(cy));
      const uint8_t *s = p->pixels + (first_pixel + size_t(sy) * p->width + size_t(cx0 + first - qx)) * 3;
      for (int64_t i = 0; i < vw; ++i, dst += reach.step_x) {
        if (i < first || i >= last) {
          store(dst, o.background);
          continue;
        }
        store(dst, uint16_t(table.r[s[0]] | table.g[s[1]] | table.b[s[2]]));
        s += 3;
      }
      continue;
    }
    for (uint32_t i = 0; i < vw; ++i) {
      const int64_t cx = cx0 + i, sx = cx - qx;
      uint8_t *dst = Paint_ReachAt(reach, uint32_t(cx), uint32_t(cy));
      if (sx < 0 || sy < 0 || sx >= int64_t{pw} || sy >= int64_t{ph}) {
        store(dst, o.background);
        continue;
      }
      const uint8_t *s = p->pixels + (first_pixel + size_t(sy) * p->width + size_t(sx)) * c;
      unsigned v[3] = {s[0], s[1], s[2]};
      if (c == 4 && s[3] != 255) {
        const unsigned a = s[3];
        for (int k = 0; k < 3; ++k) v[k] = (v[k] * a + bg8[k] * (255 - a) + 127) / 255;
      }
      unsigned q[3];
      switch (o.dither) {
        case MEDIA_DITHER_ORDERED: {
          const float t = (kBayer8[cy & 7][cx & 7] + 0.5f) / 64.0f;
          for (int k = 0; k < 3; ++k)
            q[k] = std::min<unsigned>(kLevels[k], unsigned(float(v[k]) * kLevels[k] / 255.0f + t));
          break;
        }
        case MEDIA_DITHER_DIFFUSION: {
          // Floyd and Steinberg's weights, in units of the channel's own steps.
          for (int k = 0; k < 3; ++k) {
            const float want = float(v[k]) * kLevels[k] / 255.0f + err_now[(i + 1) * 3 + k];
            const float got = std::clamp(std::round(want), 0.0f, float(kLevels[k]));
            q[k] = unsigned(got);
            const float e = want - got;
            err_now[(i + 2) * 3 + k] += e * 7 / 16;
            err_next[i * 3 + k] += e * 3 / 16;
            err_next[(i + 1) * 3 + k] += e * 5 / 16;
            err_next[(i + 2) * 3 + k] += e * 1 / 16;
          }
          break;
        }
        default:
          for (int k = 0; k < 3; ++k) q[k] = nearest(v[k], kLevels[k]);
      }
      store(dst, pack(q));
    }
  }
  Media_FreePicture(&scaled);
  return MEDIA_OK;
}

int Media_DrawFile(const char *path, int32_t x, int32_t y, uint16_t w, uint16_t h, const MediaDrawOptions *opts) {
  if (!path || !w || !h) return MEDIA_ERR_ARGUMENT;
  MediaLoadOptions load{};
  load.max_pixels = opts ? opts->max_pixels : 0;
  load.box_width = w;
  load.box_height = h;
  load.fit = opts ? opts->fit : uint8_t{MEDIA_FIT};
  MediaPicture pic{};
  if (const int status = Media_LoadFile(path, &load, &pic)) return status;
  const int status = Media_DrawPicture(&pic, x, y, w, h, opts);
  Media_FreePicture(&pic);
  return status;
}

const char *Media_StatusText(int status) {
  switch (status) {
    case MEDIA_OK: return "done";
    case MEDIA_END: return "no more frames";
    case MEDIA_ERR_ARGUMENT: return "invalid argument";
    case MEDIA_ERR_OPEN: return "cannot open the file";
    case MEDIA_ERR_UNSUPPORTED: return "unsupported kind of file";
    case MEDIA_ERR_CORRUPT: return "corrupt or truncated file";
    case MEDIA_ERR_TOO_LARGE: return "too large";
    case MEDIA_ERR_NO_MEMORY: return "out of memory";
    case MEDIA_ERR_FONT: return "no usable font";
    default: return "unknown status";
  }
}

const char *Media_StatusDetail(void) { return media::last_detail.c_str(); }

}  // extern "C"
