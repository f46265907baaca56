// qcirfmt-folder: converts every QCIR-G14 file of a folder tree through the
// library, on worker threads, into the same subfolders of an output folder.
//
//   qcirfmt-folder [-c [-n]] [-f] [-r] [-j JOBS] [-x] [-S SSHLOGIN]... [-L SSHLOGINFILE] [--shard K/N]
//                  INPUT_FOLDER OUTPUT_FOLDER
//
// The phases, each in a file of src/folder/: the command line; the listing
// of the inputs and their outputs; the checks that no output takes an
// input's place; the output folders; the conversions (workers.cpp, or
// remote.cpp through GNU parallel with -S and -L), each output placed from a
// temporary file; the report. A signal stops any phase, and the run then
// reports and ends by it (signals.cpp). Exit status: 0 when every file
// converted, 1 when any failed or none was found, 2 for a wrong command line.
#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <new>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "folder/command_line.hpp"
#include "folder/folders.hpp"
#include "folder/listing.hpp"
#include "folder/paths.hpp"
#include "folder/placing.hpp"
#include "folder/progress.hpp"
#include "folder/remote.hpp"
#include "folder/report.hpp"
#include "folder/safety.hpp"
#include "folder/shards.hpp"
#include "folder/signals.hpp"
#include "folder/workers.hpp"

namespace {

// This program's own path, which the shards on other machines run.
std::string own_path() {
  std::vector<char> path(PATH_MAX + 1);
  const ssize_t size = readlink("/proc/self/exe", path.data(), PATH_MAX);
  return size > 0 ? std::string(path.data(), static_cast<std::size_t>(size)) : "qcirfmt-folder";
}

mode_t new_file_mode() {
  const mode_t mask = umask(0);
  umask(mask);
  return 0666 & ~mask;
}

// Checks of the command line against the system: ends the run with
// status 2 and the reason.
void refuse_impossible(const FolderOptions& options, const std::string& input) {
  struct stat info;
  if (stat(input.c_str(), &info) != 0 || !S_ISDIR(info.st_mode)) refuse("no folder " + input);
  const bool remote = !options.logins.empty() || !options.login_file.empty();
  if (remote && options.shards > 1) refuse("--shard cannot go with -S or -L, which run shards of their own");
  if (remote && !parallel_installed()) refuse("-S and -L need GNU parallel, which is not installed");
  if (remote && options.no_parallel) refuse("-S and -L run through GNU parallel, not with -x");
}

// A stop while the inputs are listed: nothing was converted, and how many
// inputs there are is not known yet.
[[noreturn]] void die_while_listing(bool report) {
  const int signal = stop_signal::caught();
  if (report && signal != 0) {
    std::fprintf(stderr, "qcirfmt-folder: stopped by SIG%s while listing the inputs: no file converted\n",
                 stop_signal::name(signal));
  }
  stop_signal::die_of_caught();
}

// A stop while the output folders are made: the folders made go, and the
// report says that no input was started.
[[noreturn]] void die_after(MadeFolders& made, bool report, const std::string& skipped, const Listing& listing,
                            const std::vector<std::size_t>& share) {
  made.remove_empty();
  if (report) {
    write_report(skipped, listing.inputs, share, std::vector<Outcome>(listing.inputs.size()), stop_signal::caught(), 0);
  }
  stop_signal::die_of_caught();
}

int run(FolderOptions options) {
  const std::string input = normal_folder(options.input);
  const std::string output = normal_folder(options.output);
  refuse_impossible(options, input);
  refuse_same_folder(input, output, options.ending());
  const bool remote = !options.logins.empty() || !options.login_file.empty();
  stop_signal::watch();
  if (options.report_lines) {
    // A report line that cannot be written (the run that reads them has
    // ended) is lost, not fatal: the conversion still cleans up after itself.
    std::signal(SIGPIPE, SIG_IGN);
    stop_signal::stop_when_orphaned();
  }

  stop_signal::hold_for_test("listing");
  const Listing listing = list_inputs(input, output, options.ending(), stop_signal::stop_requested);
  if (listing.stopped) die_while_listing(!options.report_lines);
  // The files skipped are counted by the first shard alone, and by none
  // that reports to the run that started it.
  const std::string skipped = options.shard == 1 && !options.report_lines ? skipped_lines(listing) : "";
  if (listing.inputs.empty()) {
    std::fprintf(stderr, "%sqcirfmt-folder: no file named *.qcir or *.qcir.gz in %s\n", skipped.c_str(), input.c_str());
    return 1;
  }
  refuse_replaced_inputs(listing.inputs);

  // Through parallel, this run makes every output folder and each shard
  // converts its share; else this run converts its own share.
  const std::vector<std::size_t> share = remote ? shard_share(listing.inputs, 1, 1)
                                                : shard_share(listing.inputs, options.shard, options.shards);
  std::vector<std::string> targets;
  std::uint64_t bytes = 0;
  for (const std::size_t i : share) {
    targets.push_back(listing.inputs[i].target);
    bytes += listing.inputs[i].size;
  }
  MadeFolders made;
  if (!share.empty() && !make_output_folders(made, output, targets, stop_signal::stop_requested)) {
    die_after(made, !options.report_lines, skipped, listing, share);
  }

  Progress progress(isatty(2) == 1 && !options.report_lines, share.size(), bytes);
  std::vector<Outcome> outcomes(listing.inputs.size());
  int runner_status = 0;
  const std::string tag = options.run_tag.empty() ? random_tag() : options.run_tag;
  if (remote) {
    runner_status = convert_through_parallel(options, own_path(), tag, listing.inputs, progress, outcomes);
  } else {
    const ConversionSettings settings{options.qdimacs, options.negated, options.force, options.repair,
                                      new_file_mode(), tag};
    const unsigned jobs = options.jobs != 0 ? options.jobs : std::max(1u, std::thread::hardware_concurrency());
    convert_share(listing.inputs, share, settings, jobs, made, progress, options.report_lines, outcomes);
  }
  progress.clear();
  made.remove_empty();
  const int signal = stop_signal::caught();
  if (options.report_lines) {
    if (signal != 0) stop_signal::die_of_caught();
    return 0;
  }
  const int status = write_report(skipped, listing.inputs, share, outcomes, signal, runner_status);
  if (signal != 0) stop_signal::die_of_caught();
  // A folder that could not be listed may hold inputs that went unconverted.
  return options.shard == 1 && !listing.unlisted.empty() ? 1 : status;
}

}  // namespace

int main(int argc, char** argv) {
  FolderOptions options;
  parse_command_line(argc, argv, options);
  try {
    return run(options);
  } catch (const std::bad_alloc&) {
    std::fputs("qcirfmt-folder: out of memory\n", stderr);
    return 1;
  } catch (const std::system_error& error) {
    // The thread that takes signals could not start: this comes before
    // any file of the run is made.
    std::fprintf(stderr, "qcirfmt-folder: cannot start a thread: %s\n", error.code().message().c_str());
    return 1;
  }
}
