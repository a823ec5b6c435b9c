#include "emu_events.h"

#include <cstdlib>

#include "emu_config.h"
#include "emu_text.h"
#include "emu_writers.h"

namespace bcm2835_emu::detail {

namespace {

using Listener = void (*)(const ModelEvent &);

// Every writer, in the order it hears each event: at the stop the trace is flushed first and
// the errors are listed last, after anything the other writers had to say.
constexpr Listener kListeners[] = {
    trace_listen, record_listen, report_listen, png_listen, state_listen, errors_listen,
};

bool g_activity = false;

void at_exit() {
  if (g_activity) stop();
  else trace_flush();
}

}  // namespace

void emit(const ModelEvent &e) {
  for (const Listener listen : kListeners) listen(e);
}

void mark_activity() { g_activity = true; }
void clear_activity() { g_activity = false; }

void stop() {
  g_activity = false;
  emit(ModelEvent{What::Stop});
}

void install_exit_handler() {
  static bool installed = false;
  if (installed) return;
  installed = true;
  std::atexit(at_exit);
}

void protocol_error(const Text &t) {
  ModelEvent e{What::ProtocolError};
  e.text = t.data();
  e.text_len = t.size();
  emit(e);
}

}  // namespace bcm2835_emu::detail
