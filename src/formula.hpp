// The in-memory quantified Boolean formula: prefix, output literal, gates
// over a shared literal pool, and the table from names to ids.
//
// Ids run densely from 1 to max_id, so gates and names are kept in flat
// arrays indexed by id; only the lookup from a name to its id needs hashing.
#pragma once

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "name_pool.hpp"
#include "names_by_id.hpp"
#include "pod_array.hpp"

enum class GateType : int { AND = 0, OR = 1, XOR = 2, ITE = 3, FORALL = 4, EXISTS = 5 };

enum class QuantifierType : int { FORALL = 0, EXISTS = 1, FREE = 2 };

// A gate's entries are lits[start] .. lits[start + size - 1]. For a quantified
// gate entry 0 is the body literal and the rest are the bound variable ids.
// This is a gate as the table hands it out; the table keeps it packed.
struct Gate {
  GateType type : 8;
  std::uint64_t size : 56;
  std::uint64_t start;
};

// The hash of a name's text. It is seeded with random bits drawn once per
// run, so that no input can be made of names that all land in one place of
// the name table; nothing written depends on the hash values.
struct cstrHash {
  std::uint64_t operator()(const char* s) const { return (*this)(s, std::strlen(s)); }
  std::uint64_t operator()(const char* s, std::size_t length) const;
};

struct cstrEq {
  bool operator()(const char* a, const char* b) const { return std::strcmp(a, b) == 0; }
};

// Gate definitions indexed by id. Ids that are variables, or names that were
// only referenced, hold no definition.
//
// On large inputs this table is among the largest, so each id takes one
// 8-byte record: the start in the high 32 bits, the size in the next 29 and
// the kind in the low 3, kind 7 marking an id with no definition. A gate
// whose start or size is too large for its field (a literal pool past 2^32
// entries, a gate of 2^29 inputs) is kept whole in a side table, and its
// record holds kind 6 and its index there. The limits are parameters, capped
// at what the fields hold, so that tests can send small gates there too.
class GateTable {
 public:
  static constexpr std::uint64_t start_limit = 0xFFFFFFFFu;  // the largest start kept in a record
  static constexpr std::uint64_t size_limit = (std::uint64_t{1} << 29) - 1;  // the largest size
  explicit GateTable(std::uint64_t max_start = start_limit, std::uint64_t max_size = size_limit)
      : max_start(std::min(max_start, start_limit)), max_size(std::min(max_size, size_limit)) {}

  // The definition of id, or nothing when id has none.
  std::optional<Gate> find(int id) const {
    const std::size_t i = static_cast<std::size_t>(id);
    if (i >= by_id.size() || by_id[i] == empty) return std::nullopt;
    return decode(by_id[i]);
  }
  // The definition of an id known to have one.
  Gate at(int id) const { return decode(by_id[static_cast<std::size_t>(id)]); }
  // Records the definition of id; false when id already has one.
  bool insert(int id, const Gate& gate);
  // The number of defined gates.
  std::size_t size() const { return count; }
  // Makes insert() keep the ids in definition order, for the library's bulk
  // views; the program needs no such list and does not pay for it.
  void keep_order() { keeps_order = true; }
  // The defined ids in definition order, size() of them, when kept.
  const PodArray<int>& order() const { return defined; }
  // Where the records of the next ids go.
  std::pair<char*, std::size_t> room() const { return by_id.room(); }

  // Hands the defined gates over in definition order (which the table must
  // keep), for an owner done with the table: the memory of the records and
  // of the order behind them is given back to the system as they go (see
  // discard_big), and afterwards the table must only be destroyed. Made
  // first, so that its one allocation, a count of the gates in each step of
  // the records, fails before any gate is handed.
  class Drain {
   public:
    explicit Drain(GateTable& table);
    // Calls take(id, gate) for each gate; what take throws ends the drain.
    template <typename Take>
    void run(Take take);

   private:
    static constexpr std::size_t records_per_step = discard_step / sizeof(std::uint64_t);
    static constexpr std::size_t ids_per_step = discard_step / sizeof(int);
    GateTable& table;
    std::vector<std::uint32_t> left;  // by step of records: the gates not handed yet
  };

 private:
  static constexpr std::uint64_t kind_bits = 3;
  static constexpr std::uint64_t kind_mask = 7;
  static constexpr std::uint64_t wide_kind = 6;
  static constexpr std::uint64_t empty = ~std::uint64_t{0};  // the record of an id with no definition

  Gate decode(std::uint64_t record) const {
    const std::uint64_t kind = record & kind_mask;
    if (kind == wide_kind) return wide[record >> kind_bits];
    return Gate{static_cast<GateType>(kind), (record >> kind_bits) & size_limit, record >> 32};
  }
  std::uint64_t encode(const Gate& gate);

  std::uint64_t max_start;
  std::uint64_t max_size;
  PodArray<std::uint64_t> by_id;
  PodArray<Gate> wide;  // the gates too large for a record
  std::size_t count = 0;
  bool keeps_order = false;
  PodArray<int> defined;  // see order()
};

