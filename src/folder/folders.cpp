// The output folders.
#include "folder/folders.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <unordered_set>

#include "folder/paths.hpp"
#include "folder/signals.hpp"

namespace {

// Creates folders and remembers which ones it created, so that those left empty can be taken away
// again. make_output_folders passes the output folder and then each target's folder to
// MadeFolders::make, which appends every successful mkdir to made. When a folder cannot be made or
// written in, remove_empty undoes the work before cannot ends the process. A mutex guards the
// list.
bool is_folder(const std::string& path) {
  struct stat info;
  return stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

[[noreturn]] void cannot(const std::string& what) {
  std::fprintf(stderr, "qcirfmt-folder: %s\n", what.c_str());
  std::exit(1);
}

}  // namespace

std::string MadeFolders::make(const std::string& folder) {
  std::vector<std::string> missing;
  // Climbs until something exists. For out/a/b with out present, missing becomes out/a, out/a/b,
  // since inserting at the front puts each parent before its child, as mkdir needs.
  for (std::string at = folder; !exists(at);) {
    missing.insert(missing.begin(), at);
    const std::size_t slash = at.rfind('/');
    if (slash == std::string::npos || slash == 0) break;
    at.resize(slash);
  }
  if (missing.empty()) missing.push_back(folder);
  for (const std::string& at : missing) {
    if (is_folder(at)) continue;
    if (mkdir(at.c_str(), 0777) == 0) {
      std::lock_guard<std::mutex> hold(lock);
      made.push_back(at);
    } else if (!is_folder(at)) {
      return std::strerror(errno);
    }
  }
  return "";
}

void MadeFolders::remove_empty() {
  std::lock_guard<std::mutex> hold(lock);
  // Backwards, out/a/b goes before out/a, so a parent can be empty by its turn. rmdir refuses a
  // folder with contents, and that failure is ignored.
  for (auto at = made.rbegin(); at != made.rend(); ++at) rmdir(at->c_str());
  made.clear();
}

bool make_output_folders(MadeFolders& made, const std::string& output_folder, const std::vector<std::string>& targets,
                         bool (*stop)()) {
  std::vector<std::string> folders{output_folder};
  std::unordered_set<std::string> seen;
  for (const std::string& target : targets) {
    const std::string folder = folder_of(target);
    // seen does not hold output_folder, so a target directly inside it lists it again, and that
    // second entry gets the write check that i == 0 skips.
    if (seen.insert(folder).second) folders.push_back(folder);
  }
  for (std::size_t i = 0; i < folders.size(); ++i) {
    if (stop()) return false;
    const std::string reason = made.make(folders[i]);
    if (stop()) return false;
    if (!reason.empty()) {
      made.remove_empty();
      cannot("cannot make the output folder " + folders[i] + ": " + reason);
    }
    if (i > 0 && faccessat(AT_FDCWD, folders[i].c_str(), W_OK, AT_EACCESS) != 0) {
      made.remove_empty();
      cannot("cannot write in the output folder " + folders[i]);
    }
    if (i == 0) stop_signal::hold_for_test("folders");
  }
  return true;
}
