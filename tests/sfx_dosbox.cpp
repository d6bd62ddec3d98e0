/*
 * Runs a list of DOS programs in one headless DOSBox session and brings back what each one left.
 * RunInDosBox assembles the stamp recorder with NASM, lays out each case's program, keys and files
 * under the root, and writes one batch file that starts the cases in turn. After the emulator has
 * ended, it reads the result files into the same DosCase objects. The number from Index ties a
 * case to its files, so the writing loop, the batch text and the reading loop must build the same
 * names. Results come back through host files alone: a missing one is how a hang shows.
 */
#include "sfx_dosbox.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace mekzo::test {
namespace fs = std::filesystem;

namespace {

// STAMPS.COM: runs the program named by its first argument with the same standard input
// and output, logs the time and date of every int 21h function 5701h call (4 bytes each)
// into the file named by its second argument when the program has ended, and ends with
// the program's exit code (255 when it could not be run).
constexpr const char* kStampsSource = R"(
        org     100h
        mov     sp, stack_top
        mov     bx, 1000h / 16
        mov     ah, 4Ah
        int     21h
        mov     si, 81h
        mov     di, program
        call    word_arg
        mov     di, log_name
        call    word_arg
        mov     ax, 3521h
        int     21h
        mov     [old], bx
        mov     [old + 2], es
        mov     dx, hook
        mov     ax, 2521h
        int     21h
        push    cs
        pop     es
        mov     [tail_seg], cs
        mov     [fcb1_seg], cs
        mov     [fcb2_seg], cs
        mov     [save_sp], sp
        mov     dx, program
        mov     bx, params
        mov     ax, 4B00h
        int     21h
        cli
        mov     bx, cs
        mov     ss, bx
        mov     sp, [cs:save_sp]
        sti
        push    cs
        pop     ds
        push    cs
        pop     es
        mov     byte [status], 0FFh
        jc      .unhook
        mov     ah, 4Dh
        int     21h
        mov     [status], al
.unhook:
        push    ds
        lds     dx, [old]
        mov     ax, 2521h
        int     21h
        pop     ds
        mov     dx, log_name
        xor     cx, cx
        mov     ah, 3Ch
        int     21h
        jc      .end
        mov     bx, ax
        mov     cx, [count]
        mov     dx, log
        mov     ah, 40h
        int     21h
        mov     ah, 3Eh
        int     21h
.end:
        mov     al, [status]
        mov     ah, 4Ch
        int     21h
word_arg:
.skip:  lodsb
        cmp     al, ' '
        je      .skip
.copy:  cmp     al, ' '
        jbe     .done
        stosb
        lodsb
        jmp     .copy
.done:  dec     si
        mov     byte [di], 0
        ret
hook:
        cmp     ax, 5701h
        jne     .chain
        push    bx
        mov     bx, [cs:count]
        cmp     bx, 1024
        jae     .full
        mov     [cs:log + bx], cx
        mov     [cs:log + bx + 2], dx
        add     word [cs:count], 4
.full:  pop     bx
.chain: jmp     far [cs:old]
old             dd 0
save_sp         dw 0
count           dw 0
status          db 0
params          dw 0, empty_tail
tail_seg        dw 0, 5Ch
fcb1_seg        dw 0, 6Ch
fcb2_seg        dw 0
empty_tail      db 0, 13
program         times 80 db 0
log_name        times 80 db 0
log             times 1024 db 0
                times 0F00h - ($ - $$) db 0
stack_top:
)";

void WriteHostFile(const fs::path& path, const void* data, std::size_t size) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
  // A stream that failed to open stays failed through the write, so this one test covers both
  // steps.
  if (!out) throw std::runtime_error("cannot write " + path.string());
}

// The text goes out byte for byte, so lines that DOS is to read must already end in CR LF.
void WriteHostFile(const fs::path& path, const std::string& text) {
  WriteHostFile(path, text.data(), text.size());
}

// Keeps blanks in a path from splitting it in the shell. The path must not hold a single quote of
// its own.
std::string Quoted(const fs::path& path) { return "'" + path.string() + "'"; }

// Fills up to three digits with zeros: case 7 gives "007", so that X007.EXE and its companions are
// valid 8.3 names.
std::string Index(std::size_t i) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%03zu", i);
  return buf;
}

}  // namespace

bool HaveDosBox() {
  return std::system("command -v dosbox >/dev/null 2>&1 && command -v nasm >/dev/null 2>&1") == 0;
}

// The file is opened at its end so that tellg gives its size. A missing file and an empty one give
// the same result, which RunInDosBox counts on for cases that were never reached.
Bytes ReadHostFile(const fs::path& path) {
  std::ifstream in(path, std::ios::binary | std::ios::ate);
  if (!in) return {};
  Bytes bytes(static_cast<std::size_t>(in.tellg()));
  in.seekg(0);
  in.read(reinterpret_cast<char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  return bytes;
}

std::vector<std::string> ListHostDir(const fs::path& dir) {
  std::vector<std::string> names;
  // With an error code, a directory that cannot be opened gives an empty list instead of an
  // exception.
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(dir, ec))
    names.push_back(entry.path().filename().string() + (entry.is_directory() ? "/" : ""));
  // Directory iteration has no set order, and the tests compare whole lists.
  std::sort(names.begin(), names.end());
  return names;
}

