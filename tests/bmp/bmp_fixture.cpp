#include "bmp_fixture.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>

#include "GUI_BMPfile.h"
#include "GUI_Paint.h"
#include "files.h"

namespace bmptest {

const char *const kShortRow = "get bmpdata:\r\n: Success\n";
const char *const kRejected = "Debug : Exceeding display boundaries\r\n";

const char *reader_name(Reader r) {
  switch (r) {
    case Reader::Mono:
      return "GUI_ReadBmp";
    case Reader::Gray4:
      return "GUI_ReadBmp_4Gray";
    case Reader::Rgb:
      break;
  }
  return "GUI_ReadBmp_RGB";
}

std::string le16(uint16_t v) { return {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; }
std::string le32(uint32_t v) { return le16(static_cast<uint16_t>(v & 0xFFFF)) + le16(static_cast<uint16_t>(v >> 16)); }

std::string BmpFile::bytes() const {
  const uint32_t natural = static_cast<uint32_t>(54 + table.size());
  const uint32_t off = off_bits < 0 ? natural : static_cast<uint32_t>(off_bits);
  std::string out = "BM" + le32(static_cast<uint32_t>(off + pixels.size())) + le16(0) + le16(0) + le32(off);
  out += le32(40) + le32(static_cast<uint32_t>(width)) + le32(static_cast<uint32_t>(height)) + le16(1) + le16(bits) +
         le32(0) + le32(static_cast<uint32_t>(pixels.size())) + le32(2835) + le32(2835) + le32(0) + le32(0);
  out += table;
  if (off > out.size() && off - out.size() < (1u << 20)) out.append(off - out.size(), '\xCC');
  return out + pixels;
}

std::string stored_rows(const std::vector<std::string> &rows, char pad) {
  std::string out;
  for (const std::string &r : rows) out += r + std::string((4 - r.size() % 4) % 4, pad);
  return out;
}

std::string table_first(uint8_t b, uint8_t g, uint8_t r) {
  return std::string{static_cast<char>(b), static_cast<char>(g), static_cast<char>(r), '\0'} + std::string(4, '\0');
}

std::string bgr_of(uint16_t c) {
  return {static_cast<char>((c & 0x1F) << 3), static_cast<char>(((c >> 5) & 0x3F) << 2),
          static_cast<char>((c >> 11) << 3)};
}

namespace {

// Canvas set-up prints its own lines; they are not the reader's, so they go nowhere.
void set_up_canvas(std::vector<uint8_t> &frame) {
  std::fflush(stdout);
  const int saved = dup(1);
  const int null_fd = open("/dev/null", O_WRONLY);
  dup2(null_fd, 1);
  Paint_NewImage(frame.data(), kCanvasW, kCanvasH, ROTATE_0, WHITE);
  Paint_Clear(kBackground);
  std::fflush(stdout);
  dup2(saved, 1);
  close(null_fd);
  close(saved);
}

}  // namespace

uint8_t call_reader(Reader r, const char *path, uint16_t x, uint16_t y) {
  switch (r) {
    case Reader::Mono:
      return GUI_ReadBmp(path, x, y);
    case Reader::Gray4:
      return GUI_ReadBmp_4Gray(path, x, y);
    case Reader::Rgb:
      break;
  }
  return GUI_ReadBmp_RGB(path, x, y);
}

int call_loader(Reader r, const char *path, uint16_t x, uint16_t y) {
  switch (r) {
    case Reader::Mono:
      return GUI_LoadBmp(path, x, y);
    case Reader::Gray4:
      return GUI_LoadBmp_4Gray(path, x, y);
    case Reader::Rgb:
      break;
  }
  return GUI_LoadBmp_RGB(path, x, y);
}

namespace {

// Writes the file (unless path_override is set) and runs call(path) in a child over a known
// canvas; call returns the text the child leaves for the test, written only once it returned.
Outcome run_on_canvas(const std::string &file_bytes, const std::string &path_override,
                      const std::function<std::string(const char *path)> &call, const Guard &guard,
                      std::string &left) {
  testsupport::TempDir dir;
  const std::string path = path_override.empty() ? dir.file("picture.bmp") : path_override;
  if (path_override.empty()) testsupport::write_file(path, file_bytes);
  const std::string dump = dir.file("canvas.bin");
  const std::string returned = dir.file("returned");

  Outcome o;
  o.run = testsupport::run_in_child([&] {
    std::vector<uint8_t> frame(static_cast<size_t>(kCanvasW) * kCanvasH * 2);
    set_up_canvas(frame);
    const auto call_and_leave = [&] { testsupport::write_file(returned, call(path.c_str())); };
    const int status = guard ? guard(call_and_leave) : (call_and_leave(), 0);
    std::fflush(stdout);
    testsupport::write_file(dump, std::string(frame.begin(), frame.end()));
    std::exit(status);
  });
  left = testsupport::read_file(returned);
  const std::string bytes = testsupport::read_file(dump);
  o.canvas_dumped = bytes.size() == static_cast<size_t>(kCanvasW) * kCanvasH * 2;
  if (o.canvas_dumped)
    for (size_t i = 0; i < bytes.size(); i += 2)
      o.canvas.push_back(static_cast<uint16_t>(static_cast<uint8_t>(bytes[i]) << 8 | static_cast<uint8_t>(bytes[i + 1])));
  return o;
}

}  // namespace

Outcome run_reader(Reader reader, const std::string &file_bytes, uint16_t x, uint16_t y,
                   const std::string &path_override, const Guard &guard) {
  std::string left;
  Outcome o = run_on_canvas(
      file_bytes, path_override,
      [&](const char *path) { return call_reader(reader, path, x, y) == 0 ? std::string("0") : std::string(); },
      guard, left);
  o.returned = left == "0";
  return o;
}

Outcome run_loader(Reader reader, const std::string &file_bytes, uint16_t x, uint16_t y,
                   const std::string &path_override, bool quiet) {
  std::string left;
  Outcome o = run_on_canvas(
      file_bytes, path_override,
      [&](const char *path) {
        Paint_SetQuiet(quiet ? 1 : 0);
        return std::to_string(call_loader(reader, path, x, y));
      },
      {}, left);
  o.returned = !left.empty();
  if (o.returned) o.code = std::stoi(left);
  return o;
}

std::string canvas_mismatch(const Outcome &o, const std::vector<std::vector<uint16_t>> &picture, int px, int py) {
  if (!o.canvas_dumped) return "no canvas: the reader ended the process";
  for (int y = 0; y < kCanvasH; ++y)
    for (int x = 0; x < kCanvasW; ++x) {
      uint16_t want = kBackground;
      const int ix = x - px, iy = y - py;
      if (iy >= 0 && iy < static_cast<int>(picture.size()) && ix >= 0 &&
          ix < static_cast<int>(picture[static_cast<size_t>(iy)].size()))
        want = picture[static_cast<size_t>(iy)][static_cast<size_t>(ix)];
      if (o.at(x, y) != want) {
        char msg[96];
        std::snprintf(msg, sizeof msg, "canvas (%d, %d) is 0x%04X, expected 0x%04X", x, y, o.at(x, y), want);
        return msg;
      }
    }
  return "";
}

std::string lines_mono(int32_t w, int32_t h) {
  return "pixel = " + std::to_string(w) + " * " + std::to_string(h) + "\r\n";
}

std::string lines_gray(int32_t w, int32_t h) {
  return lines_mono(w, h) + "biBitCount = 4\r\nbmpInfoHeader.biWidth = " + std::to_string(w) +
         "\r\nbmpInfoHeader.biHeight = " + std::to_string(h) + "\r\n";
}

std::string lines_rgb(int32_t w, int32_t h) {
  return lines_mono(w, h) + "biBitCount = 24\r\nbmpInfoHeader.biWidth = " + std::to_string(w) +
         "\r\nbmpInfoHeader.biHeight = " + std::to_string(h) + "\r\nWidth = 320\r\nHeight = 240\r\n";
}

std::string repeat(const std::string &s, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) out += s;
  return out;
}

}  // namespace bmptest
