// Protocol errors: kept in static storage as they happen (safe anywhere), listed on standard
// error at the stop, and mirrored into the vector of the inspection API on demand.
#include <cstring>
#include <string>
#include <vector>

#include "machine/config.h"
#include "machine/machine.h"
#include "support/text.h"
#include "outputs/writers.h"

namespace bcm2835_emu {
namespace detail {

namespace {

// This module's part of the machine; the inspection API's copy of it stays outside, on the heap.
constexpr ErrorLog &g_log = machine.outputs.errors;
constexpr size_t kErrorSlots = ErrorLog::kSlots;
constexpr size_t kErrorChars = ErrorLog::kChars;
constexpr auto &g_error_text = g_log.text;
constexpr auto &g_error_len = g_log.len;
constexpr volatile size_t &g_errors_stored = g_log.stored;
constexpr uint64_t &g_errors_total = g_log.total;
constexpr size_t &g_errors_reported = g_log.reported;
constexpr uint64_t &g_unshown_reported = g_log.unshown_reported;
std::vector<std::string> g_errors;

void keep(const char *text, size_t len) {
  ++g_errors_total;
  const size_t slot = g_errors_stored;
  if (slot >= kErrorSlots) return;
  const size_t n = len < kErrorChars ? len : kErrorChars;
  std::memcpy(g_error_text[slot], text, n);
  g_error_len[slot] = uint16_t(n);
  g_errors_stored = slot + 1;
}

}  // namespace

void errors_listen(const ModelEvent &e) {
  if (e.what == What::ProtocolError) keep(e.text, e.text_len);
  if (e.what == What::Stop) report_errors();
}

uint32_t errors_wants() { return kind_bit(What::ProtocolError) | kind_bit(What::Stop); }

uint64_t error_total() { return g_errors_total; }

void report_errors() {
  const size_t stored = g_errors_stored;
  for (; g_errors_reported < stored; ++g_errors_reported) {
    say(g_error_text[g_errors_reported], g_error_len[g_errors_reported]);
  }
  const uint64_t unshown = g_errors_total - stored;
  if (unshown > g_unshown_reported) {
    g_unshown_reported = unshown;
    Line<96> l;
    l.s("... and ").u(unshown).s(" more protocol errors not listed");
    say(l);
  }
}

void clear_errors() {
  g_errors_stored = 0;
  g_errors_total = 0;
  g_errors_reported = 0;
  g_unshown_reported = 0;
  g_errors.clear();
}

}  // namespace detail

using namespace detail;

const std::vector<std::string> &protocol_errors() {
  ensure_configured();
  const size_t stored = g_errors_stored;
  while (g_errors.size() < stored) {
    const size_t i = g_errors.size();
    g_errors.emplace_back(g_error_text[i], g_error_len[i]);
  }
  return g_errors;
}

uint64_t protocol_error_count() {
  ensure_configured();
  return g_errors_total;
}

void clear_protocol_errors() {
  ensure_configured();
  clear_errors();
}

}  // namespace bcm2835_emu
