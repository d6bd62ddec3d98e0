/*
 * Keeps the banner and the usage screen as fixed ASCII text. The two text functions only return
 * strings, and ShowUsage is the one that prints.
 */
#include "driver/usage.h"

#include "host/host.h"

namespace mekzo {

std::string BannerText() {
  return "\n"
         "Mekzo v1.2. Written by the Mekzo developer.\n"
         "(C) 1990 Mekzo Software.\n"
         "\n";
}

// The letters listed here must be kept in step by hand with the cases of SetOption and with the
// list in its warning about unknown options, since each is written out separately.
std::string UsageText() {
  return "USAGE:\tMekzo [options] [archive] [files]\n"
         "\n"
         "options: {-|/}option ...\n"
         "archive: ArchiveFileName[*ArchiveSubDirectory] (MKZ - default extension)\n"
         "files  : FileName ... (Wildcard *, ? ok. Default is ALL files)\n"
         "\n"
         "List of options:\n"
         "     A         Append files to archive\n"
         "     F         Freshen files in archive\n"
         "     M         Move files to archive (and deletes sources)\n"
         "     U         Update files in archive\n"
         "     D         Delete files from archive\n"
         "     E         Extract files from archive\n"
         "     T         Test files in archive\n"
         "     V         View files\n"
         "     H         Help screen\n"
         "     S         Make self-extracting archive\n"
         "     R         Recurse sub-directories\n"
         "When archive specified, default is V option\n";
}

void ShowUsage() { ConsoleWrite(UsageText()); }

}  // namespace mekzo
