// The in-memory quantified Boolean formula: prefix, output literal, gates
// over a shared literal pool, and the table from names to ids.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <unordered_map>
#include <utility>
#include <vector>

enum class GateType : int { AND = 0, OR = 1, XOR = 2, ITE = 3, FORALL = 4, EXISTS = 5 };

enum class QuantifierType : int { FORALL = 0, EXISTS = 1, FREE = 2 };

// A gate's entries are lits[start] .. lits[start + size - 1]. For a quantified
// gate entry 0 is the body literal and the rest are the bound variable ids.
struct Gate {
  GateType type;
  std::size_t start;
  std::size_t size;
};

// The multiply-by-33 hash over the bytes of a C string, each byte taken as a
// signed char, in wrapping 64-bit arithmetic.
struct cstrHash {
  std::size_t operator()(const char* s) const {
    std::uint64_t h = 5381;
    for (; *s != '\0'; ++s)
      h = h * 33 + static_cast<std::uint64_t>(static_cast<std::int64_t>(static_cast<signed char>(*s)));
    return static_cast<std::size_t>(h);
  }
};

struct cstrEq {
  bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) == 0; }
};

struct QFla {
  std::vector<std::pair<QuantifierType, std::vector<int>>> prefix;
  int output = 0;
  int max_id = 0;
  std::unordered_map<int, Gate> gates;
  std::vector<int> lits;
  // Keys point to the scanner's copies of the names; the table does not own them.
  std::unordered_map<const char*, int, cstrHash, cstrEq> names;
  std::vector<bool> is_var;

  bool is_variable(int id) const {
    return static_cast<std::size_t>(id) < is_var.size() && is_var[static_cast<std::size_t>(id)];
  }
};

// The one formula of the run, filled by the reader and read by the writers.
extern QFla qcir_qfla;
