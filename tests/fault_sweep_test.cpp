// Sweeps of failing system calls over every operation: a clean run counts the calls of
// each kind, then one run for each kind, each chosen k and each way of failing (the k-th
// call alone, every call from the k-th on, a short write) checks what must hold whatever
// fails: the archive is the old one or the complete new one, M deleted no source that is
// not in the archive on disk, E wrote no file under its final name with other bytes than
// its own and left no temporary, nothing appeared outside the place the user named, and
// a run that did not complete ended non-zero with a message; no crash, no hang.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <iostream>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "add_cli_support.h"
#include "host/fault_switch.h"
#include "generators.h"

namespace mekzo {
namespace {

#ifdef MEKZO_FAULTS

namespace fs = std::filesystem;
using host_detail::CallKind;
using host_detail::CallKindName;

// Every file below a directory, by its path relative to it, with its bytes.
using Tree = std::map<std::string, std::string>;

Tree ReadTree(const fs::path& dir) {
  Tree tree;
  if (!fs::exists(dir)) return tree;
  for (const auto& e : fs::recursive_directory_iterator(dir)) {
    const std::string name = fs::relative(e.path(), dir).string();
    tree[name] = e.is_directory() ? std::string("<dir>") : test::ReadBytes(e.path());
  }
  return tree;
}


// One operation to sweep: the directory it starts from, its arguments and answers, and
// which of its invariants apply.
struct Operation {
  const char* name;
  std::vector<std::string> args;
  std::string input;        // standard input: the answers
  std::string target;       // the file the operation makes or replaces ("" for E)
  bool moves = false;       // M: the sources packed are deleted
  bool extracts = false;    // E: files appear in out/
  bool tests = false;       // T: writes nothing, says what it found
};

const Operation kOperations[] = {
    {"A-new", {"-A", "-R", "ARC", "*.*"}, "", "ARC.MKZ"},
    {"A", {"-A", "-R", "ARC", "*.*"}, "", "ARC.MKZ"},
    {"U", {"-U", "-R", "ARC", "*.*"}, "", "ARC.MKZ"},
    {"F", {"-F", "-R", "ARC", "*.*"}, "", "ARC.MKZ"},
    {"M", {"-M", "ARC", "*.TXT"}, "", "ARC.MKZ", /*moves=*/true},
    {"D", {"-D", "-R", "ARC", "A.TXT"}, "", "ARC.MKZ"},
    {"S", {"-S", "ARC"}, "", "ARC.EXE"},
    {"S-replace", {"-S", "ARC"}, "y\n", "ARC.EXE"},
    {"E", {"-E", "-R", "ARC", "out/"}, "", "", false, /*extracts=*/true},
    {"E-replace-y", {"-E", "-R", "ARC", "out/"}, "y\n", "", false, true},
    {"E-replace-n", {"-E", "-R", "ARC", "out/"}, "", "", false, true},
    {"E-large", {"-E", "ARC", "out/"}, "", "", false, true},
    {"T", {"-T", "-R", "ARC"}, "", "", false, true, /*tests=*/true},
};

struct Outcome {
  test::CliRun run;
  Tree tree;  // the run's directory afterwards
  std::map<std::string, std::uint64_t> counts;
};

class FaultSweep : public test::TempTree, public ::testing::WithParamInterface<int> {
 protected:
  // The tree every run starts from: a.txt, b.txt and sub/c.txt, and ARC.MKZ holding an
  // older A.TXT and SUB\C.TXT; for E the archive holds all three and out/ is ready.
  void Populate(const Operation& op, const fs::path& dir) {
    const fs::path saved = dir;
    fs::create_directories(dir);
    if (op.extracts) {
      test::WriteBytes(dir / "ARC.MKZ", std::string(op.name) == "E-large" ? large_archive_ : full_archive_);
      fs::create_directories(dir / "out");
      if (std::string(op.name).starts_with("E-replace")) {
        // Files in the way, each to be asked about.
        test::WriteBytes(dir / "out/A.TXT", "mine, a");
        if (op.input.empty()) test::WriteBytes(dir / "out/SUB/C.TXT", "mine, c");
      }
      return;
    }
    WriteSources(dir, /*newer=*/true);
    if (std::string(op.name) != "A-new") test::WriteBytes(dir / "ARC.MKZ", old_archive_);
    if (std::string(op.name) == "S-replace") test::WriteBytes(dir / "ARC.EXE", "an older program");
  }

