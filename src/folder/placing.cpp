// Placing an output.
#include "folder/placing.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <random>

#include "folder/folders.hpp"
#include "folder/paths.hpp"

// Writes each output under a temporary name in its target's own folder, so that the finished file
// can take its final name by a rename or a hard link within that folder. make_temporary builds the
// name with random_tag and opens it; once the caller has written and closed the file, put_in_place
// sets its mode and moves it. The generator is thread_local, so threads share no state here.
std::string random_tag() {
  static const char letters[] = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789";
  thread_local std::mt19937_64 random{std::random_device{}()};
  std::string tag(6, ' ');
  for (char& c : tag) c = letters[random() % (sizeof letters - 1)];
  return tag;
}

std::string make_temporary(const std::string& target, const std::string& tag, MadeFolders& made, Temporary& temporary) {
  const std::string folder = folder_of(target);
  const std::string start = (folder == "/" ? "" : folder) + "/." + name_of(target) + "." + tag + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    temporary.path = start + random_tag();
    temporary.fd = open(temporary.path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (temporary.fd >= 0) return "";
    // Saved at once, since made.make below may change errno.
    const int error = errno;
    // With the folder made again, the next attempt uses a new name. EEXIST also just tries another
    // name, up to 100 times in all.
    if (error == ENOENT && made.make(folder).empty()) continue;
    if (error != EEXIST) return "cannot make a temporary file in " + folder + ": " + std::strerror(error);
  }
  return "cannot make a temporary file in " + folder + ": " + std::strerror(EEXIST);
}

Placed put_in_place(const Temporary& temporary, const std::string& target, bool force, mode_t new_mode,
                    std::string& reason) {
  const char* from = temporary.path.c_str();
  const char* to = target.c_str();
  struct stat replaced;
  const mode_t mode = force && stat(to, &replaced) == 0 && S_ISREG(replaced.st_mode) ? replaced.st_mode & 07777 : new_mode;
  Placed placed = Placed::done;
  // The mode is set before the file gets its final name, so the target never appears with the 0600
  // of its creation.
  if (chmod(from, mode) != 0) {
    placed = Placed::failed;
  } else if (force) {
    if (rename(from, to) == 0) return Placed::done;
    placed = Placed::failed;
  } else if (link(from, to) != 0) {
    // A file system without hard links: a rename that replaces nothing.
    if (errno == EEXIST) placed = Placed::exists;
    else if (renameat2(AT_FDCWD, from, AT_FDCWD, to, RENAME_NOREPLACE) == 0) return Placed::done;
    else placed = errno == EEXIST ? Placed::exists : Placed::failed;
  }
  // Read before unlink, which could overwrite errno. A successful link comes through here too, as
  // the temporary name then still exists beside the target.
  if (placed == Placed::failed) reason = std::strerror(errno);
  unlink(from);
  return placed;
}
