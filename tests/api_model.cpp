/*
 * Describes a formula as text in two ways, from a model that is kept up to date statement by
 * statement and from the library's own getters, so that comparing the two strings shows where they
 * disagree. Both views are put together from the same line builders in the same order, so a
 * difference lies in the content and not in the format. Applying a statement records its line for
 * the file text and, while the structure is known, its ids, blocks and gates. The text functions
 * rebuild a file from those lines, and the view functions read the structure. The library's view
 * also checks rules of the getters as it goes.
 */
#include "api_model.hpp"

#include <algorithm>

#include "api_model_check.hpp"

// Fills the output line that text() writes while no output has been set, so that the file still
// has one; text_with takes that line out again when the statement to add is the output.
const char* const no_output_name = "stand_in_output";

namespace {

// Takes off one leading sign: "-x" and "+x" both give "x". The test for empty comes first, so an
// empty literal comes back as it is.
std::string name_of(const std::string& literal) {
  return literal.empty() || (literal[0] != '-' && literal[0] != '+') ? literal : literal.substr(1);
}

// Puts a blank before each value, so a count of 0 gives an empty string and values may then be
// NULL.
std::string numbers(const int* values, std::size_t count) {
  std::string text;
  for (std::size_t i = 0; i < count; ++i) text += " " + std::to_string(values[i]);
  return text;
}

std::string count_line(int max_id, int output, std::size_t variables, std::size_t gates, std::size_t blocks) {
  return "max " + std::to_string(max_id) + " output " + std::to_string(output) + " variables " +
         std::to_string(variables) + " gates " + std::to_string(gates) + " blocks " + std::to_string(blocks) + "\n";
}

std::string block_line(std::size_t block, int quantifier, const int* ids, std::size_t count) {
  return "block " + std::to_string(block) + " " + std::to_string(quantifier) + ":" + numbers(ids, count) + "\n";
}

// Takes found apart from id: view_of passes what looking up the name gave, while the model passes
// the id itself, so a lookup that leads to another id shows as a difference. A NULL name is
// spelled out, since it can't be added to a string.
std::string id_line(int id, const char* name, int found, int is_variable, int kind, const int* literals,
                    std::size_t count) {
  return std::to_string(id) + " '" + (name != nullptr ? name : "(null)") + "' id " + std::to_string(found) +
         " var " + std::to_string(is_variable) + " kind " + std::to_string(kind) + ":" + numbers(literals, count) +
         "\n";
}

// Needs six entries in counts, one for each kind from 0 to 5.
std::string kinds_line(const std::size_t* counts) {
  std::string text = "kinds";
  for (int kind = 0; kind < 6; ++kind) text += " " + std::to_string(counts[kind]);
  return text + "\n";
}

std::string binding_line(int id, long block, int binder, int quantifier, long level) {
  return "bound " + std::to_string(id) + " block " + std::to_string(block) + " binder " + std::to_string(binder) +
         " quantifier " + std::to_string(quantifier) + " level " + std::to_string(level) + "\n";
}

// What qcirfmt_number gives for a name: its value when it is a decimal
// number below 2^31 without a leading zero ("0" is one), else -1.
long number_of(const std::string& name) {
  // Ten digits at most keep value within 9999999999, which a 64-bit long holds, so the loop can't
  // overflow there. "0" passes, "007" does not.
  if (name.empty() || name.size() > 10 || (name[0] == '0' && name.size() > 1)) return -1;
  long value = 0;
  for (const char c : name) {
    if (c < '0' || c > '9') return -1;
    value = 10 * value + (c - '0');
  }
  // "2147483647" gives its value, "2147483648" has ten digits too but gives -1.
  return value < 2147483648L ? value : -1;
}

std::string defined_line(std::size_t k, int id, int kind, const int* literals, std::size_t count) {
  return "defined " + std::to_string(k) + ": " + std::to_string(id) + " kind " + std::to_string(kind) + ":" +
         numbers(literals, count) + "\n";
}

}  // namespace

// Starts the model over from a whole file. With statements NULL the structure counts as unknown,
// and later calls of apply record lines only.
void Model::read(const std::string& text, const std::vector<Statement>* statements) {
  reset();
  structure_known = statements != nullptr;
  if (statements != nullptr)
    for (const Statement& s : *statements) apply(s);
  raw = text;
  // Applying the statements has filled these lines, but raw already holds the same content; kept,
  // they would come out twice in text().
  prefix_lines.clear();
  gate_lines.clear();
  output_line.clear();
  output_set = true;
  // Set after the loop, because an output that follows gates in the file has cleared it. Here the
  // ids were given in the file's own order.
  file_ids = true;
  stage = 2;
}

