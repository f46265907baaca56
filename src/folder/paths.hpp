// Paths as the run uses them: written once in one form, and resolved
// through links for the checks that no output takes an input's place.
#pragma once

#include <string>

// A folder's path with runs of slashes made one and a slash at the end
// dropped, so that every path below it starts with it and one slash; a
// name that starts with '-' gets "./" before it, so that it reads as a name.
std::string normal_folder(const std::string& path);

// What comes before a path below the folder: the folder and a slash, "/"
// for the root.
std::string folder_prefix(const std::string& folder);

// The folder that holds path ("/" for a file of the root, "." for a bare name).
std::string folder_of(const std::string& path);
// The last name of path.
std::string name_of(const std::string& path);

// The absolute path with every link resolved, as far as the path exists;
// the part that does not exist follows as it is written (realpath -m).
std::string resolved(const std::string& path);

// Whether the path names something, a link to nowhere included.
bool exists(const std::string& path);
