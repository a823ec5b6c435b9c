// The bcm2835 library carries no kernel front: a program linked with it sees a Pi whose kernel
// devices it never opens, so no path, descriptor, listing or sleep is the front's and nothing
// of it powers on. Every call of the C library's that the front would answer goes on to the
// host (fronts/libc.cpp).
#include "fronts/kernel/kernel.h"

namespace bcm2835_emu::detail {

bool kernel_front_carried() { return false; }
void kernel_power_on() {}
void kernel_power_off() {}
bool kernel_path_open(const char *, int, int *) { return false; }

bool kernel_ioctl(int, unsigned long, void *, int *) { return false; }
bool kernel_read(int, void *, size_t, ssize_t *) { return false; }
bool kernel_write(int, const void *, size_t, ssize_t *) { return false; }
void kernel_forget(int) {}
bool kernel_copy_refused(int, int) { return false; }
int kernel_copied(int, int copy) { return copy; }
FILE *kernel_stream(int, const char *) { return nullptr; }

bool kernel_fstat(int, struct stat *) { return false; }
bool kernel_fstat(int, struct stat64 *) { return false; }
bool kernel_stat(const char *, struct stat *, int *) { return false; }
bool kernel_stat(const char *, struct stat64 *, int *) { return false; }
bool kernel_access(const char *, int, int *) { return false; }
void kernel_opened_dir(const char *, DIR *) {}
bool kernel_readdir(DIR *, struct dirent **) { return false; }
bool kernel_readdir(DIR *, struct dirent64 **) { return false; }
void kernel_closed_dir(DIR *) {}
void kernel_rewound_dir(DIR *) {}
bool kernel_scandir(const char *, struct dirent ***, int (*)(const struct dirent *),
                    int (*)(const struct dirent **, const struct dirent **), int *) {
  return false;
}
bool kernel_scandir(const char *, struct dirent64 ***, int (*)(const struct dirent64 *),
                    int (*)(const struct dirent64 **, const struct dirent64 **), int *) {
  return false;
}

bool kernel_clock_gettime(clockid_t, struct timespec *, int *) { return false; }
bool kernel_nanosleep(const struct timespec *, struct timespec *, int *) { return false; }
bool kernel_clock_nanosleep(clockid_t, int, const struct timespec *, struct timespec *, int *) {
  return false;
}

}  // namespace bcm2835_emu::detail
