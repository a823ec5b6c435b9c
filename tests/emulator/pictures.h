// Pictures in the emulator's tests: the glass turned and enlarged as the user asks for it, and
// PNG and APNG files read chunk by chunk, independently of the emulator's writer: every CRC
// checked, the image data inflated with zlib and unfiltered (all five filter types), and an
// animation's frames taken apart with their delays.
#pragma once

#include <zlib.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "files.h"
#include "png_compare.h"

namespace emutest {

// The glass (240 x 320 RGB, as shown_rgb888 gives it) turned clockwise and enlarged: the
// output pixel (x, y) shows the glass's pixel at the spot a clockwise turn brings there.
inline testsupport::RgbImage turned(const std::vector<uint8_t> &glass, unsigned degrees, unsigned scale) {
  constexpr unsigned W = 240, H = 320;
  testsupport::RgbImage p;
  const bool across = degrees == 90 || degrees == 270;
  p.width = (across ? H : W) * scale;
  p.height = (across ? W : H) * scale;
  p.rgb.resize(size_t(p.width) * p.height * 3);
  for (unsigned y = 0; y < p.height; ++y)
    for (unsigned x = 0; x < p.width; ++x) {
      const unsigned u = x / scale, v = y / scale;
      unsigned gx = u, gy = v;
      if (degrees == 90) gx = v, gy = H - 1 - u;
      if (degrees == 180) gx = W - 1 - u, gy = H - 1 - v;
      if (degrees == 270) gx = W - 1 - v, gy = u;
      for (unsigned c = 0; c < 3; ++c) p.rgb[(size_t(y) * p.width + x) * 3 + c] = glass[(size_t(gy) * W + gx) * 3 + c];
    }
  return p;
}

struct PngChunk {
  std::string type, data;
};

inline uint32_t be32(const std::string &s, size_t at) {
  return uint32_t(uint8_t(s[at])) << 24 | uint32_t(uint8_t(s[at + 1])) << 16 |
         uint32_t(uint8_t(s[at + 2])) << 8 | uint32_t(uint8_t(s[at + 3]));
}

// The file's chunks; empty when the signature is wrong or a chunk is cut short or corrupt.
inline std::vector<PngChunk> png_chunks(const std::string &path) {
  const std::string file = testsupport::read_file(path);
  std::vector<PngChunk> chunks;
  if (file.compare(0, 8, "\x89PNG\r\n\x1A\n", 8) != 0) return {};
  for (size_t at = 8; at < file.size();) {
    if (file.size() - at < 12) return {};
    const uint32_t length = be32(file, at);
    if (file.size() - at - 12 < length) return {};
    PngChunk c{file.substr(at + 4, 4), file.substr(at + 8, length)};
    const std::string typed = file.substr(at + 4, 4 + length);
    if (crc32(0, reinterpret_cast<const Bytef *>(typed.data()), uInt(typed.size())) != be32(file, at + 8 + length))
      return {};
    chunks.push_back(std::move(c));
    at += 12 + length;
  }
  return chunks;
}

struct RgbFrame {
  unsigned width = 0, height = 0;
  unsigned delay_num = 0, delay_den = 0;   // APNG frames
  std::vector<uint8_t> rgb;
};

// An 8-bit RGB zlib stream of this size, unfiltered; empty when it does not decode.
inline std::vector<uint8_t> png_pixels(const std::string &stream, unsigned width, unsigned height) {
  const size_t row = size_t(width) * 3;
  std::vector<uint8_t> raw((row + 1) * height);
  uLongf size = uLongf(raw.size());
  if (uncompress(raw.data(), &size, reinterpret_cast<const Bytef *>(stream.data()), uLong(stream.size())) != Z_OK ||
      size != raw.size())
    return {};
  std::vector<uint8_t> rgb(row * height);
  for (size_t y = 0; y < height; ++y) {
    const uint8_t filter = raw[y * (row + 1)];
    const uint8_t *in = &raw[y * (row + 1) + 1];
    uint8_t *out = &rgb[y * row];
    const uint8_t *up = y > 0 ? out - row : nullptr;
    for (size_t i = 0; i < row; ++i) {
      const int a = i >= 3 ? out[i - 3] : 0, b = up ? up[i] : 0, c = up && i >= 3 ? up[i - 3] : 0;
      int p = 0;
      switch (filter) {
        case 0: p = 0; break;
        case 1: p = a; break;
        case 2: p = b; break;
        case 3: p = (a + b) / 2; break;
        case 4: {
          const int e = a + b - c, pa = std::abs(e - a), pb = std::abs(e - b), pc = std::abs(e - c);
          p = pa <= pb && pa <= pc ? a : pb <= pc ? b : c;
          break;
        }
        default: return {};
      }
      out[i] = uint8_t(in[i] + p);
    }
  }
  return rgb;
}

// Every frame of an animated PNG (its default image is the first), with the animation's
// play count; no frames when the file is not a well-formed 8-bit RGB APNG.
struct Animation {
  unsigned plays = 0;
  std::vector<RgbFrame> frames;
};

inline Animation apng_frames(const std::string &path) {
  Animation a;
  const std::vector<PngChunk> chunks = png_chunks(path);
  if (chunks.size() < 4 || chunks.front().type != "IHDR" || chunks.back().type != "IEND") return {};
  if (chunks[0].data.substr(8, 5) != std::string("\x08\x02\x00\x00\x00", 5)) return {};
  unsigned declared = 0;
  uint32_t sequence = 0;
  std::string stream;
  for (const PngChunk &c : chunks) {
    if (c.type == "acTL") {
      declared = be32(c.data, 0);
      a.plays = be32(c.data, 4);
    } else if (c.type == "fcTL" || c.type == "IEND") {
      if (!a.frames.empty()) {
        RgbFrame &f = a.frames.back();
        f.rgb = png_pixels(stream, f.width, f.height);
        if (f.rgb.empty()) return {};
      }
      stream.clear();
      if (c.type == "IEND") break;
      if (be32(c.data, 0) != sequence++ || be32(c.data, 12) != 0 || be32(c.data, 16) != 0) return {};
      RgbFrame f;
      f.width = be32(c.data, 4);
      f.height = be32(c.data, 8);
      f.delay_num = uint8_t(c.data[20]) << 8 | uint8_t(c.data[21]);
      f.delay_den = uint8_t(c.data[22]) << 8 | uint8_t(c.data[23]);
      a.frames.push_back(f);
    } else if (c.type == "IDAT") {
      if (a.frames.size() != 1) return {};   // the default image is the first frame
      stream += c.data;
    } else if (c.type == "fdAT") {
      if (be32(c.data, 0) != sequence++) return {};
      stream += c.data.substr(4);
    }
  }
  if (declared != a.frames.size()) return {};
  return a;
}

}  // namespace emutest
