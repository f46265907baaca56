#include "formula.hpp"

#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

#include "entropy.hpp"

// ---------------------------------------------------------------------------
// Name hash: SipHash-1-3 under a per-run key. Names are outside input, and
// a fixed hash lets a file of crafted names send every insertion down one
// probe sequence, which makes reading quadratic.

namespace {

struct HashKey {
  std::uint64_t k0, k1;
};

HashKey draw_key() {
  HashKey key{};
  if (fill_with_entropy(&key, sizeof key)) return key;
  // No entropy yet (early boot, old kernel) or no source on this system: the
  // clock and the process still make the key differ from run to run.
  key.k0 = static_cast<std::uint64_t>(std::chrono::high_resolution_clock::now().time_since_epoch().count());
  key.k1 = static_cast<std::uint64_t>(getpid()) * 0x9e3779b97f4a7c15u ^ reinterpret_cast<std::uintptr_t>(&key);
  return key;
}

const HashKey hash_key = draw_key();

inline std::uint64_t rotl(std::uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct SipState {
  std::uint64_t v0, v1, v2, v3;
  void round() {
    v0 += v1;
    v1 = rotl(v1, 13);
    v1 ^= v0;
    v0 = rotl(v0, 32);
    v2 += v3;
    v3 = rotl(v3, 16);
    v3 ^= v2;
    v0 += v3;
    v3 = rotl(v3, 21);
    v3 ^= v0;
    v2 += v1;
    v1 = rotl(v1, 17);
    v1 ^= v2;
    v2 = rotl(v2, 32);
  }
  void absorb(std::uint64_t m) {
    v3 ^= m;
    round();
    v0 ^= m;
  }
};

}  // namespace

std::uint64_t cstrHash::operator()(const char* s, std::size_t length) const {
  SipState st{hash_key.k0 ^ 0x736f6d6570736575u, hash_key.k1 ^ 0x646f72616e646f6du,
              hash_key.k0 ^ 0x6c7967656e657261u, hash_key.k1 ^ 0x7465646279746573u};
  const char* end = s + (length & ~std::size_t{7});
  for (; s != end; s += 8) {
    std::uint64_t m;
    std::memcpy(&m, s, 8);
    st.absorb(m);
  }
  std::uint64_t last = static_cast<std::uint64_t>(length) << 56;
  for (std::size_t i = 0; i < (length & 7); ++i) last |= static_cast<std::uint64_t>(static_cast<unsigned char>(s[i])) << (8 * i);
  st.absorb(last);
  st.v2 ^= 0xff;
  st.round();
  st.round();
  st.round();
  return st.v0 ^ st.v1 ^ st.v2 ^ st.v3;
}

// ---------------------------------------------------------------------------
// Gate table

bool GateTable::insert(int id, const Gate& gate) {
  const std::size_t i = static_cast<std::size_t>(id);
  by_id.grow_to(i + 1, empty);
  if (by_id[i] != empty) return false;
  const std::uint64_t record = encode(gate);
  if (keeps_order) defined.push_back(id);
  by_id[i] = record;
  ++count;
  return true;
}

GateTable::Drain::Drain(GateTable& table)
    : table(table), left(table.by_id.size() / records_per_step + 1, 0) {
  for (const int id : table.defined) ++left[static_cast<std::size_t>(id) / records_per_step];
}

std::uint64_t GateTable::encode(const Gate& gate) {
  if (gate.start > max_start || gate.size > max_size) {
    wide.push_back(gate);
    return (static_cast<std::uint64_t>(wide.size() - 1) << kind_bits) | wide_kind;
  }
  return gate.start << 32 | static_cast<std::uint64_t>(gate.size) << kind_bits | static_cast<std::uint64_t>(gate.type);
}

// ---------------------------------------------------------------------------
// Name table

namespace {

constexpr std::uint32_t long_name = 0x80000000u;

// The slot's tag for a name: 31 bits of the hash and whether the name is too
// long to be kept in the slot.
inline std::uint32_t tag_of(std::uint64_t hash, std::size_t length, std::size_t inline_length) {
  return (static_cast<std::uint32_t>(hash) & ~long_name) | (length > inline_length ? long_name : 0);
}

// Where the probe for a tag or hash starts. The hash bits of the tag choose
// it, so the table grows without reading a single name; ids are ints, so no
// more than 2^31 slots are ever needed.
inline std::size_t home(std::uint64_t hash, std::size_t mask) { return hash & ~std::uint64_t{long_name} & mask; }

// A short name as the slot keeps it: its bytes, zero-padded. Names hold no
// zero byte, so two short names are equal exactly when these words are.
inline std::uint64_t short_text(const char* name, std::size_t length) {
  std::uint64_t text = 0;
  std::memcpy(&text, name, length);
  return text;
}

}  // namespace

int HashedNames::find(const char* name, std::size_t length, std::uint64_t hash) const {
  if (slots.empty()) return 0;
  const std::size_t mask = slots.size() - 1;
  const std::uint32_t tag = tag_of(hash, length, inline_length);
  if (length <= inline_length) {
    const std::uint64_t text = short_text(name, length);
    for (std::size_t i = home(tag, mask);; i = (i + 1) & mask) {
      const Slot& slot = slots[i];
      if (slot.id == 0) return 0;
      if (slot.tag == tag && slot.text == text) return slot.id;
    }
  }
  for (std::size_t i = home(tag, mask);; i = (i + 1) & mask) {
    const Slot& slot = slots[i];
    if (slot.id == 0) return 0;
    if (slot.tag == tag && cstrEq{}(reinterpret_cast<const char*>(slot.text), name)) return slot.id;
  }
}

void HashedNames::prefetch(std::uint64_t hash) const {
  if (!slots.empty()) __builtin_prefetch(&slots[home(hash, slots.size() - 1)]);
}

void HashedNames::make_room() {
  // At most three quarters full: probe sequences stay short.
  if (4 * (count + 1) > 3 * slots.size()) grow();
}

void HashedNames::reserve(std::size_t more) {
  while (4 * (count + more) > 3 * slots.size()) grow();
}

void HashedNames::insert(const char* name, std::size_t length, std::uint64_t hash, int id) {
  make_room();
  const std::size_t mask = slots.size() - 1;
  const std::uint32_t tag = tag_of(hash, length, inline_length);
  std::size_t i = home(tag, mask);
  while (slots[i].id != 0) i = (i + 1) & mask;
  const std::uint64_t text =
      length <= inline_length ? short_text(name, length) : reinterpret_cast<std::uintptr_t>(name);
  slots[i] = Slot{text, tag, id};
  ++count;
}

// Empties the slot of id and moves later slots of the probe sequence back
// into the gap, so that every other name is still found without tombstones.
void HashedNames::erase(std::uint64_t hash, std::size_t length, int id) {
  const std::size_t mask = slots.size() - 1;
  const std::uint32_t tag = tag_of(hash, length, inline_length);
  std::size_t gap = home(tag, mask);
  while (slots[gap].id != id || slots[gap].tag != tag) gap = (gap + 1) & mask;
  slots[gap].id = 0;
  --count;
  for (std::size_t i = (gap + 1) & mask; slots[i].id != 0; i = (i + 1) & mask) {
    // The slot may fill the gap when its probe starts at or before the gap,
    // going round the table from i backwards.
    const std::size_t start = home(slots[i].tag, mask);
    if (((i - start) & mask) >= ((i - gap) & mask)) {
      slots[gap] = slots[i];
      slots[i].id = 0;
      gap = i;
    }
  }
}

void HashedNames::clear() {
  slots = PodArray<Slot>();
  count = 0;
}

// Doubles the slots; each moves by its stored tag alone. The old slots stay
// until the new ones are made, so that running out of memory loses none.
void HashedNames::grow() {
  PodArray<Slot> grown;
  grown.grow_to(slots.size() < 1024 ? 2048 : 2 * slots.size(), Slot{0, 0, 0});
  const std::size_t mask = grown.size() - 1;
  for (const Slot& slot : slots) {
    if (slot.id == 0) continue;
    std::size_t i = home(slot.tag, mask);
    while (grown[i].id != 0) i = (i + 1) & mask;
    grown[i] = slot;
  }
  slots = std::move(grown);
}

// ---------------------------------------------------------------------------
// Name table

std::int64_t numbered_value(const char* text, std::size_t length) {
  if (length == 0 || length > 10) return -1;
  if (text[0] == '0') return length == 1 ? 0 : -1;
  std::int64_t value = 0;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned digit = static_cast<unsigned char>(text[i]) - unsigned{'0'};
    if (digit > 9) return -1;
    value = 10 * value + digit;
  }
  return value < (std::int64_t{1} << 31) ? value : -1;
}

