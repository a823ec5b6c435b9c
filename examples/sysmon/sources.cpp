// The system's own readings: the clock, the host's name and address, and what /proc and /sys
// say about the CPU, its temperature and the memory.
#include <arpa/inet.h>
#include <ifaddrs.h>
#include <net/if.h>
#include <netinet/in.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <sstream>

#include "sysmon.h"

namespace sysmon {
namespace {

std::optional<std::string> first_line(const std::string &path) {
  std::ifstream in(path);
  std::string line;
  if (!std::getline(in, line)) return std::nullopt;
  return line;
}

struct IfaddrsDeleter {
  void operator()(ifaddrs *list) const { freeifaddrs(list); }
};

}  // namespace

std::optional<CpuTimes> read_cpu_times(const std::string &proc_stat_path) {
  // "cpu  user nice system idle iowait irq softirq steal guest guest_nice": guest time is
  // counted in user time already, so the first eight make the total.
  const std::optional<std::string> line = first_line(proc_stat_path);
  if (!line) return std::nullopt;
  std::istringstream fields(*line);
  std::string name;
  fields >> name;
  if (name != "cpu") return std::nullopt;
  std::array<uint64_t, 8> ticks{};
  size_t count = 0;
  while (count < ticks.size() && fields >> ticks[count]) ++count;
  if (count < 4) return std::nullopt;   // idle is the fourth
  CpuTimes t;
  for (size_t i = 0; i < count; ++i) t.total += ticks[i];
  t.busy = t.total - ticks[3] - ticks[4];
  return t;
}

std::optional<unsigned> cpu_percent(const CpuTimes &before, const CpuTimes &after) {
  if (after.total <= before.total || after.busy < before.busy) return std::nullopt;
  const uint64_t total = after.total - before.total;
  const uint64_t busy = std::min(after.busy - before.busy, total);
  return static_cast<unsigned>((busy * 100 + total / 2) / total);
}

std::optional<int32_t> read_temperature(const std::string &zone_temp_path) {
  const std::optional<std::string> line = first_line(zone_temp_path);
  if (!line || line->empty()) return std::nullopt;
  errno = 0;
  char *end = nullptr;
  const long value = std::strtol(line->c_str(), &end, 10);
  if (end == line->c_str() || *end != '\0' || errno != 0 || value < INT32_MIN || value > INT32_MAX)
    return std::nullopt;
  return static_cast<int32_t>(value);
}

std::optional<Memory> read_memory(const std::string &meminfo_path) {
  std::ifstream in(meminfo_path);
  std::optional<uint64_t> total, available;
  for (std::string line; std::getline(in, line);) {
    std::istringstream fields(line);
    std::string key, unit;
    uint64_t value = 0;
    if (!(fields >> key >> value >> unit) || unit != "kB") continue;
    if (key == "MemTotal:") total = value;
    if (key == "MemAvailable:") available = value;
  }
  if (!total || !available) return std::nullopt;
  return Memory{*total, *available};
}

std::string host_name() {
  std::array<char, HOST_NAME_MAX + 1> name{};
  if (gethostname(name.data(), name.size() - 1) != 0) return "";
  return name.data();
}

std::string first_ipv4_address() {
  ifaddrs *list = nullptr;
  if (getifaddrs(&list) != 0) return "";
  const std::unique_ptr<ifaddrs, IfaddrsDeleter> owner(list);
  for (const ifaddrs *i = list; i != nullptr; i = i->ifa_next) {
    if (i->ifa_addr == nullptr || i->ifa_addr->sa_family != AF_INET) continue;
    if ((i->ifa_flags & IFF_UP) == 0 || (i->ifa_flags & IFF_LOOPBACK) != 0) continue;
    std::array<char, INET_ADDRSTRLEN> text{};
    const auto *in = reinterpret_cast<const sockaddr_in *>(i->ifa_addr);
    if (inet_ntop(AF_INET, &in->sin_addr, text.data(), text.size()) != nullptr) return text.data();
  }
  return "";
}

TimeRecord local_time() {
  timespec now{};
  clock_gettime(CLOCK_REALTIME, &now);
  tm local{};
  localtime_r(&now.tv_sec, &local);
  TimeRecord t{};
  t.Year = static_cast<uint16_t>(local.tm_year + 1900);
  t.Month = static_cast<uint8_t>(local.tm_mon + 1);
  t.Day = static_cast<uint8_t>(local.tm_mday);
  t.Hour = static_cast<uint8_t>(local.tm_hour);
  t.Minute = static_cast<uint8_t>(local.tm_min);
  t.Second = static_cast<uint8_t>(local.tm_sec);
  return t;
}

Sources system_sources(const std::string &root) {
  Sources s;
  s.clock = local_time;
  s.host = host_name;
  s.address = first_ipv4_address;
  const std::string stat = root + "/proc/stat";
  s.cpu_percent = [stat, last = read_cpu_times(stat)]() mutable {
    const std::optional<CpuTimes> now = read_cpu_times(stat);
    std::optional<unsigned> percent;
    if (last && now) percent = cpu_percent(*last, *now);
    if (now) last = now;
    return percent;
  };
  s.temperature_mc = [path = root + "/sys/class/thermal/thermal_zone0/temp"] { return read_temperature(path); };
  s.memory = [path = root + "/proc/meminfo"] { return read_memory(path); };
  return s;
}

}  // namespace sysmon
