// Placing an output: written under a hidden temporary name beside it,
// created with O_EXCL, and given the output's name only when complete.
#pragma once

#include <sys/types.h>

#include <string>

class MadeFolders;

struct Temporary {
  std::string path;
  int fd = -1;
};

// Creates ".NAME.TAG.XXXXXX" beside target, where TAG is the run's. A
// folder that is gone (a run on another share of the tree removed it as
// empty) is made again. "" when made, else the reason.
std::string make_temporary(const std::string& target, const std::string& tag, MadeFolders& made, Temporary& temporary);

enum class Placed { done, exists, failed };

// Gives the closed temporary file the mode of a new file under the
// caller's umask, or with force that of the file it replaces, and puts it
// in target's place: with force by renaming, else by a hard link and then
// unlinking it, so that a file that appeared since the check is never
// replaced. The temporary name is gone afterwards in every case; reason
// gets the system's reason of a failure.
Placed put_in_place(const Temporary& temporary, const std::string& target, bool force, mode_t new_mode,
                    std::string& reason);

// A random tag of six letters and digits.
std::string random_tag();