void RunInDosBox(std::vector<DosCase>& cases, const fs::path& root) {
  // Everything under the root is deleted, so that no result of an earlier run passes for one of
  // this run. The root must hold nothing the caller wants to keep.
  fs::remove_all(root);
  fs::create_directories(root);
  WriteHostFile(root / "STAMPS.ASM", kStampsSource);
  if (std::system(("nasm -f bin -o " + Quoted(root / "STAMPS.COM") + " " +
                   Quoted(root / "STAMPS.ASM")).c_str()) != 0)
    throw std::runtime_error("cannot assemble the stamp recorder");
  WriteHostFile(root / "DOSBOX.CNF",
                "[sdl]\noutput=surface\n[cpu]\ncycles=max\n[mixer]\nnosound=true\n");

  // Each case: its program X<i>.EXE, keys K<i>.TXT, output O<i>.TXT, status R<i>.TXT and
  // stamps T<i>.LOG in the root; its working directory W<i> holds only its own files.
  std::ostringstream batch;
  batch << "@ECHO OFF\r\n";
  for (std::size_t i = 0; i < cases.size(); ++i) {
    DosCase& c = cases[i];
    const std::string n = Index(i);
    WriteHostFile(root / ("X" + n + ".EXE"), c.program.data(), c.program.size());
    WriteHostFile(root / ("K" + n + ".TXT"), c.keys);
    c.dir = root / ("W" + n);
    fs::create_directories(c.dir);
    for (const auto& [name, bytes] : c.files) {
      const fs::path path = c.dir / name;
      // A trailing slash asks for a directory, even an empty one. For other names the parents are
      // made first: "SUB/A.TXT" needs SUB.
      if (!name.empty() && name.back() == '/') {
        fs::create_directories(path);
      } else {
        fs::create_directories(path.parent_path());
        WriteHostFile(path, bytes.data(), bytes.size());
      }
    }
    // The working directory changes with each case, so the paths here start at the drive's root.
    // STAMPS.COM ends with the program's own exit code, which the ERRORLEVEL tests then see.
    batch << "CD \\W" << n << "\r\n"
          << "\\STAMPS.COM \\X" << n << ".EXE \\T" << n << ".LOG < \\K" << n << ".TXT > \\O" << n
          << ".TXT\r\n";
    // IF ERRORLEVEL n holds for n and above; redirections inside an IF are not safe here.
    for (int level = 5; level >= 1; --level)
      batch << "IF ERRORLEVEL " << level << " GOTO S" << n << "_" << level << "\r\n";
    // The levels are tried from 5 down, so the first jump taken is the exact status, and 5 also
    // takes in the recorder's 255. Coming past all of them means 0.
    batch << "ECHO 0 > \\R" << n << ".TXT\r\nGOTO E" << n << "\r\n";
    for (int level = 5; level >= 1; --level)
      batch << ":S" << n << "_" << level << "\r\nECHO " << level << " > \\R" << n << ".TXT\r\nGOTO E"
            << n << "\r\n";
    batch << ":E" << n << "\r\n";
  }
  // Closes DOSBox; otherwise it would wait at its prompt until the timeout.
  batch << "EXIT\r\n";
  WriteHostFile(root / "RUN.BAT", batch.str());

  // HOME points into the root so that DOSBox keeps its own settings file there.
  const std::string command = "cd " + Quoted(root) + " && HOME=" + Quoted(root) +
                              " SDL_VIDEODRIVER=dummy SDL_AUDIODRIVER=dummy timeout -k 5 180 dosbox"
                              " -conf DOSBOX.CNF -c 'mount c .' -c 'c:' -c 'RUN.BAT'"
                              " >DOSBOX.LOG 2>&1";
  (void)std::system(command.c_str());

  // The files are read however the session ended: cases finished before a timeout still have their
  // results.
  for (std::size_t i = 0; i < cases.size(); ++i) {
    DosCase& c = cases[i];
    const std::string n = Index(i);
    const Bytes out = ReadHostFile(root / ("O" + n + ".TXT"));
    c.output.assign(out.begin(), out.end());
    const Bytes status = ReadHostFile(root / ("R" + n + ".TXT"));
    // The file begins with the digit that ECHO wrote, so '3' gives 3. No file means that the batch
    // never got past the program.
    c.status = status.empty() ? -1 : status[0] - '0';
    const Bytes log = ReadHostFile(root / ("T" + n + ".LOG"));
    // Each entry is the time and then the date, low byte first: 00 60 21 58 gives 0x6000 and
    // 0x5821. The recorder's buffer of 1024 bytes holds 256 entries; later calls are passed on
    // without being logged.
    for (std::size_t k = 0; k + 4 <= log.size(); k += 4)
      c.stamps.emplace_back(static_cast<std::uint16_t>(log[k] | log[k + 1] << 8),
                            static_cast<std::uint16_t>(log[k + 2] | log[k + 3] << 8));
  }
}

}  // namespace mekzo::test