namespace {

// Splits a name that is not numbered into a prefix of 1 to 8 bytes and a
// numbered name after it, its digits as long as they go; see NameText.
void split_prefixed(NameText& name) {
  constexpr std::size_t most_digits = 10;  // of a number below 2^31
  if (name.length > 8 + most_digits) return;
  const auto is_digit = [&](std::size_t i) { return name.text[i] >= '0' && name.text[i] <= '9'; };
  std::size_t prefix = name.length;
  while (prefix > 0 && name.length - prefix <= most_digits && is_digit(prefix - 1)) --prefix;
  if (prefix == name.length || prefix == 0 || prefix > 8) return;
  const std::int64_t suffix = numbered_value(name.text + prefix, name.length - prefix);
  if (suffix < 0) return;
  name.suffix = static_cast<std::int32_t>(suffix);
  name.prefix = short_text(name.text, prefix);
}

}  // namespace

std::string to_string(Name name) { return name.text != nullptr ? std::string(name.text) : std::to_string(name.number); }

// A numbered name beyond the number array is looked up in the hash table
// only when a numbered name as small or smaller is kept there, and goes
// into it only when its number is too large for the array to grow to;
// otherwise its hash is left for hash_of() to work out, should that
// change before the name is used.
NameText NameTable::prepare(const char* text, std::size_t length) const {
  NameText name{text, length, numbered_value(text, length), 0, false, false, -1, 0};
  if (name.number < 0) {
    split_prefixed(name);
    if (name.suffix >= 0 && find_in_runs(name) != 0) return name;
  } else {
    const std::size_t number = static_cast<std::size_t>(name.number);
    if (number < by_number.size()) {
      name.in_array = true;
      __builtin_prefetch(&by_number[number]);
      return name;
    }
    if (!hashed_when_past_array(number)) return name;
  }
  hash_ahead(name);
  return name;
}

