// The in-memory event log of tests: the bus-level events, one entry a byte.
#include <vector>

#include "machine/config.h"
#include "outputs/writers.h"

namespace bcm2835_emu {
namespace detail {

namespace {

// Grows by one heap-allocated entry per recorded event until clear_records or clear_events empties
// it.
std::vector<Event> g_events;

void add(EventKind kind, uint8_t pin, uint32_t value, bool dc = false, bool selected = false) {
  g_events.push_back(Event{kind, pin, dc, selected, value});
}

}  // namespace

void record_listen(const ModelEvent &e) {
  if (!cfg.record_events) return;
  switch (e.what) {
    case What::Init: add(EventKind::Init, 0, e.a); break;
    case What::Close: add(EventKind::Close, 0, 0); break;
    case What::PinFunction: add(EventKind::PinFunction, e.pin, e.a); break;
    case What::PinWrite: add(EventKind::PinWrite, e.pin, e.a); break;
    case What::Delay: add(EventKind::Delay, 0, e.a); break;
    case What::SpiBegin:
      // A begin with e.a zero, which the trace calls failed, leaves no entry, whereas Init is
      // logged either way with e.a as its value.
      if (e.a) add(EventKind::SpiBegin, 0, 0);
      break;
    case What::SpiEnd: add(EventKind::SpiEnd, 0, 0); break;
    case What::TransferBegin: add(EventKind::TransferBegin, 0, uint32_t(e.n)); break;
    case What::Bytes:
      // A three-byte transfer whose bytes come in one event adds TransferBegin with value 3, three
      // Byte entries, then TransferEnd.
      for (size_t i = 0; i < e.n; ++i) add(EventKind::Byte, 0, e.bytes[i], e.dc, e.selected);
      break;
    case What::TransferEnd: add(EventKind::TransferEnd, 0, 0); break;
    default: break;
  }
}

uint32_t record_wants() {
  if (!cfg.record_events) return 0;
  uint32_t bits = 0;
  // These are the kinds record_listen has cases for, so a kind added there belongs here too.
  for (What w : {What::Init, What::Close, What::PinFunction, What::PinWrite, What::Delay,
                 What::SpiBegin, What::SpiEnd, What::TransferBegin, What::Bytes, What::TransferEnd})
    bits |= kind_bit(w);
  return bits;
}

void clear_records() { g_events.clear(); }

}  // namespace detail

using namespace detail;

// The reference is to the live log: later events may reallocate it and invalidate iterators.
const std::vector<Event> &events() {
  ensure_configured();
  return g_events;
}

void clear_events() { g_events.clear(); }

}  // namespace bcm2835_emu
