// The checks that no output takes an input's place.
#include "folder/safety.hpp"

#include <unordered_map>

#include "folder/command_line.hpp"
#include "folder/paths.hpp"

void refuse_same_folder(const std::string& input_folder, const std::string& output_folder, const std::string& ending) {
  if (ending == "qcir" && resolved(input_folder) == resolved(output_folder)) {
    refuse("the QCIR-G14 outputs would replace their inputs: choose another output folder");
  }
}

// Collects the places of all inputs first, then looks up each target, so an output is checked
// against every input and not just its own.
void refuse_replaced_inputs(const std::vector<Input>& inputs) {
  std::unordered_map<std::string, std::string> real_folder;  // resolved once per folder
  auto placed = [&real_folder](const std::string& path) {
    const std::string folder = folder_of(path);
    auto found = real_folder.find(folder);
    if (found == real_folder.end()) found = real_folder.emplace(folder, resolved(folder)).first;
    const std::string& real = found->second;
    // Only the folder is resolved; the last name is kept as it is. The root becomes empty, so that
    // its file x gives "/x" and not "//x".
    return (real == "/" ? "" : real) + "/" + name_of(path);
  };
  std::unordered_map<std::string, const std::string*> input_at;
  for (const Input& input : inputs) {
    // Two keys for each input, its own name and the file it leads to. When both are equal the
    // second emplace changes nothing.
    input_at.emplace(placed(input.path), &input.path);
    input_at.emplace(resolved(input.path), &input.path);
  }
  for (const Input& input : inputs) {
    const auto found = input_at.find(placed(input.target));
    if (found != input_at.end()) {
      refuse("the output " + input.target + " would replace the input " + *found->second +
             ": choose another output folder");
    }
  }
}
