// The files of the input tree.
#include "folder/listing.hpp"

#include <dirent.h>
#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <set>
#include <unordered_map>
#include <utility>

#include "folder/command_line.hpp"
#include "folder/paths.hpp"

namespace {

struct File {
  std::string path;
  std::uint64_t size;
};

using Identity = std::pair<dev_t, ino_t>;

struct Walk {
  std::string output_folder;
  bool (*stop)();
  std::vector<File> files;
  std::vector<std::string> unlisted;
  std::set<Identity> open_folders;  // the folders above, against loops through links
  bool stopped = false;

  // The output folder is looked up afresh for each folder, since another
  // run on a share of the same tree may make it meanwhile.
  bool is_output(const struct stat& folder) const {
    struct stat output;
    return stat(output_folder.c_str(), &output) == 0 && output.st_dev == folder.st_dev &&
           output.st_ino == folder.st_ino;
  }

  void folder(const std::string& path, const std::string& prefix) {
    if (stop()) {
      stopped = true;
      return;
    }
    DIR* dir = opendir(path.c_str());
    if (dir == nullptr) {
      unlisted.push_back(path + ": " + std::strerror(errno));
      return;
    }
    std::vector<std::pair<std::string, unsigned char>> names;  // with the type that the folder gives
    while (const dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') names.emplace_back(entry->d_name, entry->d_type);
    }
    closedir(dir);
    for (const auto& name : names) entry(prefix + name.first, name.second);
  }

  void entry(const std::string& path, unsigned char type) {
    struct stat info;
    if (stat(path.c_str(), &info) != 0) {
      const int error = errno;
      if (lstat(path.c_str(), &info) == 0) {
        if (S_ISLNK(info.st_mode)) files.push_back({path, 0});
      } else if (error != ENOENT) {
        // One that cannot be looked at, as a path longer than the system
        // takes: a folder is named as unlisted, a file fails as an input
        // or is skipped by its kind; one that vanished is no entry.
        if (type == DT_DIR || type == DT_UNKNOWN) unlisted.push_back(path + ": " + std::strerror(error));
        else files.push_back({path, 0});
      }
      return;
    }
    if (S_ISREG(info.st_mode)) {
      files.push_back({path, static_cast<std::uint64_t>(info.st_size)});
      return;
    }
    if (!S_ISDIR(info.st_mode) || is_output(info)) return;
    const Identity identity{info.st_dev, info.st_ino};
    if (!open_folders.insert(identity).second) return;
    folder(path, path + "/");
    open_folders.erase(identity);
  }
};

bool ends_with(const std::string& text, const std::string& end) {
  return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

// The kind of a skipped file: its name from its last ".qcir", in any case,
// on; else its last ending; else "".
std::string kind_of(const std::string& path) {
  const std::string name = name_of(path);
  std::string lower = name;
  for (char& c : lower) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  if (ends_with(lower, ".qcir") || lower.find(".qcir.") != std::string::npos) return name.substr(lower.rfind(".qcir"));
  const std::size_t dot = name.rfind('.');
  return dot == std::string::npos ? "" : name.substr(dot);
}

}  // namespace

Listing list_inputs(const std::string& input_folder, const std::string& output_folder, const std::string& ending,
                    bool (*stop)()) {
  Walk walk{output_folder, stop, {}, {}, {}, false};
  struct stat top;
  if (stat(input_folder.c_str(), &top) == 0) walk.open_folders.insert({top.st_dev, top.st_ino});
  const std::string input_prefix = folder_prefix(input_folder);
  walk.folder(input_folder, input_prefix);
  Listing listing;
  listing.stopped = walk.stopped;
  listing.unlisted = std::move(walk.unlisted);
  if (walk.stopped) return listing;
  std::sort(walk.files.begin(), walk.files.end(), [](const File& a, const File& b) { return a.path < b.path; });

  const std::string output_prefix = folder_prefix(output_folder);
  std::unordered_map<std::string, std::string> first_of_target;
  for (File& file : walk.files) {
    if (!ends_with(file.path, ".qcir") && !ends_with(file.path, ".qcir.gz")) {
      Skipped& skipped = listing.skipped[kind_of(file.path)];
      if (++skipped.count <= 3) skipped.first.push_back(file.path);
      continue;
    }
    std::string name = file.path.substr(input_prefix.size());
    if (ends_with(name, ".gz")) name.resize(name.size() - 3);
    name.resize(name.size() - 5);
    std::string target = output_prefix + name + "." + ending;
    const auto placed = first_of_target.emplace(target, file.path);
    if (!placed.second) refuse(placed.first->second + " and " + file.path + " would both be written to " + target);
    listing.inputs.push_back({std::move(file.path), std::move(target), file.size});
  }
  return listing;
}

std::string skipped_lines(const Listing& listing) {
  std::string lines;
  for (const std::string& folder : listing.unlisted) lines += "qcirfmt-folder: cannot list the folder " + folder + "\n";
  for (const auto& kind : listing.skipped) {
    const Skipped& skipped = kind.second;
    const char* noun = skipped.count == 1 ? "file" : "files";
    lines += "qcirfmt-folder: " + std::to_string(skipped.count) + " ";
    lines += kind.first.empty() ? std::string(noun) + " without an ending" : kind.first + " " + noun;
    lines += " skipped: ";
    for (std::size_t i = 0; i < skipped.first.size(); ++i) lines += (i > 0 ? ", " : "") + skipped.first[i];
    lines += skipped.count > 3 ? ", ...\n" : "\n";
  }
  return lines;
}
