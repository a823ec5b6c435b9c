// The live window on SDL2. One thread, started with every signal blocked (the program's
// handlers run on its own thread, as they would without a window), does all of SDL: it makes
// the window, and at the panel's refresh rate takes what the publisher has published, turns it
// and draws it, scaled without smoothing. Nothing on the program's side ever waits for it or
// calls SDL: a signal handler that ends the process just takes the thread with it. At a normal
// exit the thread is asked to end and joined, after the hold the user asked for. Closing the
// window stops the program as Ctrl-C does, by sending it SIGINT.
#include <SDL.h>
#include <pthread.h>
#include <signal.h>
#include <time.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>

#include "support/text.h"
#include "outputs/png.h"
#include "outputs/view.h"

namespace bcm2835_emu::detail {

namespace {

// The controller's frame rate at its reset value, and as FRCTRL2 0x0F sets it: 60 Hz.
constexpr long kRefreshNs = 1000000000L / 60;

struct Shared {
  pthread_t thread{};
  pid_t owner = 0;          // the process that started the thread: a forked child has none
  bool running = false;     // started and not yet joined (the program's side only)
  ViewSettings settings{};
  std::atomic<bool> quit{false};      // the program's side asks the thread to end
  std::atomic<bool> ended{false};     // the thread has ended: closed by the user, or no SDL
  std::atomic<bool> holding{false};   // the program has exited: closing only ends the hold
  std::atomic<bool> capture_asked{false};
  std::atomic<uint32_t> capture_generation{0};
  Picture capture;          // the thread's, until it clears capture_asked
};
Shared g;

uint16_t g_memory[kPixels];   // the thread's copy of what is published

void sdl_failed(const char *what) {
  Line<512> t;
  t.s("no live window: ").s(what).s(": ").s(SDL_GetError());
  say(t);
}

void add_ns(timespec &t, long ns) {
  t.tv_nsec += ns;
  while (t.tv_nsec >= 1000000000L) {
    t.tv_nsec -= 1000000000L;
    ++t.tv_sec;
  }
}

class PanelWindow {
 public:
  PanelWindow() {
    const Orientation &o = g.settings.o;
    turned_ = Orientation{o.quarter_turns, 1};
    window_ = SDL_CreateWindow(g.settings.title, SDL_WINDOWPOS_UNDEFINED, SDL_WINDOWPOS_UNDEFINED,
                               int(oriented_width(o)), int(oriented_height(o)), 0);
    if (window_ != nullptr) renderer_ = SDL_CreateRenderer(window_, -1, 0);
    if (renderer_ != nullptr)
      texture_ = SDL_CreateTexture(renderer_, SDL_PIXELFORMAT_RGB24, SDL_TEXTUREACCESS_STREAMING,
                                   int(oriented_width(turned_)), int(oriented_height(turned_)));
    if (texture_ == nullptr) sdl_failed("cannot make the window");
  }
  ~PanelWindow() {
    if (texture_ != nullptr) SDL_DestroyTexture(texture_);
    if (renderer_ != nullptr) SDL_DestroyRenderer(renderer_);
    if (window_ != nullptr) SDL_DestroyWindow(window_);
  }
  PanelWindow(const PanelWindow &) = delete;
  PanelWindow &operator=(const PanelWindow &) = delete;
  bool ok() const { return texture_ != nullptr; }

  // One refresh: false once the user has closed the window.
  bool refresh() {
    bool redraw = false;
    SDL_Event event;
    while (SDL_PollEvent(&event)) {
      if (event.type == SDL_QUIT) return false;
      if (event.type == SDL_WINDOWEVENT) redraw = true;
    }
    const uint32_t generation = view_generation();
    if (!drawn_ || generation != shown_) {
      take(generation);
      redraw = true;
    }
    const bool capture = g.capture_asked.load(std::memory_order_acquire) &&
                         int32_t(shown_ - g.capture_generation.load(std::memory_order_relaxed)) >= 0;
    if (redraw || capture) {
      SDL_RenderClear(renderer_);
      SDL_RenderCopy(renderer_, texture_, nullptr, nullptr);
      if (capture) read_back();
      SDL_RenderPresent(renderer_);
    }
    return true;
  }

 private:
  void take(uint32_t generation) {
    Glass glass;
    view_snapshot(g_memory, &glass);
    void *pixels;
    int pitch;
    if (SDL_LockTexture(texture_, nullptr, &pixels, &pitch) == 0) {
      for (unsigned y = 0; y < oriented_height(turned_); ++y)
        oriented_row(g_memory, glass, turned_, y, static_cast<uint8_t *>(pixels) + size_t(y) * size_t(pitch));
      SDL_UnlockTexture(texture_);
    }
    shown_ = generation;
    drawn_ = true;
  }