// Gives ids from 1 in the order in which names first appear, so a name stands at names[id - 1].
// The flag counts only at that first appearance; a known name keeps the one it has.
int Model::id_for(const std::string& name, bool is_variable) {
  auto found = ids.find(name);
  if (found != ids.end()) return found->second;
  names.push_back(name);
  variable.push_back(is_variable);
  const int id = static_cast<int>(names.size());
  ids[name] = id;
  return id;
}

// The id carries the sign: if x has id 4, "-x" gives -4 and both "x" and "+x" give 4.
int Model::literal_id(const std::string& literal) {
  const int id = id_for(name_of(literal), false);
  return !literal.empty() && literal[0] == '-' ? -id : id;
}

// Unlike id_for, adds nothing for an unknown name and returns 0, which is no id as they start at
// 1.
int Model::id_of(const std::string& name) const {
  auto found = ids.find(name);
  return found != ids.end() ? found->second : 0;
}

void Model::apply(const Statement& s) {
  add_statement(s);
  if (!structure_known) return;
  std::vector<int> members;
  switch (s.type) {
    case Statement::block:
      for (const std::string& name : s.args) members.push_back(id_for(name, true));
      blocks.emplace_back(s.kind, members);
      break;
    case Statement::output: output = literal_id(s.args[0]); break;
    case Statement::gate:
      // The literals get their ids before the gate's name: for g = and(a, b) with all names new, a
      // is 1, b is 2 and g is 3. Changing the order changes the numbering in view().
      for (const std::string& literal : s.args) members.push_back(literal_id(literal));
      gates[id_for(s.name, false)] = {s.kind, members};
      defined.push_back(id_for(s.name, false));
      break;
    case Statement::quantified_gate:
      for (const std::string& name : s.args) members.push_back(id_for(name, true));
      // The variables get their ids first, then the body, yet the body's literal is stored in
      // front. bindings() relies on this and takes the variables from index 1.
      members.insert(members.begin(), literal_id(s.body));
      gates[id_for(s.name, false)] = {s.kind == QCIRFMT_FORALL ? QCIRFMT_FORALL_GATE : QCIRFMT_EXISTS_GATE,
                                      members};
      defined.push_back(id_for(s.name, false));
      break;
  }
}

// Moves stage from 0 (nothing yet) to 1 (blocks only) and to 2 with the first output or gate.
void Model::add_statement(const Statement& s) {
  const std::string line = line_of(s);
  if (s.type == Statement::block) {
    prefix_lines.push_back(line);
    stage = 1;
    return;
  }
  if (s.type == Statement::output) {
    // text() writes the output before the gates, so a file read back may number names differently.
    // With g = and(x) applied first and output(g) after it, x is 1 and g is 2, but in the file g
    // comes first.
    if (!gate_lines.empty()) file_ids = false;
    output_line = line;
    output_set = true;
  } else {
    gate_lines.push_back(line);
  }
  stage = 2;
}

std::vector<std::string> Model::gate_names() const {
  std::vector<std::string> result;
  for (const int id : defined) result.push_back(names[static_cast<std::size_t>(id) - 1]);
  return result;
}

std::vector<GateSeen> Model::defined_gates() const {
  std::vector<GateSeen> result;
  for (const int id : defined) result.push_back(GateSeen{id, gates.at(id).first, gates.at(id).second});
  return result;
}

// Swaps the first output line after the start of the text and leaves its newline in place. The
// text must have such a line.
std::string Model::text_with_output(const std::string& literal) const {
  std::string file = text();
  const std::size_t at = file.find("\noutput(") + 1;
  return file.replace(at, file.find('\n', at) - at, "output(" + literal + ")");
}

// A free block may only come first, other blocks until the first output or gate, and an output
// once; gates fit at any point.
bool Model::in_order(const Statement& s) const {
  if (s.type == Statement::block) return stage == 0 || (stage == 1 && s.kind != QCIRFMT_FREE);
  return s.type != Statement::output || !output_set;
}

std::string Model::text() const {
  // A text that was read brings its own header and output line, so only lines added since then
  // follow it.
  std::string text = raw.empty() ? "#QCIR-G14\n" : raw;
  for (const std::string& line : prefix_lines) text += line;
  if (raw.empty()) text += output_set ? output_line : "output(" + std::string(no_output_name) + ")\n";
  for (const std::string& line : gate_lines) text += line;
  return text;
}

