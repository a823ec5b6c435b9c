#include "png_compare.h"

#include <png.h>

#include <cstdio>

namespace testsupport {

RgbImage read_png(const std::string &path) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  RgbImage out;
  if (png_image_begin_read_from_file(&image, path.c_str()) == 0) return out;
  image.format = PNG_FORMAT_RGB;
  std::vector<uint8_t> rgb(PNG_IMAGE_SIZE(image));
  if (png_image_finish_read(&image, nullptr, rgb.data(), 0, nullptr) == 0) return out;
  out.width = image.width;
  out.height = image.height;
  out.rgb = std::move(rgb);
  return out;
}

bool write_png(const std::string &path, const RgbImage &img) {
  png_image image{};
  image.version = PNG_IMAGE_VERSION;
  image.width = img.width;
  image.height = img.height;
  image.format = PNG_FORMAT_RGB;
  return png_image_write_to_file(&image, path.c_str(), 0, img.rgb.data(), 0, nullptr) != 0;
}

std::vector<RgbImage> read_frames(const std::string &dir) {
  std::vector<RgbImage> frames;
  for (int n = 1;; ++n) {
    char name[32];
    std::snprintf(name, sizeof name, "/frame-%03d.png", n);
    RgbImage frame = read_png(dir + name);
    if (frame.empty()) return frames;
    frames.push_back(std::move(frame));
  }
}

std::string compare_with_reference(const RgbImage &actual, const std::string &reference_path,
                                   const std::string &artifact_dir, const std::string &name) {
  const RgbImage expected = read_png(reference_path);
  const std::string actual_path = artifact_dir + "/" + name + ".actual.png";
  const std::string diff_path = artifact_dir + "/" + name + ".diff.png";
  const bool saved = write_png(actual_path, actual);
  const std::string left = saved ? "; actual picture: " + actual_path : "";
  if (expected.empty()) return "reference " + reference_path + " is missing or unreadable" + left;
  if (expected.width != actual.width || expected.height != actual.height)
    return "size " + std::to_string(actual.width) + " x " + std::to_string(actual.height) + ", reference " +
           std::to_string(expected.width) + " x " + std::to_string(expected.height) + left;

  RgbImage diff = expected;
  size_t differing = 0, first = 0;
  for (size_t i = 0; i < expected.rgb.size(); i += 3) {
    const bool same = expected.rgb[i] == actual.rgb[i] && expected.rgb[i + 1] == actual.rgb[i + 1] &&
                      expected.rgb[i + 2] == actual.rgb[i + 2];
    for (size_t c = 0; c < 3; ++c)
      diff.rgb[i + c] = same ? static_cast<uint8_t>(192 + expected.rgb[i + c] / 4) : (c == 0 ? 255 : 0);
    if (!same && differing++ == 0) first = i / 3;
  }
  if (differing == 0) {
    std::remove(actual_path.c_str());
    return "";
  }
  write_png(diff_path, diff);
  char where[160];
  const size_t fx = first % expected.width, fy = first / expected.width;
  std::snprintf(where, sizeof where, "first differing pixel (%zu, %zu): actual %02X%02X%02X, reference %02X%02X%02X; ",
                fx, fy, actual.rgb[3 * first], actual.rgb[3 * first + 1], actual.rgb[3 * first + 2],
                expected.rgb[3 * first], expected.rgb[3 * first + 1], expected.rgb[3 * first + 2]);
  return std::string(where) + std::to_string(differing) + " pixels differ from " + reference_path + left +
         "; difference: " + diff_path;
}

}  // namespace testsupport
