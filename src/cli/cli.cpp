#include "cli/cli.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>

#include "cli/info_command.h"
#include "cli/interrupts.h"
#include "cli/list_command.h"
#include "cli/options.h"
#include "cli/recover_command.h"
#include "cli/scan_command.h"
#include "log/log.h"
#include "platform/terminal.h"

namespace velmora::cli {
namespace {

void AddScanOptions(CLI::App& cmd, ScanCommandOptions& o) {
  cmd.add_option("SOURCE", o.source, "Block device, partition or image file")->required();
  cmd.add_option("--partition", o.partition,
                 "Scan the N-th partition record (as 'velmora info --search' numbers them, found volumes "
                 "after the listed ones)")
      ->check(CLI::PositiveNumber);
  auto* rawOnly = cmd.add_flag("--raw-only", o.rawOnly, "Carving only (no file-system scanners)");
  cmd.add_flag("--no-raw", o.noRaw, "No carving")->excludes(rawOnly);
  cmd.add_option("--types", o.types, "RAW types to carve and list, as extensions: jpg,png,mp4");
  cmd.add_option("--max-size", o.maxSize, "Size limit in bytes for carved files whose end cannot be seen")
      ->check(CLI::PositiveNumber);
  cmd.add_flag("--prune", o.prune, "Drop files whose extension is not a selected RAW type");
  cmd.add_flag("--lost", o.lost, "Also build partitions the scan found that no listed volume matches");
}

}  // namespace

int RunCli(int argc, char** argv) {
  CLI::App app{"Velmora Card Recovery: gets lost and deleted files back from cards, disks and images.",
               "velmora"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "velmora 0.1.0");
  CommonOptions common;
  app.add_flag("-q,--quiet", common.quiet, "No progress display");

  InfoOptions info;
  auto* infoCmd = app.add_subcommand("info", "What SOURCE is: kind, size and partition records");
  infoCmd->add_option("SOURCE", info.source, "Block device, partition or image file")->required();
  infoCmd->add_flag("--json", info.json, "Print JSON");
  infoCmd->add_flag("--search", info.search,
                    "Also list the volumes that the quick lost-partition search finds, marked as found");
  infoCmd->add_flag("-q,--quiet", common.quiet, "No progress display");

  ListOptions list;
  auto* listCmd = app.add_subcommand("list", "The machine's disks and volumes, external devices first");
  listCmd->add_flag("--all", list.all, "Every disk, not only external ones");
  listCmd->add_flag("--json", list.json, "Print JSON");
  listCmd->add_flag("-q,--quiet", common.quiet, "No progress display");

  ScanCommandOptions scan;
  auto* scanCmd = app.add_subcommand("scan", "Scan SOURCE and print the tree of found files");
  AddScanOptions(*scanCmd, scan);
  scanCmd->add_option("--json", scan.json,
                      "Write the tree and statistics as JSON to FILE ('-' for standard output)");
  scanCmd->add_flag("-q,--quiet", common.quiet, "No progress display");

  RecoverCommandOptions recover;
  auto* recoverCmd = app.add_subcommand("recover", "Scan SOURCE and save the found files into DIR");
  AddScanOptions(*recoverCmd, recover.scan);
  recoverCmd->add_option("--to", recover.destination, "Destination folder (created if missing)")->required();
  recoverCmd->add_flag("--deleted-only", recover.deletedOnly,
                       "Only deleted, lost, reconstructed and carved files");
  recoverCmd
      ->add_option("--name", recover.names, "Only files whose name matches MASK (* and ?); may be repeated")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
  recoverCmd->add_flag("--allow-same-disk", recover.allowSameDisk,
                       "Save even when DIR lies on the scanned storage");
  recoverCmd->add_option("--json", recover.json,
                         "Write the outcome as JSON to FILE ('-' for standard output)");
  recoverCmd->add_flag("-q,--quiet", common.quiet, "No progress display");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    const int status = app.exit(e);
    return status == 0 ? EXIT_DONE : EXIT_USAGE;
  }

  // Diagnostic lines go to the file VELMORA_LOG names; without it a command run leaves no
  // log behind in the user's folder.
  if (const char* logPath = std::getenv("VELMORA_LOG"); logPath && *logPath) {
    InitLog(logPath, 2, LOG_KIND_FILE);
  } else {
    InitLog(nullptr, 0, LOG_KIND_NONE);
  }
  platform::InstallInterruptHandler(&Interrupts());
  if (infoCmd->parsed()) return RunInfo(info, common);
  if (listCmd->parsed()) return RunList(list, common);
  if (scanCmd->parsed()) return RunScan(scan, common);
  if (recoverCmd->parsed()) return RunRecover(recover, common);
  return EXIT_USAGE;
}

}  // namespace velmora::cli
