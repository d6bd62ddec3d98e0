// The test build's fault switch: counts, the k-th call alone or every call from it on,
// short writes, and the plans the program takes from its environment.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>

#include "host/fault_switch.h"
#include "host/host.h"
#include "host_temp_dir.h"

namespace mekzo {
namespace {

#ifdef MEKZO_FAULTS

using host_detail::CallCount;
using host_detail::CallKind;
using host_detail::FaultPlan;
using host_detail::ParseFaultPlan;
using test::ReadHostFile;
using test::WriteHostFile;

// The armed plan and the call counts belong to no HostState, so they outlast a test. The fixture
// clears both before each test and drops the plan again after it.
class HostFaults : public test::HostTempDir {
 protected:
  void SetUp() override {
    HostTempDir::SetUp();
    host_detail::DisarmFault();
    host_detail::ResetCallCounts();
  }
  void TearDown() override {
    host_detail::DisarmFault();
    HostTempDir::TearDown();
  }
  // ASSERT_TRUE leaves only this helper. After a text that does not parse, the test runs on
  // without the new plan, already marked as failed.
  static void Arm(const char* text) {
    const std::optional<FaultPlan> plan = ParseFaultPlan(text);
    ASSERT_TRUE(plan) << text;
    host_detail::ArmFault(*plan);
  }
  // A view, not a copy. A literal passed here becomes a temporary string that lives until the
  // whole expression ends, which covers the call it is an argument of.
  static std::span<const std::uint8_t> Bytes(const std::string& text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
  }
  HostState host_;
};

TEST_F(HostFaults, CountsTheCallsOfEachKind) {
  {
    HostFile file = CreateNewFile(host_, "A.TXT");
    ASSERT_TRUE(file.IsOpen());
    EXPECT_TRUE(file.Write(Bytes("one")));
    EXPECT_TRUE(file.Write(Bytes("two")));
    EXPECT_TRUE(file.Sync());
    EXPECT_TRUE(file.Truncate());
    EXPECT_TRUE(file.Close());
  }
  EXPECT_EQ(RenameFile(host_, "A.TXT", "B.TXT"), FsStatus::kOk);
  HostFile again = OpenForReading(host_, "B.TXT");
  std::uint8_t buffer[16];
  EXPECT_EQ(again.ReadFull(buffer), 6);  // a read of 6 bytes, then the end of the file
  again.Close();
  EXPECT_EQ(DeleteFile(host_, "B.TXT"), FsStatus::kOk);
  // One from CreateNewFile and one from OpenForReading: the lookups for the rename and the delete
  // add none.
  EXPECT_EQ(CallCount(CallKind::kOpen), 2u);
  EXPECT_EQ(CallCount(CallKind::kWrite), 2u);
  EXPECT_EQ(CallCount(CallKind::kFsync), 1u);
  EXPECT_EQ(CallCount(CallKind::kFtruncate), 1u);
  EXPECT_EQ(CallCount(CallKind::kClose), 2u);
  EXPECT_EQ(CallCount(CallKind::kRename), 1u);
  EXPECT_EQ(CallCount(CallKind::kRead), 2u);
  EXPECT_EQ(CallCount(CallKind::kUnlink), 1u);
}

TEST_F(HostFaults, TheKthCallAloneOrEveryOneFromItOn) {
  const struct {
    const char* plan;
    const char* outcomes;  // of five writes: '+' written, '-' failed
  } cases[] = {
      {"write:2:28", "+-+++"},
      {"write:2+:28", "+----"},
      {"write:5:28", "++++-"},
      {"write:6:28", "+++++"},
      {"read:1:5", "+++++"},  // another kind is untouched
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.plan);
    HostFile file = CreateOrTruncate(host_, "A.TXT");
    ASSERT_TRUE(file.IsOpen());
    // Needed after the open and before the loop: the row before left five writes counted, so
    // without it call 2 or 5 would already be past.
    host_detail::ResetCallCounts();
    Arm(c.plan);
    std::string seen;
    for (int i = 0; i < 5; ++i) {
      errno = 0;
      const bool ok = file.Write(Bytes("x"));
      seen += ok ? '+' : '-';
      if (!ok) {
        // The plan's number comes back in errno, which was set to 0 before the write, so it cannot
        // be left from an earlier one.
        EXPECT_EQ(errno, 28);
      }
    }
    host_detail::DisarmFault();
    EXPECT_EQ(seen, c.outcomes);
    // A call made to fail still counts, and Write does not try it again: even with four failures
    // the total is five.
    EXPECT_EQ(CallCount(CallKind::kWrite), 5u);
  }
}

TEST_F(HostFaults, ShortWrites) {
  // Once: the write goes on after the short part and the file is whole.
  HostFile file = CreateNewFile(host_, "ONCE.BIN");
  Arm("write:1:short");
  // The first call takes half, 5 of 10 bytes, and the second the other 5, hence two calls for one
  // write.
  EXPECT_EQ(file.WriteCounted(Bytes("0123456789")), 10u);
  EXPECT_EQ(CallCount(CallKind::kWrite), 2u);
  file.Close();
  EXPECT_EQ(ReadHostFile("ONCE.BIN"), "0123456789");

  // From the first on: every part is cut in half until nothing more goes, and the
  // write reports what reached the file.
  host_detail::ResetCallCounts();
  HostFile always = CreateNewFile(host_, "ALWAYS.BIN");
  Arm("write:1+:short");
  // Each call gets half of what is left, rounded down: 5 of 10, 2 of 5, 1 of 3, 1 of 2, then 0 of
  // 1, which ends the write at 9.
  EXPECT_EQ(always.WriteCounted(Bytes("0123456789")), 9u);  // 5, 2, 1, 1, then none of one
  // Half of 2 puts the 'a' in the file and half of 1 is nothing, so the write fails yet leaves a
  // byte behind, the last one in the contents below.
  EXPECT_FALSE(always.Write(Bytes("ab")));
  host_detail::DisarmFault();
  always.Close();
  EXPECT_EQ(ReadHostFile("ALWAYS.BIN"), "012345678a");
}

TEST_F(HostFaults, AFailedCloseHasClosedTheFile) {
  HostFile file = CreateNewFile(host_, "A.TXT");
  const int fd = file.fd();
  Arm("close:1:5");
  EXPECT_FALSE(file.Close());
  EXPECT_FALSE(file.IsOpen());
  EXPECT_EQ(fcntl(fd, F_GETFD), -1);  // the descriptor is gone all the same
}

TEST_F(HostFaults, ThePlanAProgramTakesFromItsEnvironment) {
  const struct {
    const char* text;
    bool valid;
    CallKind kind = CallKind::kOpen;
    std::uint64_t call = 0;
    bool from_on = false;
    // A valid row sets exactly one of error, short_write and signal, as the third part of its text
    // is a number, "short" or "sig" with a number.
    int error = 0;
    bool short_write = false;
    int signal = 0;
  } cases[] = {
      {"write:3:28", true, CallKind::kWrite, 3, false, 28, false, 0},
      {"rename:1+:5", true, CallKind::kRename, 1, true, 5, false, 0},
      {"write:7+:short", true, CallKind::kWrite, 7, true, 0, true, 0},
      {"ftruncate:2:sig15", true, CallKind::kFtruncate, 2, false, 0, false, 15},
      {"read:0:5", false, {}, 0, false, 0, false, 0},        // calls count from 1
      {"read:1:short", false, {}, 0, false, 0, false, 0},    // only writes are short
      {"seek:1:5", false, {}, 0, false, 0, false, 0},        // no such kind
      {"write:1", false, {}, 0, false, 0, false, 0},
      {"write:x:5", false, {}, 0, false, 0, false, 0},
      {"write:1:0", false, {}, 0, false, 0, false, 0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.text);
    const std::optional<FaultPlan> plan = ParseFaultPlan(c.text);
    ASSERT_EQ(plan.has_value(), c.valid);
    if (!plan) continue;
    EXPECT_EQ(plan->kind, c.kind);
    EXPECT_EQ(plan->call, c.call);
    EXPECT_EQ(plan->from_on, c.from_on);
    EXPECT_EQ(plan->error, c.error);
    EXPECT_EQ(plan->short_write, c.short_write);
    EXPECT_EQ(plan->signal, c.signal);
  }
}

TEST_F(HostFaults, AFailedCallGivesItsReasonOnStandardError) {
  WriteHostFile("ARC.MKZ", "data");
  HostFile file = OpenForReading(host_, "ARC.MKZ");
  Arm("read:1:5");
  std::uint8_t buffer[4];
  EXPECT_EQ(file.ReadFull(buffer), -1);
  ::testing::internal::CaptureStderr();
  ExplainFailure(host_, "ARC.MKZ");
  ConsoleEnd();
  // Error 5 is EIO on Linux, and this is its system text.
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "mekzo: ARC.MKZ: Input/output error\n");
}

#endif

}  // namespace
}  // namespace mekzo
