// Inside the media library: the decoder's own words about the last failure, per thread.
#pragma once

#include <string>

namespace media {

inline thread_local std::string last_detail;

inline void set_detail(std::string text) { last_detail = std::move(text); }

}  // namespace media
