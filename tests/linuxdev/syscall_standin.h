// A recording stand-in for the system calls of the device-file modules (open, ioctl, read,
// write, close). The test executable is linked with --wrap for these calls: opens of the
// device paths a test registers are served here by small models of the spidev and i2c-dev
// drivers, with descriptors of their own; every other call goes on to the system. Each call
// made while recording (served or passed on) is kept, with the bytes it carried, and any call
// can be made to fail with a chosen errno.
#pragma once

#include <linux/spi/spidev.h>

#include <cstdint>
#include <string>
#include <vector>

namespace standin {

enum class Call { Open, Ioctl, Read, Write, Close };

struct Event {
  Call call = Call::Open;
  int fd = -1;                // descriptor used; for Open the one returned
  std::string path;           // Open
  int flags = 0;              // Open
  unsigned long request = 0;  // Ioctl
  unsigned long value = 0;    // Ioctl whose argument is a plain value (I2C_SLAVE)
  std::vector<uint8_t> arg;   // Ioctl whose argument is a record: its bytes as passed in
  std::vector<uint8_t> data;  // bytes written, bytes read, bytes sent by an SPI message
  std::vector<spi_ioc_transfer> transfers;  // the records of an SPI message
  long result = 0;
  int error = 0;  // errno set by a failing call
};

// What a registered device does; the defaults grant every request.
struct Device {
  int bits = -1;           // word size the driver reports; -1: the one last asked for
  uint32_t max_speed = 0;  // rates above are lowered to this; 0: no limit
  uint8_t refused_mode_bits = 0;  // a mode request with any of these set fails with EINVAL,
                                  // as the Pi's controllers refuse SPI_LSB_FIRST
  std::vector<uint8_t> reply;  // bytes the device sends back (SPI receive, i2c read), cycled
};

constexpr unsigned long kAnyRequest = ~0UL;

// Forgets devices, failures and events, and starts recording.
void reset();
void clear_events();
Device &add_device(const std::string &path);
// The next `times` calls of this kind (and ioctl request) on registered devices fail with
// err; times < 0: every one.
void fail(Call call, int err, unsigned long request = kAnyRequest, int times = -1);

const std::vector<Event> &events();
std::vector<Event> events_of(Call call);
// The numbers passed (in records of 1, 2 or 4 bytes) with one ioctl request, in order.
std::vector<uint32_t> values_sent(unsigned long request);
// Descriptors handed out and not yet closed.
int open_descriptors();

// What perror prints for message after a call failed with error.
std::string perror_text(const std::string &message, int error);

}  // namespace standin
