// Packed DOS date and time <-> host time, in local time as DOS kept it.
#include <time.h>

#include <cstdlib>
#include <string>
#include <string_view>

#include "host/host.h"

namespace mekzo {
namespace {

constexpr std::uint32_t Pack(int year, int month, int day, int hour, int minute, int second) {
  const auto date = static_cast<std::uint32_t>(((year - 1980) << 9) | (month << 5) | day);
  const auto time = static_cast<std::uint32_t>((hour << 11) | (minute << 5) | (second / 2));
  return (date << 16) | time;
}

// The earliest and the latest moment a packed stamp can hold.
constexpr std::uint32_t kFirstStamp = Pack(1980, 1, 1, 0, 0, 0);
constexpr std::uint32_t kLastStamp = Pack(2107, 12, 31, 23, 59, 58);

}  // namespace

std::uint32_t DosStampFromUnixTime(std::int64_t unix_seconds) {
  const auto t = static_cast<time_t>(unix_seconds);
  struct tm local {};
  if (localtime_r(&t, &local) == nullptr) return unix_seconds < 0 ? kFirstStamp : kLastStamp;
  const long long year = static_cast<long long>(local.tm_year) + 1900;
  if (year < 1980) return kFirstStamp;
  if (year > 2107) return kLastStamp;
  return Pack(static_cast<int>(year), local.tm_mon + 1, local.tm_mday, local.tm_hour, local.tm_min,
              local.tm_sec > 59 ? 58 : local.tm_sec);  // a leap second stays in its minute
}

std::int64_t UnixTimeFromDosStamp(std::uint32_t stamp) {
  // The files of an archive mostly share a few stamps, and each conversion has the C
  // library look at the zone file on the disk again: the last one is kept, with the
  // zone it was made in.
  thread_local std::uint32_t last_stamp = 0;
  thread_local std::int64_t last_time = 0;
  thread_local std::string last_zone;
  thread_local bool known = false;
  const char* zone_variable = std::getenv("TZ");
  const std::string_view zone = zone_variable != nullptr ? zone_variable : "\n";  // "\n": no TZ at all
  if (known && stamp == last_stamp && zone == last_zone) return last_time;
  const std::uint32_t date = stamp >> 16;
  const std::uint32_t time = stamp & 0xFFFF;
  struct tm local {};
  local.tm_year = static_cast<int>(date >> 9) + 80;
  local.tm_mon = static_cast<int>((date >> 5) & 15) - 1;
  local.tm_mday = static_cast<int>(date & 31);
  local.tm_hour = static_cast<int>(time >> 11);
  local.tm_min = static_cast<int>((time >> 5) & 63);
  local.tm_sec = static_cast<int>(time & 31) * 2;
  local.tm_isdst = -1;  // let the zone's rules say whether summer time applies
  // Fields out of range (month 0, hour 31), as a damaged archive may hold, are carried
  // over into the next unit by mktime; the result is still a plain time.
  last_time = static_cast<std::int64_t>(mktime(&local));
  last_stamp = stamp;
  last_zone = zone;
  known = true;
  return last_time;
}

}  // namespace mekzo
