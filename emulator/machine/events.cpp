#include "machine/events.h"

#include "support/text.h"
#include "outputs/writers.h"

namespace bcm2835_emu::detail {

namespace {

struct Listener {
  void (*listen)(const ModelEvent &);
  uint32_t (*wants)();
};

// Every writer, in the order it hears each event: at the stop the trace is flushed first and
// the errors are listed last, after anything the other writers had to say.
constexpr Listener kListeners[] = {
    {trace_listen, trace_wants},   {record_listen, record_wants}, {report_listen, report_wants},
    {png_listen, png_wants},       {apng_listen, apng_wants},     {state_listen, state_wants},
    {view_listen, view_wants},     {errors_listen, errors_wants},
};

}  // namespace

uint32_t g_heard = 0;

void dispatch(const ModelEvent &e) {
  for (const Listener &l : kListeners) l.listen(e);
}

void listeners_changed() {
  g_heard = 0;
  for (const Listener &l : kListeners) g_heard |= l.wants();
}

void protocol_error(const Text &t) {
  ModelEvent e{What::ProtocolError};
  e.text = t.data();
  e.text_len = t.size();
  emit(e);
}

}  // namespace bcm2835_emu::detail