  void read_back() {
    int w = 0, h = 0;
    SDL_GetRendererOutputSize(renderer_, &w, &h);
    g.capture.width = unsigned(w);
    g.capture.height = unsigned(h);
    g.capture.rgb.assign(size_t(w) * size_t(h) * 3, 0);
    if (SDL_RenderReadPixels(renderer_, nullptr, SDL_PIXELFORMAT_RGB24, g.capture.rgb.data(), w * 3) != 0)
      g.capture = Picture{};
    g.capture_asked.store(false, std::memory_order_release);
  }

  Orientation turned_;
  SDL_Window *window_ = nullptr;
  SDL_Renderer *renderer_ = nullptr;
  SDL_Texture *texture_ = nullptr;
  uint32_t shown_ = 0;
  bool drawn_ = false;
};

void *run(void *) {
  // SDL would otherwise take SIGINT and SIGTERM over from a program that has no handler.
  SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  if (SDL_Init(SDL_INIT_VIDEO) != 0) {
    sdl_failed("cannot start SDL's video");
    SDL_Quit();
  } else {
    {
      PanelWindow window;
      timespec next;
      clock_gettime(CLOCK_MONOTONIC, &next);
      while (window.ok() && !g.quit.load(std::memory_order_acquire)) {
        if (!window.refresh()) {
          if (!g.holding.load(std::memory_order_acquire)) kill(getpid(), SIGINT);
          break;
        }
        add_ns(next, kRefreshNs);
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        if (now.tv_sec > next.tv_sec || (now.tv_sec == next.tv_sec && now.tv_nsec > next.tv_nsec))
          next = now;   // fell behind: the next refresh starts from now
        clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &next, nullptr);
      }
    }
    SDL_Quit();
  }
  SDL_TLSCleanup();   // SDL keeps its error text per thread, and this thread is not SDL's
  g.ended.store(true, std::memory_order_release);
  return nullptr;
}

bool ours() { return g.running && g.owner == getpid(); }

void pause_ms(long ms) {
  timespec t{0, ms * 1000000L};
  nanosleep(&t, nullptr);
}

}  // namespace

bool window_open(const ViewSettings &s) {
  if (ours()) return true;
  // Without a display SDL falls back to its offscreen driver and "opens" a window no one sees:
  // said instead, with where the pictures go. SDL_VIDEODRIVER, when set, decides.
  const auto set = [](const char *name) {
    const char *v = std::getenv(name);
    return v != nullptr && v[0] != '\0';
  };
  if (!set("SDL_VIDEODRIVER") && !set("DISPLAY") && !set("WAYLAND_DISPLAY")) {
    Line<2 * kPathMax + 160> t;
    t.s("no live window: no display (DISPLAY and WAYLAND_DISPLAY are unset); ");
    say_where_pictures_go(t);
    say(t);
    return false;
  }
  g.settings = s;
  g.quit = false;
  g.ended = false;
  g.holding = false;
  g.capture_asked = false;
  sigset_t all, before;
  sigfillset(&all);
  pthread_sigmask(SIG_SETMASK, &all, &before);
  const int failed = pthread_create(&g.thread, nullptr, run, nullptr);
  pthread_sigmask(SIG_SETMASK, &before, nullptr);
  if (failed != 0) {
    static const char kText[] = "no live window: its thread cannot be started";
    say(kText, sizeof kText - 1);
    return false;
  }
  g.running = true;
  g.owner = getpid();
  return true;
}

bool window_running() { return ours(); }

void window_close(unsigned hold_s) {
  if (!ours()) return;
  g.running = false;
  g.holding = true;
  for (long waited = 0; waited < long(hold_s) * 1000 && !g.ended.load(std::memory_order_acquire); waited += 10)
    pause_ms(10);
  g.quit.store(true, std::memory_order_release);
  pthread_join(g.thread, nullptr);
}

Picture window_capture(uint32_t generation, double timeout_s) {
  if (!ours()) return {};
  g.capture_generation.store(generation, std::memory_order_relaxed);
  g.capture_asked.store(true, std::memory_order_release);
  for (double waited = 0; g.capture_asked.load(std::memory_order_acquire); waited += 0.001) {
    if (g.ended.load(std::memory_order_acquire) || waited > timeout_s) return {};
    pause_ms(1);
  }
  return g.capture;
}

}  // namespace bcm2835_emu::detail
