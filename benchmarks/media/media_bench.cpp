// What the media library adds on top of the decoders: each decoder's bare decode of a file (as
// the library calls it: libspng to RGB, libjpeg-turbo at the DCT scale the fit picks) beside
// the library's whole path for the same file (load, turn, resample, fit, RGB565, into the
// landscape canvas). The files come from make_files.py; MEDIA_BENCH_DIR names their folder.
#include <benchmark/benchmark.h>
#include <jpeglib.h>
#include <spng.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "GUI_Paint.h"
#include "media_convert.h"

namespace {

std::string file(const char *name) {
  const char *dir = std::getenv("MEDIA_BENCH_DIR");
  return std::string(dir ? dir : ".") + "/" + name;
}

std::vector<uint8_t> bytes_of(const std::string &path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

void BareDecodePng(benchmark::State &state, const char *name) {
  const std::vector<uint8_t> data = bytes_of(file(name));
  std::vector<uint8_t> out;
  for (auto _ : state) {
    spng_ctx *ctx = spng_ctx_new(0);
    spng_set_png_buffer(ctx, data.data(), data.size());
    size_t size = 0;
    spng_decoded_image_size(ctx, SPNG_FMT_RGB8, &size);
    out.resize(size);
    if (spng_decode_image(ctx, out.data(), size, SPNG_FMT_RGB8, 0) != 0) state.SkipWithError("decode failed");
    spng_ctx_free(ctx);
    benchmark::DoNotOptimize(out.data());
  }
}

void BareDecodeJpeg(benchmark::State &state, const char *name, unsigned denom) {
  const std::vector<uint8_t> data = bytes_of(file(name));
  std::vector<uint8_t> out;
  for (auto _ : state) {
    jpeg_decompress_struct cinfo;
    jpeg_error_mgr err;
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_mem_src(&cinfo, data.data(), static_cast<unsigned long>(data.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.out_color_space = JCS_RGB;
    cinfo.scale_num = 1;
    cinfo.scale_denom = denom;
    jpeg_start_decompress(&cinfo);
    const size_t row = size_t(cinfo.output_width) * 3;
    out.resize(row * cinfo.output_height);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW r = out.data() + row * cinfo.output_scanline;
      jpeg_read_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    benchmark::DoNotOptimize(out.data());
  }
}

void Ours(benchmark::State &state, const char *name) {
  std::vector<uint8_t> canvas(320 * 240 * 2);
  Paint_SetQuiet(1);
  Paint_NewImage(canvas.data(), 240, 320, ROTATE_0, BLACK);
  Paint_SetRotate(ROTATE_270);
  const std::string path = file(name);
  const MediaDrawOptions o{MEDIA_FIT, MEDIA_DITHER_NONE, BLACK, 0};
  for (auto _ : state) {
    if (Media_DrawFile(path.c_str(), 0, 0, 320, 240, &o) != MEDIA_OK) state.SkipWithError("draw failed");
    benchmark::DoNotOptimize(canvas.data());
  }
}

BENCHMARK_CAPTURE(BareDecodePng, png_320x240, "photo-320x240.png")->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, png_320x240, "photo-320x240.png")->Unit(benchmark::kMillisecond);
// 4000 x 3000 into 320 x 240: the fit needs 320 x 240, so 1/8 (500 x 375) is decoded.
BENCHMARK_CAPTURE(BareDecodeJpeg, jpeg_4000x3000, "photo-4000x3000.jpg", 8)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(Ours, jpeg_4000x3000, "photo-4000x3000.jpg")->Unit(benchmark::kMillisecond);

}  // namespace

BENCHMARK_MAIN();
