// What the emulator leaves behind, one file a job: protocol errors (errors.cpp), the trace
// (trace.cpp), the frame report (report.cpp), PNG pictures of the glass (png.cpp), the
// animated picture (animation.cpp), the state file (state.cpp), the live window (view.cpp) and the
// in-memory logs of tests (record.cpp). Each listens to the event stream through the one
// function it is listed with in machine/events.cpp.
#pragma once

#include <cstdint>

#include "machine/events.h"

namespace bcm2835_emu::detail {

void errors_listen(const ModelEvent &e);
void trace_listen(const ModelEvent &e);
void record_listen(const ModelEvent &e);
void report_listen(const ModelEvent &e);
void png_listen(const ModelEvent &e);
void apng_listen(const ModelEvent &e);
void state_listen(const ModelEvent &e);
void view_listen(const ModelEvent &e);

// The kinds each one wants as configured now (kind_bit of each).
uint32_t errors_wants();
uint32_t trace_wants();
uint32_t record_wants();
uint32_t report_wants();
uint32_t png_wants();
uint32_t apng_wants();
uint32_t state_wants();
uint32_t view_wants();

// Protocol errors
uint64_t error_total();
void report_errors();   // errors not yet listed, to stderr
void clear_errors();

// Trace
void trace_open();
void trace_close();
void trace_flush();

// In-memory logs
void clear_records();

}  // namespace bcm2835_emu::detail
