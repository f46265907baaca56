// Paths as the run uses them.
#include "folder/paths.hpp"

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdlib>
#include <deque>
#include <vector>

// Takes paths apart and puts them together as strings, and asks the system only where links or
// existence matter. normal_folder gives a folder its one spelling, on which folder_prefix builds
// the start of the paths below it, while folder_of and name_of split a path at its last slash.
// resolved tries realpath first and otherwise walks the names itself, using names_of and
// current_folder.
std::string normal_folder(const std::string& path) {
  std::string normal;
  for (const char c : path) {
    if (c == '/' && !normal.empty() && normal.back() == '/') continue;
    normal += c;
  }
  // The size test keeps the root: "//" has become "/" by now and must not turn empty, while
  // "a//b/" ends as "a/b".
  if (normal.size() > 1 && normal.back() == '/') normal.pop_back();
  if (normal[0] == '-') normal = "./" + normal;
  return normal;
}

std::string folder_prefix(const std::string& folder) {
  return folder.back() == '/' ? folder : folder + "/";
}

std::string folder_of(const std::string& path) {
  const std::size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

// Without a slash rfind gives npos, and npos + 1 wraps to 0, so a bare name comes back whole.
std::string name_of(const std::string& path) { return path.substr(path.rfind('/') + 1); }

namespace {

std::deque<std::string> names_of(const std::string& path) {
  std::deque<std::string> names;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    // Empty names are dropped, so "/a//b/" gives a and b.
    if (end > start) names.push_back(path.substr(start, end - start));
    start = end + 1;
  }
  return names;
}

std::string current_folder() {
  std::vector<char> buffer(PATH_MAX);
  while (getcwd(buffer.data(), buffer.size()) == nullptr) buffer.resize(buffer.size() * 2);
  return buffer.data();
}

}  // namespace

std::string resolved(const std::string& path) {
  if (char* real = realpath(path.c_str(), nullptr)) {
    std::string result = real;
    std::free(real);
    return result;
  }
  // Name by name: links followed (at most 40, as the system does) until a
  // name that does not exist, after which the rest is taken as written.
  std::deque<std::string> rest = names_of(path[0] == '/' ? path : current_folder() + "/" + path);
  std::string done;
  int links = 0;
  bool missing = false;
  while (!rest.empty()) {
    const std::string name = rest.front();
    rest.pop_front();
    if (name == ".") continue;
    if (name == "..") {
      // Drops the last name, "/a/b" becoming "/a"; at the root done is empty and stays so.
      done.erase(done.empty() ? 0 : done.rfind('/'));
      continue;
    }
    const std::string next = done + "/" + name;
    struct stat info;
    // Past 40 links a link is kept as an ordinary name, which ends the walk even when links form a
    // loop.
    if (!missing && lstat(next.c_str(), &info) == 0 && S_ISLNK(info.st_mode) && ++links <= 40) {
      std::vector<char> target(PATH_MAX + 1);
      const ssize_t size = readlink(next.c_str(), target.data(), PATH_MAX);
      if (size > 0) {
        const std::string to(target.data(), static_cast<std::size_t>(size));
        std::deque<std::string> more = names_of(to);
        rest.insert(rest.begin(), more.begin(), more.end());
        // A relative target continues from the folder that holds the link, which done still names:
        // in /a, a link to ../x gives /x. An absolute one starts again from the root.
        if (to[0] == '/') done.clear();
        continue;
      }
    }
    if (!missing && lstat(next.c_str(), &info) != 0) missing = true;
    done = next;
  }
  return done.empty() ? "/" : done;
}

bool exists(const std::string& path) {
  struct stat info;
  return lstat(path.c_str(), &info) == 0;
}
