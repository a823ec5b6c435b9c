// PNG pictures in tests: read and write 8-bit RGB, and compare a picture with a committed
// reference so that a failure leaves the actual picture and a difference picture behind.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

struct RgbImage {
  unsigned width = 0, height = 0;
  std::vector<uint8_t> rgb;   // rows top first, 3 bytes a pixel
  bool empty() const { return rgb.empty(); }
};

RgbImage read_png(const std::string &path);   // empty when unreadable
bool write_png(const std::string &path, const RgbImage &image);
// dir/frame-001.png, frame-002.png, ... as the emulator saves them, up to the first missing.
std::vector<RgbImage> read_frames(const std::string &dir);

// Compares actual with the reference picture. Returns "" when they are equal pixel for
// pixel; otherwise a description naming the first differing pixel (rows top first) and
// the number of differing pixels, after writing <artifact_dir>/<name>.actual.png and
// <name>.diff.png (the differing pixels in red over a faded reference).
std::string compare_with_reference(const RgbImage &actual, const std::string &reference_path,
                                   const std::string &artifact_dir, const std::string &name);

}  // namespace testsupport
