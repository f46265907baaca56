// The model of one handle's formula kept by the model-based tester: names
// and ids, blocks, gates and output as the statements read or built so far
// give them, the equivalent file text, and the inspection calls' view of a
// handle in one comparable text.
#ifndef API_MODEL_HPP
#define API_MODEL_HPP

#include <map>
#include <string>
#include <utility>
#include <vector>

#include "api_model_text.hpp"
#include "qcirfmt.h"

// A defined gate as qcirfmt_take_gates hands it over.
struct GateSeen {
  int id = 0;
  int kind = 0;
  std::vector<int> literals;
  bool operator==(const GateSeen& o) const { return id == o.id && kind == o.kind && literals == o.literals; }
};

class Model {
 public:
  // No formula, as a new handle.
  void reset() { *this = Model(); }
  // The formula a successful read of text gives; statements: the text's, or
  // none when it is not known (a mutated text).
  void read(const std::string& text, const std::vector<Statement>* statements);
  // A statement that a building call added.
  void apply(const Statement& statement);

  bool known() const { return structure_known; }
  bool has_output() const { return output_set; }
  // False when the output was set after gates: the file, which has the
  // output first, numbers the names in another order and may even reject
  // them (a name used as the output, then bound by a quantified gate).
  bool ids_as_file() const { return file_ids; }
  // Whether a building call may add the statement now: blocks before the
  // output and the gates, a free block first, one output.
  bool in_order(const Statement& statement) const;
  // The file equivalent to the formula.
  std::string text() const;
  // The file in which statement stands where a building call would put it,
  // and its line there. no_output names a stand-in output when none is set.
  std::string text_with(const Statement& statement, int& line) const;
  // What view() gives for a handle holding this formula.
  std::string view() const;
  // The id of a name, 0 when unknown.
  int id_of(const std::string& name) const;
  // The names of the gates in the order of their definitions.
  std::vector<std::string> gate_names() const;
  // The gates in the order of their definitions.
  std::vector<GateSeen> defined_gates() const;
  // The file with literal as its output instead.
  std::string text_with_output(const std::string& literal) const;

 private:
  int id_for(const std::string& name, bool variable);
  int literal_id(const std::string& literal);
  void add_statement(const Statement& statement);
  std::string bindings() const;

  bool structure_known = true;
  bool output_set = false;
  bool file_ids = true;
  int stage = 0;  // 0: nothing, 1: blocks, 2: output or gates
  std::vector<std::string> names;   // by id - 1
  std::map<std::string, int> ids;
  std::vector<bool> variable;       // by id - 1
  std::vector<std::pair<int, std::vector<int>>> blocks;
  std::map<int, std::pair<int, std::vector<int>>> gates;  // id: kind, literals
  std::vector<int> defined;         // the gates' ids in the order of their definitions
  int output = 0;
  std::string raw;                  // the text read, when the formula came from a read
  std::vector<std::string> prefix_lines, gate_lines;
  std::string output_line;
};

// The inspection calls' answers for q (NULL allowed) in the form of
// Model::view(), the bulk views and the numbers of names included; records
// a failed check when an empty array result is NULL, an id or block out of
// range does not read as nothing, or a gate's literals in the pool are not
// where qcirfmt_gate_literals finds them.
std::string view_of(qcirfmt* q);

// A stand-in output for texts of formulas built without one yet.
extern const char* const no_output_name;

#endif