std::string Model::text_with(const Statement& s, int& line) const {
  std::string file = text();
  std::size_t at = file.size();  // where the statement goes: at the end, but for these
  // A block belongs before the output line, which text() writes even if none is set.
  if (raw.empty() && s.type == Statement::block && stage < 2) {
    at = file.find("\noutput(") + 1;
  } else if (raw.empty() && s.type == Statement::output && !output_set) {
    at = file.find("\noutput(") + 1;
    // Erases the line with its newline, so that the new output takes its place and no second one
    // is left.
    file.erase(at, file.find('\n', at) + 1 - at);
  }
  file.insert(at, line_of(s));
  line = 1 + static_cast<int>(std::count(file.begin(), file.begin() + static_cast<long>(at), '\n'));
  return file;
}

std::string Model::view() const {
  std::size_t variables = static_cast<std::size_t>(std::count(variable.begin(), variable.end(), true));
  std::string text = count_line(static_cast<int>(names.size()), output, variables, gates.size(), blocks.size());
  for (std::size_t b = 0; b < blocks.size(); ++b)
    text += block_line(b, blocks[b].first, blocks[b].second.data(), blocks[b].second.size());
  for (std::size_t i = 0; i < names.size(); ++i) {
    const int id = static_cast<int>(i + 1);
    auto gate = gates.find(id);
    // Hides the member of the same name, hence this->defined further down.
    const bool defined = gate != gates.end();
    text += id_line(id, names[i].c_str(), id, variable[i], defined ? gate->second.first : -1,
                    defined ? gate->second.second.data() : nullptr, defined ? gate->second.second.size() : 0);
    text += "number " + std::to_string(number_of(names[i])) + "\n";
  }
  for (std::size_t k = 0; k < this->defined.size(); ++k) {
    const auto& gate = gates.at(this->defined[k]);
    text += defined_line(k, this->defined[k], gate.first, gate.second.data(), gate.second.size());
  }
  return text + bindings();
}

// The gates by kind, and for each id its block, binding gate, quantifier
// and level: each variable is bound once, by a block or by a quantified gate.
std::string Model::bindings() const {
  std::size_t counts[6] = {};
  // One entry more than there are names, so that ids index directly; -1 means no block, and 0 in
  // binder no gate.
  std::vector<long> block(names.size() + 1, -1), levels;
  std::vector<int> binder(names.size() + 1, 0);
  long level = 0;
  int last = -1;
  for (std::size_t b = 0; b < blocks.size(); ++b) {
    const int quantifier = blocks[b].first;
    // Neighbouring blocks with the same quantifier share a level: exists, exists, forall give 1,
    // 1, 2. Free blocks get 0 and leave the count alone.
    if (quantifier != QCIRFMT_FREE && quantifier != last) ++level, last = quantifier;
    levels.push_back(quantifier == QCIRFMT_FREE ? 0 : level);
    for (const int id : blocks[b].second) block[static_cast<std::size_t>(id)] = static_cast<long>(b);
  }
  for (const auto& gate : gates) {
    ++counts[gate.second.first];
    if (gate.second.first >= QCIRFMT_FORALL_GATE)
      for (std::size_t k = 1; k < gate.second.second.size(); ++k)
        binder[static_cast<std::size_t>(gate.second.second[k])] = gate.first;
  }
  std::string text = kinds_line(counts);
  for (std::size_t id = 1; id <= names.size(); ++id) {
    const long b = block[id];
    // A block decides first, then the binding gate; a name bound by neither gets -1. The level is
    // that of the block, so variables of quantified gates have -1.
    const int quantifier = b >= 0 ? blocks[static_cast<std::size_t>(b)].first
                           : binder[id] == 0 ? -1
                           : gates.at(binder[id]).first == QCIRFMT_FORALL_GATE ? QCIRFMT_FORALL
                                                                                : QCIRFMT_EXISTS;
    text += binding_line(static_cast<int>(id), b, binder[id], quantifier, b >= 0 ? levels[static_cast<std::size_t>(b)] : -1);
  }
  return text;
}

