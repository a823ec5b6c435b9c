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
#include <cerrno>
#include <utility>
#include <cstdint>
#include <cstdio>
#include <string>
#include <tuple>
#include <vector>

#include "DEV_Config.h"
#include "LCD_2inch.h"
#include "lcd_config.h"
#ifdef LCD_PY_EMULATED
#include "bcm2835_emu.h"
#endif

namespace py = pybind11;

namespace {

#ifdef LCD_PY_EMULATED
constexpr size_t kMemoryBytes = size_t(LCD_MEMORY_COLUMNS) * LCD_MEMORY_ROWS * 2;
#endif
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

struct Started {
  int status = 1;          // 0: started; 1: the device layer refused; 2: the configuration did
  std::string text;        // what the device layer printed, or the configuration's refusal
  int width = 0, height = 0, rotation = 0;
  int brightness = 100;    // the configuration's, in percent
};

// The configuration as every program reads it (built-in defaults, /etc/lcd2inch.conf,
// LCD2INCH_CONFIG, the LCD2INCH_* variables), then the settings given, each as a program's
// option of that name.
bool configure(const std::vector<std::pair<std::string, std::string>> &settings, std::string *why) {
  LCD_Config config;
  LCD_ConfigError error{};
  char text[600];
  bool ok = LCD_Config_Load(&config, &error) == 0;
  for (size_t i = 0; ok && i < settings.size(); ++i) {
    const std::string source = "Display(" + settings[i].first + "=)";
    ok = LCD_Config_Set(&config, settings[i].first.c_str(), settings[i].second.c_str(), source.c_str(), &error) == 0;
  }
  if (ok) ok = LCD_Config_Check(&config, &error) == 0;
  if (!ok) {
    LCD_Config_Describe(&error, text, sizeof text);
    *why = text;
    return false;
  }
  LCD_Config_Use(&config);
  return true;
}

// The panel's start: the configuration, the device layer, then the controller's reset and
// initialisation.
Started open_display(const std::vector<std::pair<std::string, std::string>> &settings) {
  Started s;
  if (g_open) {
    s.status = 3;
    s.text = "the display is open already: one Display a backend at a time; close the other first";
    return s;
  }
  {
    py::gil_scoped_release unlocked;
#ifdef LCD_PY_EMULATED
    // Each Display starts a freshly powered emulated Pi, with the environment as it is now.
    bcm2835_emu::reset();
#endif
    if (!configure(settings, &s.text)) {
      s.status = 2;
    } else {
      s.text = captured([&] { s.status = DEV_ModuleInit(); });
      if (s.status == 0) LCD_Init();
    }
  }
  g_open = s.status == 0;
  if (g_open) {
    s.width = LCD_Width();
    s.height = LCD_Height();
    s.rotation = LCD_Config_Rotation(LCD_Config_Current(nullptr));
    s.brightness = LCD_Config_Current(nullptr)->brightness;
  }
  return s;
}

// A failure of the device layer while it runs (the kernel backend's transfers and lines):
// the device layer has stopped, and said so; the display is closed.
void check_running() {
  if (const int err = DEV_ModuleError(); err != 0) {
    g_open = false;
    errno = err;
    PyErr_SetFromErrno(PyExc_OSError);
    throw py::error_already_set();
  }
}

void close_display() {
  if (!g_open) return;
  py::gil_scoped_release unlocked;
  DEV_ModuleExit();
  g_open = false;
}

// Sends the rectangle [x0, x1) x [y0, y1) of a whole frame (LCD_Height() rows of
// LCD_Width() pixels, as LCD_Display takes it): the same bytes LCD_DisplayWindow sends, one address window and its
// rows, in bands.
void show_frame(py::buffer frame, int x0, int y0, int x1, int y1) {
  require_open();
  const py::buffer_info info = frame.request();
  const int width = LCD_Width(), height = LCD_Height();
  const size_t row_step = size_t(width) * 2;
  if (size_t(info.size * info.itemsize) != row_step * size_t(height))
    throw py::value_error("a frame is the panel's width x height RGB565 pixels");
  if (x0 < 0 || y0 < 0 || x1 > width || y1 > height || x0 >= x1 || y0 >= y1)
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
      for (int r = row; r < last; ++r) DEV_SPI_Write_nByte(image + size_t(r) * row_step + 2u * size_t(x0), row_bytes);
    }
    if (PyErr_CheckSignals() != 0) {
      {
        py::gil_scoped_release unlocked;
        DEV_SPI_Flush();
      }
      throw py::error_already_set();
    }
    check_running();
  }
  // What the device layer holds back to join into larger transfers goes out now.
  {
    py::gil_scoped_release unlocked;
    DEV_SPI_Flush();
  }
  check_running();
}

// The device layer's answer (0, or the errno of what it could not do) for the package to
// word; a run-time failure closes the display as a transfer's does.
int set_brightness(unsigned percent) {
  require_open();
  int err = 0;
  {
    py::gil_scoped_release unlocked;
    err = DEV_SetBrightness(percent);
  }
  check_running();
  return err;
}

}  // namespace

PYBIND11_MODULE(LCD_PY_MODULE, m) {
  m.doc() = "A backend of lcd2inch's Display (use the package lcd2inch).";
  py::class_<Started>(m, "Started")
      .def_readonly("status", &Started::status)
      .def_readonly("text", &Started::text)
      .def_readonly("width", &Started::width)
      .def_readonly("height", &Started::height)
      .def_readonly("rotation", &Started::rotation)
      .def_readonly("brightness", &Started::brightness);
  m.def("open", &open_display, py::arg("settings"));
  m.def("close", &close_display);
  m.def("is_open", [] { return g_open; });
  m.def("show_frame", &show_frame, py::arg("frame"), py::arg("x0"), py::arg("y0"), py::arg("x1"), py::arg("y1"));
  m.def("set_brightness", &set_brightness, py::arg("percent"));
  // The address window opened and the data line raised, as a program that pushes the pixels
  // itself does before its writes (the benchmark's pure-Python peer).
  m.def("begin_window", [](int x0, int y0, int x1, int y1) {
    require_open();
    py::gil_scoped_release unlocked;
    LCD_SetWindow(uint16_t(x0), uint16_t(y0), uint16_t(x1), uint16_t(y1));
    DEV_Digital_Write(uint16_t(DEV_DC_PIN), 1);
    DEV_SPI_Flush();
  });
#ifdef LCD_PY_EMULATED
  // The emulated Pi, for tests and for programs that check what the panel shows.
  m.def("frame_memory", [] {
    // Frame memory as the canvas holds pixels: 240 x 320, high byte first.
    const uint16_t *mem = bcm2835_emu::frame_memory();
    std::string out(kMemoryBytes, '\0');
    for (size_t i = 0; i < kMemoryBytes / 2; ++i) {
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
