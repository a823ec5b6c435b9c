// How the tests print the core's records in their failure messages.
#pragma once

#include <ostream>

#include "sysmon.h"

namespace sysmon {

inline void PrintTo(const Rect &r, std::ostream *os) {
  *os << "columns " << r.x0 << "-" << r.x1 << ", rows " << r.y0 << "-" << r.y1 << " (ends exclusive)";
}
inline void PrintTo(const CpuTimes &t, std::ostream *os) { *os << "busy " << t.busy << " of " << t.total; }

}  // namespace sysmon
