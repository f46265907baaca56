// The output folders: made before the conversions, each that the run made
// recorded, and those left empty removed at the end.
#pragma once

#include <mutex>
#include <string>
#include <vector>

class MadeFolders {
 public:
  // Makes the folder and the missing ones above it, one at a time, so as to
  // record each that this run made (not one that another process made
  // meanwhile). "" when the folder is there, else mkdir's reason.
  std::string make(const std::string& folder);
  // Removes the folders made that hold nothing, those below first. Never
  // removes one that holds anything, so another run's files stay.
  void remove_empty();

 private:
  std::mutex lock;
  std::vector<std::string> made;  // each after the one that holds it
};

// Makes the output folder and every folder of a target, checking that each
// can be written in; ends the run with status 1 and the reason otherwise.
// Returns false, having made what it made so far, once stop() is true.
bool make_output_folders(MadeFolders& made, const std::string& output_folder, const std::vector<std::string>& targets,
                         bool (*stop)());
