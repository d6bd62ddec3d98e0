// The test build's switch over the system calls: every call of the kinds below is made
// through system_calls.h, which counts it and, when a plan says so, makes it fail with a
// chosen errno or write short, once or from the k-th call on. In the release program
// none of this exists: the wrappers are the bare calls.
//
// The program takes its plan from MEKZO_FAULT ("KIND:K[+]:ERRNO", "KIND:K[+]:short" or
// "KIND:K:sigN", K counting from 1, "+" for every call from the k-th on) and writes the
// counts of its calls to the file MEKZO_FAULT_COUNTS names when it ends ("KIND N" lines).
#pragma once

#include <cstdint>
#include <optional>
#include <string_view>

namespace mekzo::host_detail {

enum class CallKind { kOpen, kRead, kWrite, kFsync, kClose, kRename, kUnlink, kFtruncate };
inline constexpr int kCallKinds = 8;
std::string_view CallKindName(CallKind kind);

#ifdef MEKZO_FAULTS
inline constexpr bool kFaultsBuilt = true;

struct FaultPlan {
  CallKind kind = CallKind::kWrite;
  std::uint64_t call = 1;  // the first faulted call of the kind, from 1
  bool from_on = false;    // every call from that one on, not it alone
  int error = 0;           // the errno a faulted call fails with
  bool short_write = false;  // a faulted write writes half of what it was given instead
  int signal = 0;          // a faulted call sends the process this signal instead
};

std::optional<FaultPlan> ParseFaultPlan(std::string_view text);
void ArmFault(const FaultPlan& plan);
void DisarmFault();
std::uint64_t CallCount(CallKind kind);
void ResetCallCounts();

// What a call about to be made must do.
struct Fault {
  int error = 0;         // fail with this errno without making the call
  bool short_write = false;
};
// Counts the call and tells what to do.
Fault NextCall(CallKind kind);
#else
inline constexpr bool kFaultsBuilt = false;
#endif

}  // namespace mekzo::host_detail