std::string view_of(qcirfmt* q) {
  std::vector<std::pair<const char*, std::string>> names;  // each name as handed out, and its text then
  const int max_id = qcirfmt_max_id(q);
  const std::size_t blocks = qcirfmt_blocks(q);
  std::string text = count_line(max_id, qcirfmt_output(q), qcirfmt_variables(q), qcirfmt_gates(q), blocks);
  for (std::size_t b = 0; b < blocks; ++b) {
    const int* ids = qcirfmt_block_variables(q, b);
    const std::size_t size = qcirfmt_block_size(q, b);
    check(ids != nullptr, "an empty array result is no NULL", "qcirfmt_block_variables(q, " + std::to_string(b) + ")");
    text += block_line(b, qcirfmt_block_quantifier(q, b), ids != nullptr ? ids : nullptr, ids != nullptr ? size : 0);
  }
  check(qcirfmt_block_variables(q, blocks) == nullptr && qcirfmt_block_size(q, blocks) == 0 &&
            qcirfmt_block_quantifier(q, blocks) == -1,
        "out of range reads as nothing", "block " + std::to_string(blocks));
  for (int id = 1; id <= max_id; ++id) {
    const char* name = qcirfmt_name(q, id);
    // A copy of the text as it is now, to compare with what the pointer shows at the end, after
    // many more calls.
    const std::string kept = name != nullptr ? name : "";
    const int found = name != nullptr ? qcirfmt_id(q, kept.c_str()) : 0;
    const int kind = qcirfmt_gate_kind(q, id);
    const int* literals = qcirfmt_gate_literals(q, id);
    const std::size_t size = qcirfmt_gate_size(q, id);
    if (kind >= 0) check(literals != nullptr, "an empty array result is no NULL", "qcirfmt_gate_literals(q, " + std::to_string(id) + ")");
    text += id_line(id, name != nullptr ? kept.c_str() : nullptr, found, qcirfmt_is_variable(q, id), kind,
                    literals, literals != nullptr ? size : 0);
    if (name != nullptr) names.emplace_back(name, kept);
    text += "number " + std::to_string(qcirfmt_number(q, id)) + "\n";
  }
  const std::size_t gates = qcirfmt_gates(q);
  const int* ids = qcirfmt_gate_ids(q);
  // The numbers by id: NULL exactly where the bulk views tell of no formula
  // (view_of never runs with allocations failing).
  const int* numbers = qcirfmt_numbers(q);
  check((numbers == nullptr) == (ids == nullptr), "qcirfmt_numbers: NULL exactly for no formula",
        numbers == nullptr ? "NULL for a formula" : "an array for no formula");
  for (int id = 0; numbers != nullptr && id <= max_id; ++id)
    check(numbers[id] == (id == 0 ? 0 : qcirfmt_number(q, id)),
          "qcirfmt_numbers: entry id is qcirfmt_number, entry 0 is 0",
          "id " + std::to_string(id) + ": " + std::to_string(numbers[id]));
  const unsigned char* kinds = qcirfmt_gate_kinds(q);
  const std::size_t* starts = qcirfmt_gate_starts(q);
  const int* pool = qcirfmt_gate_pool(q);
  const bool views = ids != nullptr && kinds != nullptr && starts != nullptr && pool != nullptr;
  check(views || (gates == 0 && max_id == 0), "the bulk views are there for a formula", "qcirfmt_gate_ids...");
  for (std::size_t k = 0; views && k < gates; ++k) {
    // starts has one entry more than there are gates: with 0, 2, 5 the second gate has 5 - 2 = 3
    // literals, from pool + 2 on.
    const std::size_t size = starts[k + 1] - starts[k];
    check(starts[0] == 0 && starts[k + 1] >= starts[k] && (size == 0 || pool + starts[k] == qcirfmt_gate_literals(q, ids[k])),
          "the pool holds each gate's literals where qcirfmt_gate_literals finds them", "gate " + std::to_string(k));
    text += defined_line(k, ids[k], kinds[k], pool + starts[k], size);
  }
  // Zero, a negative id and the first one past the end must each give the getters' "nothing"
  // values.
  for (const int id : {0, -1, max_id + 1})
    check(qcirfmt_number(q, id) == -1 && qcirfmt_name(q, id) == nullptr && qcirfmt_gate_kind(q, id) == -1 &&
              qcirfmt_gate_literals(q, id) == nullptr && qcirfmt_gate_size(q, id) == 0 && qcirfmt_is_variable(q, id) == 0 &&
              qcirfmt_variable_block(q, id) == -1 && qcirfmt_variable_binder(q, id) == 0 &&
              qcirfmt_variable_quantifier(q, id) == -1 && qcirfmt_variable_level(q, id) == -1,
          "out of range reads as nothing", "id " + std::to_string(id));
  std::size_t counts[6];
  for (int kind = 0; kind < 6; ++kind) counts[kind] = qcirfmt_gate_count(q, kind);
  check(qcirfmt_gate_count(q, -1) == 0 && qcirfmt_gate_count(q, 6) == 0, "out of range reads as nothing",
        "qcirfmt_gate_count of kind -1 or 6");
  text += kinds_line(counts);
  for (int id = 1; id <= max_id; ++id)
    text += binding_line(id, qcirfmt_variable_block(q, id), qcirfmt_variable_binder(q, id),
                         qcirfmt_variable_quantifier(q, id), qcirfmt_variable_level(q, id));
  // Every name handed out stays valid while more are asked for.
  for (const auto& name : names)
    check(name.second == name.first, "a name stays valid until the formula changes", name.second);
  return text;
}