template <typename Take>
void GateTable::Drain::run(Take take) {
  const PodArray<int>& ids = table.defined;
  for (std::size_t k = 0; k < ids.size(); ++k) {
    const std::size_t id = static_cast<std::size_t>(ids[k]);
    take(ids[k], table.at(ids[k]));
    const std::size_t step = id / records_per_step;
    if (--left[step] == 0) table.by_id.discard(step * records_per_step, (step + 1) * records_per_step);
    if ((k + 1) % ids_per_step == 0) table.defined.discard(0, k + 1);
  }
}

// A name as the name table takes it: its text, and what a lookup of it
// needs, worked out once when the name is read.
struct NameText {
  const char* text;
  std::size_t length;
  std::int64_t number;  // the value of a numbered name, or -1 (see numbered_value)
  std::uint64_t hash;   // of the text, when has_hash
  // A numbered name within the number array: its lookup and its insertion
  // use the number alone, never the text. The array only grows, so this
  // stays true until the name is resolved.
  bool in_array;
  // Whether hash is worked out: a numbered name past the number array (the
  // next gate of a file numbered in order) is hashed only when it may be in
  // the hash table, or go there, and a name within a run never is.
  bool has_hash;
  // A name that is a prefix of 1 to 8 bytes followed by a numbered name,
  // such as "g12" ("g" and 12): that number, else -1; see NameTable's runs.
  std::int32_t suffix;
  std::uint64_t prefix;  // the prefix's bytes, zero-padded
};

// The text of a name for a message: a name made from its number alone has
// none, and its text is that number in decimal.
std::string text_of(const NameText& name);

std::string to_string(Name name);

// The value of a numbered name, or -1 for any other name. A numbered name
// is a canonical decimal numeral below 2^31: digits only, and no leading
// zero unless the name is "0". So "007", "00" and "2147483648" are other
// names, and no two texts have the same value.
std::int64_t numbered_value(const char* text, std::size_t length);

// Names with their ids, hashed: an open-addressing table with linear probing.
//
// Each slot keeps 31 bits of its name's hash, its id, and either the whole
// name (up to 8 bytes, zero-padded) or a pointer to it. A lookup of a short
// name is thus decided within its slots, and a long name's bytes are read
// only when the stored bits of the hash agree. On large inputs the table is
// far bigger than the caches, so each memory access saved is a cache miss.
class HashedNames {
 public:
  // The id of the name (length bytes, with the given hash), or 0.
  int find(const char* name, std::size_t length, std::uint64_t hash) const;
  // Records a name that find() did not find. The table keeps the pointer:
  // the text must outlive it.
  void insert(const char* name, std::size_t length, std::uint64_t hash, int id);
  // Makes room for one more name, so that the next insert() allocates
  // nothing; reserve() for that many more.
  void make_room();
  void reserve(std::size_t more);
  // Removes the name of that id, hashed as it was inserted.
  void erase(std::uint64_t hash, std::size_t length, int id);
  // Asks for the slot where a lookup of the hash starts, ahead of the lookup.
  void prefetch(std::uint64_t hash) const;
  bool empty() const { return count == 0; }
  void clear();

 private:
  static constexpr std::size_t inline_length = 8;
  struct Slot {
    std::uint64_t text;  // a name of up to 8 bytes, or a pointer to a longer one
    std::uint32_t tag;   // 31 bits of the hash; the top bit set for a long name
    int id;              // 0: the slot is empty
  };
  void grow();

  PodArray<Slot> slots;
  std::size_t count = 0;
};

