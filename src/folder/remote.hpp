// -S and -L: the shards of the run on other machines that share the
// folders, through GNU parallel's ssh logins, and the lines by which each
// shard's report comes back.
//
// The protocol: a shard run with --report-lines writes, on standard output,
// one line per event of an input, "@qcirfmt-folder INDEX KIND TEXT", where
// INDEX is the input's place in the sorted list of the whole tree and KIND
// is "started", "done", "notes" (TEXT: a line of the repairs made) or
// "failed" (TEXT: a line of the report). Other lines, such as those a far
// login shell prints, are not the run's and are left out. The shard gets
// the run's tag too (--run-tag=TAG), for its temporary names, so that the
// run can remove what a shard ended by force leaves; and it stops once its
// parallel is gone.
#pragma once

#include <cstddef>
#include <string>
#include <vector>

#include "folder/command_line.hpp"
#include "folder/conversion.hpp"
#include "folder/listing.hpp"

class Progress;

// Writes one protocol line, or the lines of an outcome, on standard output
// at once; safe from any thread.
void write_report_line(std::size_t index, const char* kind, const std::string& text);
void write_outcome_lines(std::size_t index, const Outcome& outcome);

// Whether GNU parallel is on PATH.
bool parallel_installed();

// Runs the inputs' conversions as shards through parallel with the logins
// of options, each shard this same program (self, an absolute path) in the
// same working folder, with the run's tag in its temporary names, and fills
// outcomes from their lines. Returns parallel's exit status. A signal stops
// parallel and its jobs, and then every temporary file of the run that a
// shard left is removed.
int convert_through_parallel(const FolderOptions& options, const std::string& self, const std::string& tag,
                             const std::vector<Input>& inputs, Progress& progress, std::vector<Outcome>& outcomes);
