// The files of the input tree: the inputs, in name order, each with its
// output and size, and the other files counted by kind.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

struct Input {
  std::string path;    // as the run names it: below the input folder's path
  std::string target;  // its output's path
  std::uint64_t size;  // bytes, 0 for a link to nowhere
};

struct Skipped {
  std::size_t count = 0;
  std::vector<std::string> first;  // the first three, in name order
};

struct Listing {
  std::vector<Input> inputs;
  std::map<std::string, Skipped> skipped;  // by kind: "" for no ending
  std::vector<std::string> unlisted;       // "FOLDER: REASON" of folders that cannot be read
  bool stopped = false;                    // a signal came meanwhile
};

// Lists input_folder's tree: hidden names left out, the output folder left
// out when it lies inside, links followed (one that leads nowhere is listed
// as a file). Ends the run with status 2 when two inputs would write one
// output. The listing stops early, with stopped set, once stop() is true.
Listing list_inputs(const std::string& input_folder, const std::string& output_folder, const std::string& ending,
                    bool (*stop)());

// The lines that name the folders that could not be read, then those that
// count the skipped files, as in
// "qcirfmt-folder: 5 .qcir.xz files skipped: a.qcir.xz, b.qcir.xz, c.qcir.xz, ...".
std::string skipped_lines(const Listing& listing);
