/*
 * Turns the command line into filled option structs and runs the chosen command with them. The
 * options are first declared and bound to local structs, which app.parse then fills; the log and
 * the interrupt handler are set up next, and one Run function gets its struct. The scan and
 * recover commands share two helpers for their common options, so both accept them alike. The
 * result is an exit status, which a failed write to standard output can still change.
 */
#include "cli/cli.h"

#include <CLI/CLI.hpp>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "cli/image_command.h"
#include "cli/info_command.h"
#include "cli/interrupts.h"
#include "cli/json_output.h"
#include "cli/list_command.h"
#include "cli/options.h"
#include "cli/recover_command.h"
#include "cli/scan_command.h"
#include "cli/types_command.h"
#include "log/log.h"
#include "platform/terminal.h"

namespace velmora::cli {
namespace {

// The options keep references to the fields of `o`, which are written only in app.parse, so `o`
// has to live until then.
void AddScanOptions(CLI::App& cmd, ScanCommandOptions& o) {
  cmd.add_option("SOURCE", o.source, "Block device, partition or image file")->required();
  // Numbers are taken as text and checked by the command, which names the allowed range.
  cmd.add_option("--partition", o.partition,
                 "Scan the N-th partition record (as 'velmora info --search' numbers them, found volumes "
                 "after the listed ones)");
  // Kept in a variable so that --no-raw can name it: giving both is a parse error, since together
  // they would leave no scanner to run.
  auto* rawOnly = cmd.add_flag("--raw-only", o.rawOnly, "Carving only (no file-system scanners)");
  cmd.add_flag("--no-raw", o.noRaw, "No carving")->excludes(rawOnly);
  cmd.add_option("--types", o.types,
                 "RAW types to carve and list, as extensions: jpg,jpeg,png,mp4 ('velmora types' lists them)");
  cmd.add_option(
      "--max-size", o.maxSize,
      "Size limit in bytes for carved files whose end cannot be seen (default 50000000, at most 1 TiB)");
  cmd.add_flag("--prune", o.prune, "Drop files whose extension is not a selected RAW type");
  cmd.add_flag("--lost", o.lost, "Also build partitions the scan found that no listed volume matches");
  cmd.add_flag("--no-checks", o.noChecks,
               "Judge files by the file system alone, reading none for its content (the rest are unchecked)");
  cmd.add_option("--session", o.session,
                 "Save the scan into FILE; a complete one in FILE is used instead of scanning");
  // The link goes one way: --image without --map is refused, while --map alone is accepted.
  auto* map = cmd.add_option("--map", o.map,
                             "A GNU ddrescue map of SOURCE: its bad blocks are taken as unreadable, unread "
                             "(with --image: the map of IMAGE)");
  cmd.add_option("--image", o.image,
                 "Write the rescue image of SOURCE into IMAGE in the same pass as the scan")
      ->needs(map);
}

void AddSelectionOptions(CLI::App& cmd, SelectionOptions& o) {
  cmd.add_flag("--deleted-only", o.deletedOnly, "Only deleted, lost, reconstructed and carved files");
  // Each --name takes one mask and TakeAll gathers the repeats: `--name *.jpg --name *.png` gives
  // two masks, and a further word after a mask is not taken as another.
  cmd.add_option("--name", o.names, "Only files whose name matches MASK (* and ?); may be repeated")
      ->expected(1)
      ->allow_extra_args(false)
      ->multi_option_policy(CLI::MultiOptionPolicy::TakeAll);
}

}  // namespace

int RunCli(int argc, char** argv) {
  CLI::App app{"Velmora Card Recovery: gets lost and deleted files back from cards, disks and images.",
               "velmora"};
  app.require_subcommand(1);
  app.set_version_flag("--version", "velmora 0.1.0");
  CommonOptions common;
  // The same field is bound here and in the subcommands that take -q, so `velmora -q scan` and
  // `velmora scan -q` have the same effect.
  app.add_flag("-q,--quiet", common.quiet, "No progress display");

  InfoOptions info;
  auto* infoCmd = app.add_subcommand("info", "What SOURCE is: kind, size and partition records");
  infoCmd->add_option("SOURCE", info.source, "Block device, partition or image file")->required();
  // The value is optional, so an empty info.json is ambiguous after parsing; count() tells
  // `--json` alone from no --json at all.
  auto* infoJson =
      infoCmd->add_option("--json", info.json, "Write JSON to FILE ('-' or nothing for standard output)")
          ->expected(0, 1);
  infoCmd->add_flag("--search", info.search,
                    "Also list the volumes that the quick lost-partition search finds, marked as found");
  infoCmd->add_flag("-q,--quiet", common.quiet, "No progress display");
  infoCmd->add_option("--session", info.session, "Also say what the saved scan in FILE holds");

  ListOptions list;
  auto* listCmd = app.add_subcommand("list", "The machine's disks and volumes, external devices first");
  listCmd->add_flag("--all", list.all, "Every disk, not only external ones");
  listCmd->add_flag("--json", list.json, "Print JSON");
  listCmd->add_flag("-q,--quiet", common.quiet, "No progress display");

  TypesOptions types;
  auto* typesCmd = app.add_subcommand("types", "The carving types: extensions, names and categories");
  typesCmd->add_flag("--json", types.json, "Print JSON");

  ScanCommandOptions scan;
  auto* scanCmd = app.add_subcommand("scan", "Scan SOURCE and print the tree of found files");
  AddScanOptions(*scanCmd, scan);
  AddSelectionOptions(*scanCmd, scan.selection);
  // Unlike the --json of info, this one needs a value; '-' has to be written out.
  scanCmd->add_option("--json", scan.json,
                      "Write the tree and statistics as JSON to FILE ('-' for standard output)");
  scanCmd->add_flag("-q,--quiet", common.quiet, "No progress display");

  RecoverCommandOptions recover;
  auto* recoverCmd = app.add_subcommand("recover", "Scan SOURCE and save the found files into DIR");
  // Has to come before the get_option("--no-checks") below, which throws when that option is not
  // yet declared on this command.
  AddScanOptions(*recoverCmd, recover.scan);
  recoverCmd->add_option("--to", recover.destination, "Destination folder (created if missing)")->required();
  AddSelectionOptions(*recoverCmd, recover.scan.selection);
  // Bound to the same SelectionOptions as --name, though only recover offers this flag; for scan
  // the field keeps its default.
  recoverCmd->add_flag("--skip-overwritten", recover.scan.selection.skipOverwritten,
                       "Save no file judged overwritten (its clusters now hold another file)");
  recoverCmd
      ->add_flag("--intact-only", recover.scan.selection.intactOnly,
                 "Save only files whose content checks out whole by its format")
      // Without the checks no file is judged intact: together they would save nothing.
      ->excludes(recoverCmd->get_option("--no-checks"));
  recoverCmd->add_flag("--allow-same-disk", recover.allowSameDisk,
                       "Save even when DIR lies on the scanned storage");
  recoverCmd->add_option("--json", recover.json,
                         "Write the outcome as JSON to FILE ('-' for standard output)");
  recoverCmd->add_flag("-q,--quiet", common.quiet, "No progress display");

  ImageCommandOptions image;
  auto* imageCmd = app.add_subcommand(
      "image", "Read SOURCE once into an image file, with a ddrescue map of what could not be read");
  imageCmd->add_option("SOURCE", image.source, "Block device, partition or image file")->required();
  imageCmd->add_option("--to", image.image, "The image file (sparse where SOURCE reads zeros)")->required();
  imageCmd
      ->add_option("--map", image.map,
                   "The GNU ddrescue map; an existing one is taken up, reading only what it lacks")
      ->required();
  imageCmd->add_flag("-q,--quiet", common.quiet, "No progress display");

  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // exit() prints the error, or the help or version text, which also arrive here as exceptions
    // but with status 0. The other codes of CLI11 are folded into EXIT_USAGE, so scripts see only
    // the statuses of ExitStatus.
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
  // Set before any command runs, as RunImage stops when the Interrupts() count differs from its
  // value at the start.
  platform::InstallInterruptHandler(&Interrupts(), OnSecondInterrupt);
  // "--json" alone writes to standard output.
  if (infoJson->count() > 0 && info.json.empty()) info.json = "-";
  // Exactly one subcommand was parsed, as require_subcommand(1) demands, so one of the lines below
  // replaces this value.
  int status = EXIT_USAGE;
  if (infoCmd->parsed()) status = RunInfo(info, common);
  if (listCmd->parsed()) status = RunList(list, common);
  if (typesCmd->parsed()) status = RunTypes(types);
  if (scanCmd->parsed()) status = RunScan(scan, common);
  if (recoverCmd->parsed()) status = RunRecover(recover, common);
  if (imageCmd->parsed()) status = RunImage(image, common);
  // What was printed must have reached standard output: a full disk or a closed pipe is an
  // unusable output, not success.
  if (!FlushStandardOutput() && (status == EXIT_DONE || status == EXIT_SOME_FAILED))
    status = EXIT_DESTINATION;
  // A status such as EXIT_SOURCE or EXIT_STOPPED is kept even when the flush fails, since it says
  // more about the run.
  return status;
}

}  // namespace velmora::cli