void NameTable::hash_ahead(NameText& name) const {
  name.hash = cstrHash{}(name.text, name.length);
  name.has_hash = true;
  hashed.prefetch(name.hash);
}

NameText NameTable::prepare_number(std::uint32_t number, char (&buffer)[12]) const {
  if (number < by_number.size()) {
    __builtin_prefetch(&by_number[number]);
    return NameText{nullptr, 0, number, 0, true, false, -1, 0};
  }
  // As prepare() takes the number's decimal text, without reading it back.
  std::size_t length = 1;
  for (std::uint32_t rest = number; rest >= 10; rest /= 10) ++length;
  buffer[length] = '\0';
  std::uint32_t rest = number;
  for (std::size_t i = length; i-- > 0; rest /= 10) buffer[i] = static_cast<char>('0' + rest % 10);
  NameText name{buffer, length, number, 0, false, false, -1, 0};
  if (hashed_when_past_array(number)) hash_ahead(name);
  return name;
}

std::uint64_t NameTable::hash_text(const NameText& name) { return cstrHash{}(name.text, name.length); }

std::string text_of(const NameText& name) {
  return name.text != nullptr ? std::string(name.text) : std::to_string(name.number);
}

int NameTable::find(const NameText& name) const {
  if (name.number >= 0) {
    const std::size_t number = static_cast<std::size_t>(name.number);
    if (number < by_number.size()) return by_number[number];
    if (!may_be_hashed(number)) return 0;
    return hashed.find(name.text, name.length, hash_of(name));
  }
  if (name.suffix >= 0) return find_prefixed(name);
  return hashed.find(name.text, name.length, name.hash);  // prepare() hashed it
}

int NameTable::find_prefixed(const NameText& name) const {
  const int id = find_in_runs(name);
  return id != 0 ? id : hashed.find(name.text, name.length, hash_of(name));
}

// Everything that can run out of memory comes before the entry by id is
// pushed, and nothing after it can: a failed insertion leaves no half entry.
void NameTable::insert(const NameText& name, int id) {
  if (name.number >= 0) {
    const std::size_t number = static_cast<std::size_t>(name.number);
    if (number >= by_number.size() && number < 2 * size() + array_slack) grow_numbers(number);
    if (number < by_number.size()) {
      by_id.push_number(static_cast<std::uint32_t>(number));
      by_number[number] = id;
      return;
    }
    const char* text = pool.keep_name(name.text, name.length);
    // Room for one more entry made ahead, so that nothing below can fail
    // halfway; by doubling, since reserving one more each time would copy
    // the whole heap at every insert.
    if (numbers_hashed.size() == numbers_hashed.capacity()) numbers_hashed.reserve(2 * numbers_hashed.size() + 16);
    hashed.make_room();
    by_id.push_number(static_cast<std::uint32_t>(number));
    numbers_hashed.emplace_back(static_cast<std::uint32_t>(number), id);
    std::push_heap(numbers_hashed.begin(), numbers_hashed.end(), std::greater<>());
    hashed.insert(text, name.length, hash_of(name), id);
    return;
  }
  const char* text = pool.keep_name(name.text, name.length);
  if (name.suffix >= 0) return insert_prefixed(name, text, id);
  hashed.make_room();
  by_id.push_text(text);
  hashed.insert(text, name.length, name.hash, id);
}