// The names of the formula and their ids, and the names by id.
//
// Most files name everything by numbers, so numbered names are looked up
// in an array indexed by their number: no hashing, no text kept, and on a
// file numbered densely from 1 the array is as compact as the names. To
// keep that array proportional to the input, a numbered name goes into it
// only while its number is below 2 * (names so far) + 65536; a larger one
// (a lone 999999999) goes to the hash table instead, and moves into the
// array once the array has grown past it. A numbered name is thus looked
// up in the array exactly when its number lies within the array, and in
// the hash table otherwise; either way it has one id.
//
// Many other files name things by a prefix and a number ("v1", "g12"), and
// give them ids in the order of their numbers. Such names are kept as runs
// rather than hashed: a run of the names "g" + k for k from first to end
// has the ids k + offset. The table keeps two runs, the one that names go
// on extending and the longest before it; a run that gives way goes into
// the hash table, name by name. A name of a run is thus looked up without
// touching memory, while on a large file each lookup in the hash table is a
// cache miss, and the hash table holds only the other names.
class NameTable {
 public:
  // The name of length bytes at text, ready for find() and insert(). Its
  // place in the table is fetched into the cache meanwhile, so that lookups
  // made a little later overlap their memory accesses.
  NameText prepare(const char* text, std::size_t length) const;
  // The numbered name of that number (0 to 2^31 - 1), as prepare() makes it
  // from its decimal text. Within the array it takes no text at all, so a
  // number costs an array lookup; beyond it the text is written into
  // buffer, which must outlive the NameText.
  NameText prepare_number(std::uint32_t number, char (&buffer)[12]) const;
  // The id of the name, or 0 when the table lacks it.
  int find(const NameText& name) const;
  // Records a name that find() did not find, under id, which must be
  // size() + 1. Its text is copied when the table needs to keep it.
  void insert(const NameText& name, int id);
  // Where the table stands; rewind() takes back every name inserted since,
  // with its text.
  struct Mark {
    std::size_t names;
    NamePool::Mark pool;
  };
  Mark mark() const;
  void rewind(const Mark& to);
  // Frees the lookup: from then on find() finds nothing, and the names stay
  // known by id. The reader calls it when the formula is complete, since
  // the writers only ever go from ids to names.
  void drop_lookup();
  // Makes find() work again after drop_lookup(), for callers that look names
  // up after reading or go on adding names.
  void restore_lookup();
  bool has_lookup() const { return lookup; }
  // The name of an id from 1 to size().
  Name name_of(int id) const { return by_id.name_of(id); }
  std::size_t size() const { return by_id.size() - 1; }
  // Whether a name that is not numbered has widened the entries by id (see
  // NamesById): until one has, each id costs 4 bytes there instead of 8.
  bool wide_by_id() const { return by_id.is_wide(); }
  // The numbers of the names by id while every name is numbered (see
  // NamesById::numbers), or nullptr.
  const std::uint32_t* numbers_by_id() const { return by_id.numbers(); }
  // How many times a growth of the number array looked at a hashed number:
  // once for each number it moved and once more to stop. Never more than
  // twice the names inserted.
  std::size_t numbers_examined() const { return examined; }
  // Where the next names by id go, and the rest of the number array.
  std::pair<char*, std::size_t> room_by_id() const { return by_id.room(); }
  std::pair<char*, std::size_t> room_by_number() const { return by_number.room(); }

 private:
  static constexpr std::size_t array_slack = 65536;

  void grow_numbers(std::size_t number);
  // Whether a numbered name beyond the number array can be in the hash
  // table: the smallest number kept there is no larger.
  bool may_be_hashed(std::size_t number) const {
    return !numbers_hashed.empty() && numbers_hashed.front().first <= number;
  }
  // Whether a numbered name past the number array is looked up, or would be
  // inserted, in the hash table rather than the array grown to it.
  bool hashed_when_past_array(std::size_t number) const {
    return may_be_hashed(number) || number >= 2 * size() + array_slack;
  }
  // Hashes a name for its lookup and fetches its place meanwhile.
  void hash_ahead(NameText& name) const;
  // The hash of a name, which prepare() may have left out.
  static std::uint64_t hash_of(const NameText& name) { return name.has_hash ? name.hash : hash_text(name); }

  struct Run {
    std::uint64_t prefix = 0;
    std::size_t first = 0;
    std::size_t end = 0;
    std::ptrdiff_t offset = 0;  // a name's id less its number
    std::size_t length() const { return end - first; }
    bool has(const NameText& name) const {
      return name.prefix == prefix && static_cast<std::size_t>(name.suffix) - first < end - first;
    }
    int id_of(const NameText& name) const { return static_cast<int>(name.suffix + offset); }
  };
  // The id of a name with a suffix from the runs, or 0.
  int find_in_runs(const NameText& name) const {
    if (run.has(name)) return run.id_of(name);
    if (longest_run.has(name)) return longest_run.id_of(name);
    return 0;
  }
  // find() for a name with a suffix; out of line, so that the lookups of
  // other names stay small.
  [[gnu::noinline]] int find_prefixed(const NameText& name) const;
  void insert_prefixed(const NameText& name, const char* text, int id);
  void hash_run(const Run& names);
  bool take_back_from_runs(int id);

  Run run;          // the run that names go on extending
  Run longest_run;  // the longest run before it
  // Kept out of line, so that the lookups that never need it stay small.
  [[gnu::noinline]] static std::uint64_t hash_text(const NameText& name);

  PodArray<int> by_number;  // the ids of numbered names below its size; 0: none
  // The numbered names in the hash table as (number, id), a heap with the
  // smallest number on top: a growth of the array moves just the numbers it
  // now covers, each one once, so crafted numbers cannot make reading
  // quadratic by having every growth scan them all.
  std::vector<std::pair<std::uint32_t, int>> numbers_hashed;
  std::size_t examined = 0;  // see numbers_examined()
  HashedNames hashed;
  bool lookup = true;  // find() works: drop_lookup() has not been called since
  NamesById by_id;
  NamePool pool;  // the texts of the names that are not numbered
};

struct QFla {
  std::vector<std::pair<QuantifierType, std::vector<int>>> prefix;
  int output = 0;
  int max_id = 0;
  GateTable gates;
  PodArray<int> lits;
  NameTable names;
  std::vector<bool> is_var;
  // Kept as gates are defined, so that a formula whose every gate uses only
  // variables and gates defined before it is known sound without a walk:
  // the ids that literals named and no gate defines (yet), and whether a
  // gate ever used a gate that was not defined before it.
  std::size_t undefined = 0;
  bool forward_use = false;

  bool is_variable(int id) const {
    return static_cast<std::size_t>(id) < is_var.size() && is_var[static_cast<std::size_t>(id)];
  }
};

