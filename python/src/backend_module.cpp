// One backend of lcd2inch (_kernel, _emulated or _bcm2835): the device layer and the panel
// driver behind the package's Display. Built once per backend from this source, because the
// backends define the same C symbols.
//
// Nothing here ends the interpreter or prints: the device layer's start-up lines are taken
// from standard output and standard error and handed to the package, which raises them as the
// exception's reason or prints them when asked. Pixels go to the panel with the interpreter
// lock released, a band of rows at a time; between bands a pending Ctrl-C is raised, after what
// was sent is flushed, so the panel is left as a stop leaves it.
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "DEV_Config.h"
#include "LCD_2inch.h"
#ifdef LCD_PY_EMULATED
#include "bcm2835_emu.h"
#endif

namespace py = pybind11;

namespace {

constexpr size_t kRowBytes = size_t(LCD_2IN_WIDTH) * 2;
constexpr size_t kFrameBytes = kRowBytes * LCD_2IN_HEIGHT;
// A band of about 8 KB between two looks at Ctrl-C: some 1 ms on the bus at 62.5 MHz.
constexpr size_t kBandBytes = 8192;

bool g_open = false;

// What fn prints on standard output and standard error, taken instead of shown.
template <typename Fn>
std::string captured(Fn fn) {
  std::fflush(stdout);
  std::fflush(stderr);
  std::FILE *sink = std::tmpfile();
  if (sink == nullptr) {
    fn();
    return {};
  }
  const int saved_out = dup(1), saved_err = dup(2);
  dup2(fileno(sink), 1);
  dup2(fileno(sink), 2);
  fn();
  std::fflush(stdout);
  std::fflush(stderr);
  dup2(saved_out, 1);
  dup2(saved_err, 2);
  close(saved_out);
  close(saved_err);
  std::string text;
  std::rewind(sink);
  char chunk[512];
  size_t got = 0;
  while ((got = std::fread(chunk, 1, sizeof chunk, sink)) > 0) text.append(chunk, got);
  std::fclose(sink);
  return text;
}

void require_open() {
  if (!g_open) throw py::value_error("the display is closed");
}

// The panel's start: the device layer, then the controller's reset and initialisation.
// Returns the device layer's status (0: started) and the lines it printed.
std::tuple<int, std::string> open_display() {
  if (g_open) return {-1, "the display is open already: one Display a backend at a time; close the other first"};
  int status = 1;
  std::string text;
  {
    py::gil_scoped_release unlocked;
#ifdef LCD_PY_EMULATED
    // Each Display starts a freshly powered emulated Pi, with the environment as it is now.
    bcm2835_emu::reset();
#endif
    text = captured([&] { status = DEV_ModuleInit(); });
    if (status == 0) LCD_Init();
  }
  g_open = status == 0;
  return {status, text};
}

void close_display() {
  if (!g_open) return;
  py::gil_scoped_release unlocked;
  DEV_ModuleExit();
  g_open = false;
}

// Sends the rectangle [x0, x1) x [y0, y1) of a whole frame (320 rows of 480 bytes, as
// LCD_Display takes it): the same bytes LCD_DisplayWindow sends, one address window and its
// rows, in bands.
void show_frame(py::buffer frame, int x0, int y0, int x1, int y1) {
  require_open();
  const py::buffer_info info = frame.request();
  if (size_t(info.size * info.itemsize) != kFrameBytes)
    throw py::value_error("a frame is 240 x 320 RGB565 pixels, 153600 bytes");
  if (x0 < 0 || y0 < 0 || x1 > LCD_2IN_WIDTH || y1 > LCD_2IN_HEIGHT || x0 >= x1 || y0 >= y1)
    throw py::value_error("the rectangle lies outside the panel or is empty");
  const auto *image = static_cast<const uint8_t *>(info.ptr);
  const uint32_t row_bytes = 2u * uint32_t(x1 - x0);
  const int band = int(std::max<size_t>(1, kBandBytes / row_bytes));
  {
    py::gil_scoped_release unlocked;
    LCD_SetWindow(uint16_t(x0), uint16_t(y0), uint16_t(x1), uint16_t(y1));
    DEV_Digital_Write(uint16_t(DEV_DC_PIN), 1);
  }
  for (int row = y0; row < y1; row += band) {
    {
      py::gil_scoped_release unlocked;
      const int last = std::min(y1, row + band);
      for (int r = row; r < last; ++r) DEV_SPI_Write_nByte(image + size_t(r) * kRowBytes + 2u * size_t(x0), row_bytes);
    }
    if (PyErr_CheckSignals() != 0) {
      {
        py::gil_scoped_release unlocked;
        DEV_Delay_ms(0);
      }
      throw py::error_already_set();
    }
  }
  // What the device layer holds back to join into larger transfers goes out now.
  py::gil_scoped_release unlocked;
  DEV_Delay_ms(0);
}

void set_backlight(bool on) {
  require_open();
  py::gil_scoped_release unlocked;
  DEV_Digital_Write(uint16_t(DEV_BL_PIN), on ? 1 : 0);
}

}  // namespace

PYBIND11_MODULE(LCD_PY_MODULE, m) {
  m.doc() = "A backend of lcd2inch's Display (use the package lcd2inch).";
  m.def("open", &open_display);
  m.def("close", &close_display);
  m.def("is_open", [] { return g_open; });
  m.def("show_frame", &show_frame, py::arg("frame"), py::arg("x0"), py::arg("y0"), py::arg("x1"), py::arg("y1"));
  m.def("set_backlight", &set_backlight, py::arg("on"));
#ifdef LCD_PY_EMULATED
  // The emulated Pi, for tests and for programs that check what the panel shows.
  m.def("frame_memory", [] {
    // Frame memory as the canvas holds pixels: 240 x 320, high byte first.
    const uint16_t *mem = bcm2835_emu::frame_memory();
    std::string out(kFrameBytes, '\0');
    for (size_t i = 0; i < kFrameBytes / 2; ++i) {
      out[2 * i] = char(mem[i] >> 8);
      out[2 * i + 1] = char(mem[i] & 0xFF);
    }
    return py::bytes(out);
  });
  m.def("shown_rgb888", [] {
    const std::vector<uint8_t> rgb = bcm2835_emu::shown_rgb888();
    return py::bytes(reinterpret_cast<const char *>(rgb.data()), rgb.size());
  });
  m.def("protocol_errors", [] { return bcm2835_emu::protocol_errors(); });
  m.def("panel_state", [] {
    const bcm2835_emu::PanelState s = bcm2835_emu::panel_state();
    py::dict d;
    d["in_reset"] = s.in_reset;
    d["sleeping"] = s.sleeping;
    d["display_on"] = s.display_on;
    d["inverted"] = s.inverted;
    d["backlight"] = s.backlight;
    d["full_frames"] = bcm2835_emu::counters().full_frames;
    return d;
  });
#endif
}
