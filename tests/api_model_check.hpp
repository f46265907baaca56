// The model-based tester's record of one sequence: the calls made, as C,
// and the first check that failed, which ends the sequence.
#ifndef API_MODEL_CHECK_HPP
#define API_MODEL_CHECK_HPP

#include <string>
#include <vector>

struct SequenceRecord {
  std::vector<std::string> trace;  // one C call a line, callbacks' calls indented
  std::string check;               // the first failed check, empty while none failed
  std::string detail;
  int depth = 0;                   // callbacks entered
  long calls = 0;                  // library calls made
  bool print = false;              // each line printed as it is noted, so that a crash shows its trace
};

extern SequenceRecord record;

// The last library call noted, in memory shared with the process that forked
// this one, so that a crash can be told by the call it happened in. Made
// once before the first fork.
void share_last_call();
// The name of the function of the last call noted ("" before any).
std::string last_call();

// Records a failed check unless one failed before. Returns ok.
bool check(bool ok, const std::string& name, const std::string& detail);
inline bool failed() { return !record.check.empty(); }
// A line of the trace, at the depth of the callback it is made in.
void note(const std::string& line);

// A callback's calls, indented under the call that made it.
class Inside {
 public:
  Inside() { ++record.depth; }
  ~Inside() { --record.depth; }
  Inside(const Inside&) = delete;
  Inside& operator=(const Inside&) = delete;
};

#endif
