// The words of QCIR-G14: which bytes make up a name, and which names are
// keywords. The scanner splits its input with them and the library's
// building calls check their arguments with them, so both take a name alike.
#pragma once

#include <cstddef>

#include "qcir_lex.hpp"

namespace qcir_words {

struct NameBytes {
  bool in_name[256] = {};
  constexpr NameBytes() {
    for (int c = 'a'; c <= 'z'; ++c) in_name[c] = in_name[c - 'a' + 'A'] = true;
    for (int c = '0'; c <= '9'; ++c) in_name[c] = true;
    in_name[static_cast<unsigned char>('_')] = in_name[static_cast<unsigned char>('!')] =
        in_name[static_cast<unsigned char>('?')] = true;
  }
};
inline constexpr NameBytes name_bytes{};

// Whether text (of the word's length) is the keyword word in any case. Every
// keyword byte is a lower-case letter, and c | 0x20 equals one only when c is
// that letter in either case.
inline bool spells(const char* text, const char* word) {
  for (; *word != '\0'; ++text, ++word)
    if ((*text | 0x20) != *word) return false;
  return true;
}

}  // namespace qcir_words

// Letters, digits, '_', '!' and '?'.
inline bool is_name_byte(unsigned char c) { return qcir_words::name_bytes.in_name[c]; }

// The token of the length bytes at text when they are a keyword, in any case;
// T_IDENT otherwise.
inline int keyword_token(const char* text, std::size_t length) {
  using qcir_words::spells;
  switch (length) {
    case 2: return spells(text, "or") ? T_OR : T_IDENT;
    case 3:
      if (spells(text, "and")) return T_AND;
      if (spells(text, "xor")) return T_XOR;
      return spells(text, "ite") ? T_ITE : T_IDENT;
    case 4: return spells(text, "free") ? T_FREE : T_IDENT;
    case 6:
      if (spells(text, "output")) return T_OUTPUT;
      if (spells(text, "exists")) return T_EXISTS;
      return spells(text, "forall") ? T_FORALL : T_IDENT;
    default: return T_IDENT;
  }
}
