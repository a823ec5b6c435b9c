// The definition a taken-over C library call stands in front of: the C library's own, or a
// sanitizer's in between. Looked up by name in the libraries loaded after this one.
#pragma once

#include <dlfcn.h>

#include <cstring>

namespace bcm2835_emu::detail {

template <typename Fn>
Fn next_definition(const char *name) {
  void *sym = dlsym(RTLD_NEXT, name);
  Fn fn = nullptr;
  static_assert(sizeof fn == sizeof sym);
  std::memcpy(&fn, &sym, sizeof fn);
  return fn;
}

}  // namespace bcm2835_emu::detail

// real_<name>, the next definition of the C library's <name>, looked up at its first use.
#define EMU_NEXT(name, type) \
  static const auto real_##name = ::bcm2835_emu::detail::next_definition<type>(#name)