  void WriteSources(const fs::path& dir, bool newer) {
    test::WriteBytes(dir / "a.txt", newer ? test::Words(300, 1) : test::Words(200, 9));
    test::SetTime(dir / "a.txt", newer ? 1600000100 : 1500000000);
    test::WriteBytes(dir / "sub/c.txt", test::Words(5000, 3));
    test::SetTime(dir / "sub/c.txt", 1500000000);
    if (newer) {
      test::WriteBytes(dir / "b.txt", test::Words(20000, 2));
      test::SetTime(dir / "b.txt", 1600000000);
    }
  }

  void SetUp() override {
    test::TempTree::SetUp();
    // The old archive and the full one are made by clean runs once.
    const fs::path old_dir = At("make-old");
    WriteSources(old_dir, /*newer=*/false);
    ASSERT_EQ(Mekzo({"-A", "-R", "ARC", "*.*"}, "make-old").status, 0);
    old_archive_ = test::ReadBytes(old_dir / "ARC.MKZ");
    const fs::path full_dir = At("make-full");
    WriteSources(full_dir, /*newer=*/true);
    ASSERT_EQ(Mekzo({"-A", "-R", "ARC", "*.*"}, "make-full").status, 0);
    full_archive_ = test::ReadBytes(full_dir / "ARC.MKZ");
    fs::remove_all(old_dir);
    fs::remove_all(full_dir);
    if (std::string(kOperations[GetParam()].name) == "E-large") {
      // A file larger than what is decoded ahead whole: its blocks are written on the
      // writer's thread while the decoder goes on.
      const fs::path large_dir = At("make-large");
      test::WriteBytes(large_dir / "large.txt", test::Words(1100000, 5));
      test::WriteBytes(large_dir / "small.txt", test::Words(100, 6));
      ASSERT_EQ(Mekzo({"-A", "ARC", "*.*"}, "make-large").status, 0);
      large_archive_ = test::ReadBytes(large_dir / "ARC.MKZ");
      fs::remove_all(large_dir);
    }
  }

  Outcome Run(const Operation& op, const std::string& plan) {
    fs::remove_all(At("run"));
    Populate(op, At("run"));
    const fs::path counts = At(".counts");
    std::string shell = "MEKZO_FAULT_COUNTS=" + test::Quote(counts.string()) + " ";
    if (!plan.empty()) shell += "MEKZO_FAULT=" + plan + " ";
    // A hang is a failure of its own: the run is stopped and its status is 124.
    shell += "timeout -s KILL 60 ";
    Outcome outcome;
    outcome.run = Mekzo(op.args, "run", op.input, shell);
    outcome.tree = ReadTree(At("run"));
    if (std::FILE* in = std::fopen(counts.c_str(), "r")) {
      char kind[32];
      unsigned long long n = 0;
      while (std::fscanf(in, "%31s %llu", kind, &n) == 2) outcome.counts[kind] = n;
      std::fclose(in);
    }
    fs::remove(counts);
    return outcome;
  }