// The name extends the run, or starts the next one; then the shorter of the
// two runs before goes into the hash table. Room for its names is made
// before anything changes, so that running out of memory changes nothing.
void NameTable::insert_prefixed(const NameText& name, const char* text, int id) {
  const std::size_t number = static_cast<std::size_t>(name.suffix);
  if (name.prefix == run.prefix && number == run.end && number + run.offset == static_cast<std::size_t>(id)) {
    by_id.push_text(text);
    ++run.end;
    return;
  }
  const Run& giving_way = run.length() < longest_run.length() ? run : longest_run;
  hashed.reserve(giving_way.length());
  by_id.push_text(text);
  hash_run(giving_way);
  if (&giving_way == &longest_run) longest_run = run;
  run = Run{name.prefix, number, number + 1, static_cast<std::ptrdiff_t>(id) - static_cast<std::ptrdiff_t>(number)};
}

// Puts the run's names into the hash table, which has room for them.
void NameTable::hash_run(const Run& names) {
  for (std::size_t number = names.first; number < names.end; ++number) {
    const int id = static_cast<int>(static_cast<std::ptrdiff_t>(number) + names.offset);
    const char* text = name_of(id).text;
    const std::size_t length = std::strlen(text);
    hashed.insert(text, length, cstrHash{}(text, length), id);
  }
}

// Takes the name of the last id back from the run that ends with it.
bool NameTable::take_back_from_runs(int id) {
  for (Run* names : {&run, &longest_run}) {
    if (names->length() > 0 && static_cast<std::ptrdiff_t>(names->end) - 1 + names->offset == id) {
      --names->end;
      return true;
    }
  }
  return false;
}

NameTable::Mark NameTable::mark() const { return Mark{size(), pool.mark()}; }

// Takes the names back from the last one; the lookup must be there.
void NameTable::rewind(const Mark& to) {
  for (; size() > to.names; by_id.pop_back()) {
    const int id = static_cast<int>(size());
    const Name name = name_of(id);
    if (name.text == nullptr && name.number < by_number.size()) {
      by_number[name.number] = 0;
      continue;
    }
    if (name.text != nullptr && take_back_from_runs(id)) continue;
    const std::string text = to_string(name);
    hashed.erase(cstrHash{}(text.data(), text.size()), text.size(), id);
    if (name.text != nullptr) continue;
    for (auto& entry : numbers_hashed)
      if (entry.second == id) entry = numbers_hashed.back();
    numbers_hashed.pop_back();
    std::make_heap(numbers_hashed.begin(), numbers_hashed.end(), std::greater<>());
  }
  pool.rewind(to.pool);
}

// Makes the array cover number, and moves the numbered names that it now
// covers out of the hash table's reach: from now on they are looked up in
// the array.
// The array grows to just past number: its storage grows by doubling, but
// only the entries up to the largest number are ever touched.
void NameTable::grow_numbers(std::size_t number) {
  by_number.grow_to(number + 1, 0);
  for (;;) {
    ++examined;
    if (numbers_hashed.empty() || numbers_hashed.front().first >= by_number.size()) return;
    std::pop_heap(numbers_hashed.begin(), numbers_hashed.end(), std::greater<>());
    by_number[numbers_hashed.back().first] = numbers_hashed.back().second;
    numbers_hashed.pop_back();
  }
}

void NameTable::drop_lookup() {
  hashed.clear();
  by_number = PodArray<int>();
  run = longest_run = Run{};
  numbers_hashed = std::vector<std::pair<std::uint32_t, int>>();
  lookup = false;
}

// Every name enters the lookup again under its id. A numbered name goes
// into the array when its number is below the bound that the names so far
// set, as when it was first inserted; the array then stays within that
// bound as well.
void NameTable::restore_lookup() {
  if (lookup) return;
  drop_lookup();  // what a restore cut short by exhausted memory left
  const std::size_t bound = 2 * size() + array_slack;
  for (int id = 1; id <= static_cast<int>(size()); ++id) {
    const Name name = name_of(id);
    if (name.text == nullptr && name.number < bound) {
      if (name.number >= by_number.size()) by_number.grow_to(std::size_t{name.number} + 1, 0);
      by_number[name.number] = id;
    } else if (name.text == nullptr) {
      const std::string text = std::to_string(name.number);
      const char* kept = pool.keep_name(text.data(), text.size());
      numbers_hashed.emplace_back(name.number, id);
      std::push_heap(numbers_hashed.begin(), numbers_hashed.end(), std::greater<>());
      hashed.insert(kept, text.size(), cstrHash{}(kept, text.size()), id);
    } else {
      const std::size_t length = std::strlen(name.text);
      hashed.insert(name.text, length, cstrHash{}(name.text, length), id);
    }
  }
  lookup = true;
}
