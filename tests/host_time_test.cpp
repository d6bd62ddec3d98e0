// Packed DOS time stamps from host times and back, in local time.
#include <stdlib.h>
#include <time.h>

#include <cstdint>
#include <string>

#include <gtest/gtest.h>

#include "host/host.h"

namespace mekzo {
namespace {

// Sets the time zone for one test and puts the old one back.
class TimeZone {
 public:
  explicit TimeZone(const char* zone) {
    const char* old = getenv("TZ");
    had_ = old != nullptr;
    if (had_) old_ = old;
    setenv("TZ", zone, 1);
    tzset();
  }
  ~TimeZone() {
    if (had_) {
      setenv("TZ", old_.c_str(), 1);
    } else {
      unsetenv("TZ");
    }
    tzset();
  }

 private:
  bool had_ = false;
  std::string old_;
};

constexpr std::uint32_t Stamp(int year, int month, int day, int hour, int minute, int second) {
  return static_cast<std::uint32_t>(((year - 1980) << 9 | month << 5 | day) << 16 |
                                    (hour << 11 | minute << 5 | second / 2));
}

TEST(HostTime, StampsFromHostTimes) {
  struct Case {
    const char* zone;
    std::int64_t unix_seconds;
    std::uint32_t stamp;
  };
  const Case cases[] = {
      {"UTC0", 946684800, Stamp(2000, 1, 1, 0, 0, 0)},
      {"UTC0", 946684801, Stamp(2000, 1, 1, 0, 0, 0)},  // odd seconds round down
      {"UTC0", 946684859, Stamp(2000, 1, 1, 0, 0, 58)},
      {"UTC0", 315532800, Stamp(1980, 1, 1, 0, 0, 0)},
      {"UTC0", 315532799, Stamp(1980, 1, 1, 0, 0, 0)},  // before 1980: clamped
      {"UTC0", 0, Stamp(1980, 1, 1, 0, 0, 0)},
      {"UTC0", -1'000'000'000, Stamp(1980, 1, 1, 0, 0, 0)},
      {"UTC0", 4354819199, Stamp(2107, 12, 31, 23, 59, 58)},
      {"UTC0", 4354819200, Stamp(2107, 12, 31, 23, 59, 58)},  // after 2107: clamped
      {"UTC0", INT64_C(1) << 60, Stamp(2107, 12, 31, 23, 59, 58)},
      {"MSK-3", 946684800, Stamp(2000, 1, 1, 3, 0, 0)},  // local time, not UTC
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1625133600, Stamp(2021, 7, 1, 12, 0, 0)},  // summer time
      {"CET-1CEST,M3.5.0,M10.5.0/3", 1610708400, Stamp(2021, 1, 15, 12, 0, 0)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.zone) + " " + std::to_string(c.unix_seconds));
    TimeZone zone(c.zone);
    EXPECT_EQ(DosStampFromUnixTime(c.unix_seconds), c.stamp);
  }
  TimeZone zone("MSK-3");
  EXPECT_EQ(UnixTimeFromDosStamp(Stamp(2000, 1, 1, 3, 0, 0)), 946684800);
  // The same stamp again, in another zone: the zone counts, not a remembered answer.
  TimeZone utc("UTC0");
  EXPECT_EQ(UnixTimeFromDosStamp(Stamp(2000, 1, 1, 3, 0, 0)), 946684800 + 3 * 3600);
}

TEST(HostTime, EveryStampRoundTrips) {
  TimeZone zone("CET-1CEST,M3.5.0,M10.5.0/3");
  for (int year = 1980; year <= 2107; year += 7) {
    for (int month = 1; month <= 12; month += 5) {
      for (int hour = 0; hour < 24; hour += 5) {
        const std::uint32_t stamp = Stamp(year, month, 28, hour, 59, 58);
        EXPECT_EQ(DosStampFromUnixTime(UnixTimeFromDosStamp(stamp)), stamp) << std::hex << stamp;
      }
    }
  }
}

TEST(HostTime, DamagedStampsStillGiveATime) {
  // Month 0, day 0, hour 31, minute 63: what a damaged archive may hold.
  TimeZone zone("UTC0");
  const std::int64_t t = UnixTimeFromDosStamp(0x0000FFFF);
  EXPECT_GT(t, 0);
  EXPECT_EQ(DosStampFromUnixTime(t) >> 16 >> 9, 0u);  // still about 1980
}

}  // namespace
}  // namespace mekzo