  std::string old_archive_;
  std::string full_archive_;
  std::string large_archive_;
};

bool HasMessage(const std::string& out) {
  for (const char* message : {"Плохой архив!", "Не могу", "Файл R/O", "Нет файлов", "Can not", "Eof occured",
                              "CRC-32", "Bad signature", "UnKnown", "mekzo: ", "Not enough memory", "Мало памяти",
                              "Архив не может"}) {
    if (out.find(message) != std::string::npos) return true;
  }
  return false;
}

bool IsTemporary(const std::string& name) {
  const std::string base = fs::path(name).filename().string();
  return base.starts_with("MK") || base.starts_with("!!!!!!!!");
}

// What must hold after a faulted run, given the trees before and after a clean one; the
// first broken invariant, or "".
std::string Violation(const Operation& op, const Tree& before, const Tree& clean, const Outcome& o,
                      const std::string& plan = "", const std::string& clean_out = "") {
  // Where removing fails from some call on, a temporary must stay; it is named on
  // standard error.
  const bool removal_fails = plan.starts_with("unlink:") && plan.find("+:") != std::string::npos;
  const int status = o.run.status;
  const std::string said = o.run.all + o.run.err;  // standard output, then standard error
  if (status == 124 || status == 137) return "hang";
  if (status < 0 || status >= 128) return "crash, status " + std::to_string(status);
  if (status != 0 && !HasMessage(said)) return "non-zero status without a message";
  // A read that failed is told apart from a damaged archive.
  if (plan.starts_with("read:") &&
      (said.find("Плохой архив!") != std::string::npos || said.find("Eof occured") != std::string::npos) &&
      o.run.err.find("mekzo: ") == std::string::npos) {
    return "a failed read taken for a bad archive";
  }
  for (const auto& [name, bytes] : o.tree) {
    if (IsTemporary(name)) {
      if (removal_fails && o.run.err.find("mekzo: " + name + ": ") != std::string::npos) continue;
      return "temporary left: " + name;
    }
    const auto was = before.find(name);
    const auto made = clean.find(name);
    const bool as_before = was != before.end() && was->second == bytes;
    const bool as_clean = made != clean.end() && made->second == bytes;
    if (!as_before && !as_clean) return name + " is neither as it was nor as a clean run leaves it";
  }
  // Names a clean run keeps and this one lost.
  for (const auto& [name, bytes] : before) {
    if (o.tree.contains(name) || !clean.contains(name)) continue;
    return name + " is gone";
  }
  if (!op.target.empty()) {
    const auto now = o.tree.find(op.target);
    const bool is_new = now != o.tree.end() && clean.contains(op.target) && now->second == clean.at(op.target);
    if (status == 0 && !is_new) return "status 0 without the new " + op.target;
    if (op.moves) {
      // A source deleted must be in the archive on disk.
      for (const auto& [name, bytes] : before) {
        if (!o.tree.contains(name) && !is_new) return name + " deleted while the archive is not the new one";
        if (status == 0 && o.tree.contains(name) && !clean.contains(name)) return name + " kept with status 0";
      }
    }
  }
  if (op.extracts && status == 0 && o.tree != clean) return "status 0 with files not as a clean run leaves them";
  // A test that could not read what it tests does not pass it.
  if (op.tests && status == 0 && !clean_out.empty() && o.run.out != clean_out) return "status 0 with another report";
  if (removal_fails && status == 0 && o.tree != clean) return "status 0 with a temporary left";
  return "";
}

// The k to try of a kind that a clean run calls `count` times: all of them, or an evenly
// spread sample with the first and the last.
std::vector<std::uint64_t> Sample(std::uint64_t count) {
  constexpr std::uint64_t kMost = 24;
  std::vector<std::uint64_t> ks;
  if (count <= kMost) {
    for (std::uint64_t k = 1; k <= count; ++k) ks.push_back(k);
    return ks;
  }
  for (std::uint64_t i = 0; i < kMost; ++i) ks.push_back(1 + i * (count - 1) / (kMost - 1));
  return ks;
}


// The errno each kind fails with: what a full or failing disk gives.
int ErrorFor(CallKind kind) { return kind == CallKind::kWrite ? 28 /* ENOSPC */ : 5 /* EIO */; }

TEST_P(FaultSweep, EveryFailingCallKeepsTheInvariants) {
  const Operation& op = kOperations[GetParam()];
  SCOPED_TRACE(op.name);
  Populate(op, At("before"));
  const Tree before = ReadTree(At("before"));
  const Outcome clean = Run(op, "");
  ASSERT_EQ(clean.run.status, 0) << clean.run.all;
  ASSERT_EQ(Violation(op, before, clean.tree, clean), "") << clean.run.all;

  std::string figures;
  int violations = 0;
  for (int k = 0; k < host_detail::kCallKinds; ++k) {
    const auto kind = static_cast<CallKind>(k);
    const std::string name(CallKindName(kind));
    const std::uint64_t count = clean.counts.contains(name) ? clean.counts.at(name) : 0;
    std::vector<std::string> plans;
    for (const std::uint64_t call : Sample(count)) {
      const std::string at = name + ":" + std::to_string(call);
      const std::string error = std::to_string(ErrorFor(kind));
      plans.push_back(at + ":" + error);
      plans.push_back(at + "+:" + error);
      if (kind == CallKind::kWrite) {
        plans.push_back(at + ":short");
        plans.push_back(at + "+:short");
      }
    }
    for (const std::string& plan : plans) {
      const Outcome o = Run(op, plan);
      const std::string broken = Violation(op, before, clean.tree, o, plan, clean.run.out);
      if (!broken.empty()) {
        ++violations;
        ADD_FAILURE() << op.name << " with " << plan << ": " << broken << "\nstatus " << o.run.status << "\n"
                      << o.run.all << o.run.err;
      }
    }
    figures += " " + name + " " + std::to_string(count) + "/" + std::to_string(plans.size());
  }
  // The calls of a clean run and the faulted runs of each kind, for the record.
  std::cout << op.name << " (calls/faulted runs):" << figures << "\n";
  EXPECT_EQ(violations, 0);
}

INSTANTIATE_TEST_SUITE_P(Operations, FaultSweep, ::testing::Range(0, static_cast<int>(std::size(kOperations))),
                         [](const ::testing::TestParamInfo<int>& param) {
                           std::string name = kOperations[param.param].name;
                           std::replace(name.begin(), name.end(), '-', '_');
                           return name;
                         });

#endif

}  // namespace
}  // namespace mekzo
