// The test build's fault switch (fault_switch.h); the release program has none of it.
#include "host/fault_switch.h"

#include <array>
#include <string>

#ifdef MEKZO_FAULTS
#include <atomic>
#include <charconv>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <pthread.h>
#include <signal.h>
#include <sys/syscall.h>
#include <unistd.h>

#include "host/signals.h"
#endif

namespace mekzo::host_detail {
namespace {

constexpr std::array<std::string_view, kCallKinds> kKindNames = {
    "open", "read", "write", "fsync", "close", "rename", "unlink", "ftruncate"};

}  // namespace

std::string_view CallKindName(CallKind kind) { return kKindNames[static_cast<int>(kind)]; }

#ifdef MEKZO_FAULTS
namespace {

// Calls are made on helper threads too: counts and the plan are shared.
struct SwitchState {
  std::array<std::atomic<std::uint64_t>, kCallKinds> counts{};
  std::mutex plan_lock;
  std::optional<FaultPlan> plan;
  std::atomic<bool> armed{false};
};

SwitchState& State();

void WriteCounts() {
  const char* path = std::getenv("MEKZO_FAULT_COUNTS");
  if (path == nullptr) return;
  std::FILE* out = std::fopen(path, "w");
  if (out == nullptr) return;
  for (int i = 0; i < kCallKinds; ++i) {
    const std::string_view name = kKindNames[i];
    std::fprintf(out, "%.*s %llu\n", static_cast<int>(name.size()), name.data(),
                 static_cast<unsigned long long>(State().counts[i].load()));
  }
  std::fclose(out);
}

// The program's plan comes from its environment, read before the first call.
SwitchState& State() {
  static SwitchState* const state = [] {
    auto* s = new SwitchState;  // lives to the very end: calls are counted at exit too
    if (const char* text = std::getenv("MEKZO_FAULT"); text != nullptr) {
      s->plan = ParseFaultPlan(text);
      s->armed = s->plan.has_value();
    }
    if (std::getenv("MEKZO_FAULT_COUNTS") != nullptr) std::atexit(WriteCounts);
    return s;
  }();
  return *state;
}

bool ParseNumber(std::string_view text, std::uint64_t& value) {
  const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
  return error == std::errc() && end == text.data() + text.size();
}

}  // namespace

std::optional<FaultPlan> ParseFaultPlan(std::string_view text) {
  const std::size_t first = text.find(':');
  const std::size_t second = first == std::string_view::npos ? first : text.find(':', first + 1);
  if (second == std::string_view::npos) return std::nullopt;
  FaultPlan plan;
  const std::string_view kind = text.substr(0, first);
  std::string_view call = text.substr(first + 1, second - first - 1);
  const std::string_view action = text.substr(second + 1);
  int k = 0;
  while (k < kCallKinds && kKindNames[k] != kind) ++k;
  if (k == kCallKinds) return std::nullopt;
  plan.kind = static_cast<CallKind>(k);
  if (call.ends_with('+')) {
    plan.from_on = true;
    call.remove_suffix(1);
  }
  if (!ParseNumber(call, plan.call) || plan.call == 0) return std::nullopt;
  std::uint64_t number = 0;
  if (action == "short") {
    if (plan.kind != CallKind::kWrite) return std::nullopt;
    plan.short_write = true;
  } else if (action.starts_with("sig") && ParseNumber(action.substr(3), number) && number > 0 && number < 65) {
    plan.signal = static_cast<int>(number);
  } else if (ParseNumber(action, number) && number > 0 && number < 4096) {
    plan.error = static_cast<int>(number);
  } else {
    return std::nullopt;
  }
  return plan;
}

void ArmFault(const FaultPlan& plan) {
  SwitchState& s = State();
  const std::lock_guard lock(s.plan_lock);
  s.plan = plan;
  s.armed = true;
}

void DisarmFault() {
  SwitchState& s = State();
  const std::lock_guard lock(s.plan_lock);
  s.plan.reset();
  s.armed = false;
}

std::uint64_t CallCount(CallKind kind) { return State().counts[static_cast<int>(kind)].load(); }

void ResetCallCounts() {
  for (auto& count : State().counts) count = 0;
}

Fault NextCall(CallKind kind) {
  SwitchState& s = State();
  const std::uint64_t n = ++s.counts[static_cast<int>(kind)];
  if (!s.armed.load(std::memory_order_relaxed)) return {};
  FaultPlan plan;
  {
    const std::lock_guard lock(s.plan_lock);
    if (!s.plan || s.plan->kind != kind) return {};
    plan = *s.plan;
  }
  if (n < plan.call || (!plan.from_on && n != plan.call)) return {};
  if (plan.signal != 0) {
    // Sent to the program's own thread, the one that takes the ending signals (helpers
    // hold them), as the system would choose for a signal sent to the process; a
    // sanitizer's runtime threads do not hold them. The call then waits for the signal to
    // end the program, so that the moment is this call in every run: on a loaded machine
    // the program's own thread could otherwise go on, and finish a file, before it is
    // interrupted.
    syscall(SYS_tgkill, getpid(), getpid(), plan.signal);
    // Not when the program's own thread sends it while the signal waits for a holder: it
    // ends the program once the holder goes.
    struct sigaction now {};
    sigaction(plan.signal, nullptr, &now);
    const bool held_here = getpid() == static_cast<pid_t>(syscall(SYS_gettid)) && EndingSignalsWait();
    if (now.sa_handler != SIG_IGN && now.sa_handler != SIG_DFL && !held_here) {
      sleep(10);
    }
    return {};
  }
  return Fault{plan.error, plan.short_write};
}
#endif

}  // namespace mekzo::host_detail
