// Writes large QCIR-G14 formulas for benchmarks to standard output.
//
//   generate random N   N and/or/xor/ite gates over 20,000 variables in four
//                       alternating blocks; each input is a random earlier
//                       gate or a variable; the output is the last gate
//   generate small N    as random, over N / 4 variables (at least 4): a file
//                       of the size of a competition's small ones
//   generate few N      N two-input and gates over random earlier gates and
//                       1,000 variables; the output is the 20th gate, so it
//                       reaches about twenty of them and reading is the work
//   generate deep N     gate i takes gate i - 1 and a random earlier gate or
//                       variable: one path N deep from the output, the last
//   generate chain N    g1 = and(-g2), ..., gN = and(x): one path N deep,
//                       each gate used before it is defined
//   generate wide N     N variables in one block and one and gate over all
//   generate crafted K  2^K variables named by K pairs "Az" or "BY": under a
//                       multiply-by-33 string hash all of them collide
//   generate plain K    2^K variables with ordinary names of the same length
//   generate spread K   about 2K variables named by numbers that make a name
//                       table which keeps large numbers aside move them
//                       into its array one growth at a time: first the even
//                       numbers B, B + 2, ... B + 2(K - 1) with
//                       B = 65536 + 2K, then the odd numbers 2s + 65535
//                       for s = K, K + 1, ... up to past B + 2K
//   generate dense K    as many variables as spread K, numbered 1, 2, ...
//
// With "numbered" after N, the random, few, deep and chain formulas name
// their variables 1, 2, ... and their gates by the numbers after those, as
// competition files do; otherwise variables are v0, v1, ... and gates g0,
// g1, ...
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>
#include <vector>

namespace {

std::mt19937_64 rng(12345);

long below(long n) { return static_cast<long>(rng() % static_cast<unsigned long>(n)); }

const char* sign() { return rng() % 2 ? "-" : ""; }

// The naming style, and the number of variables that numbered gates follow.
bool numbered = false;
long variable_count = 0;

// The name of variable v or gate g.
std::string var(long v) { return numbered ? std::to_string(v + 1) : "v" + std::to_string(v); }
std::string gate(long g) {
  return numbered ? std::to_string(variable_count + g + 1) : "g" + std::to_string(g);
}

void prefix(long variables, int blocks) {
  variable_count = variables;
  std::printf("#QCIR-G14\n");
  for (int block = 0; block < blocks; ++block) {
    std::printf("%s(", block % 2 == 0 ? "forall" : "exists");
    for (long v = block * variables / blocks; v < (block + 1) * variables / blocks; ++v)
      std::printf("%s%s", v == block * variables / blocks ? "" : ", ", var(v).c_str());
    std::printf(")\n");
  }
}

void random_dag(long n, long variables) {
  prefix(variables, 4);
  std::printf("output(%s)\n", gate(n - 1).c_str());
  static const char* const kinds[] = {"and", "or", "xor", "ite"};
  for (long g = 0; g < n; ++g) {
    const int kind = static_cast<int>(rng() % 10 < 8 ? rng() % 2 : 2 + rng() % 2);
    const int inputs = kind < 2 ? 2 + static_cast<int>(rng() % 3) : kind == 2 ? 2 : 3;
    std::printf("%s = %s(", gate(g).c_str(), kinds[kind]);
    for (int i = 0; i < inputs; ++i) {
      if (i > 0) std::printf(", ");
      if (g > 0 && rng() % 10 < 7)
        std::printf("%s%s", sign(), gate(below(g)).c_str());
      else
        std::printf("%s%s", sign(), var(below(variables)).c_str());
    }
    std::printf(")\n");
  }
}

// An earlier gate, or a variable for the first gates.
void earlier(long g, long variables) {
  if (g > 0 && rng() % 8 != 0)
    std::printf("%s%s", sign(), gate(below(g)).c_str());
  else
    std::printf("%s%s", sign(), var(below(variables)).c_str());
}

void few(long n) {
  const long variables = 1000;
  prefix(variables, 2);
  std::printf("output(%s)\n", gate(20).c_str());
  for (long g = 0; g < n; ++g) {
    std::printf("%s = and(", gate(g).c_str());
    earlier(g, variables);
    std::printf(", ");
    earlier(g, variables);
    std::printf(")\n");
  }
}

void deep(long n) {
  const long variables = 1000;
  prefix(variables, 2);
  std::printf("output(%s)\n", gate(n - 1).c_str());
  std::printf("%s = and(%s, %s)\n", gate(0).c_str(), var(0).c_str(), var(1).c_str());
  for (long g = 1; g < n; ++g) {
    std::printf("%s = %s(%s%s, ", gate(g).c_str(), rng() % 2 ? "and" : "or", sign(), gate(g - 1).c_str());
    earlier(g, variables);
    std::printf(")\n");
  }
}

void chain(long n) {
  variable_count = 1;
  std::printf("#QCIR-G14\nexists(%s)\noutput(%s)\n", var(0).c_str(), gate(1).c_str());
  for (long i = 1; i < n; ++i) std::printf("%s = and(-%s)\n", gate(i).c_str(), gate(i + 1).c_str());
  std::printf("%s = and(%s)\n", gate(n).c_str(), var(0).c_str());
}

void wide(long n) {
  std::printf("#QCIR-G14\nexists(");
  for (long v = 0; v < n; ++v) std::printf("%sv%ld", v == 0 ? "" : ", ", v);
  std::printf(")\noutput(g)\ng = and(");
  for (long v = 0; v < n; ++v) std::printf("%sv%ld", v == 0 ? "" : ", ", v);
  std::printf(")\n");
}

// 2^k variable names of 2k bytes in one block, and an and gate over the
// first of them.
void names(int k, bool crafted) {
  const long count = 1L << k;
  const auto name = [&](long i) {
    std::string text;
    if (crafted) {
      for (int pair = 0; pair < k; ++pair) text += (i >> pair & 1) ? "BY" : "Az";
    } else {
      text = std::to_string(i);
      text = "n" + std::string(static_cast<std::size_t>(2 * k) - 1 - text.size(), '0') + text;
    }
    return text;
  };
  std::printf("#QCIR-G14\nexists(%s", name(0).c_str());
  for (long i = 1; i < count; ++i) std::printf(", %s", name(i).c_str());
  std::printf(")\noutput(g)\ng = and(%s, %s)\n", name(0).c_str(), name(count - 1).c_str());
}

// The variables of spread K (crafted) or dense K, and an output on the first.
void numbers(long k, bool crafted) {
  std::vector<long> names;
  const long base = 65536 + 2 * k;
  for (long i = 0; i < k; ++i) names.push_back(base + 2 * i);
  for (long s = k; 2 * s + 65535 <= base + 2 * k + 1; ++s) names.push_back(2 * s + 65535);
  if (!crafted)
    for (std::size_t i = 0; i < names.size(); ++i) names[i] = static_cast<long>(i) + 1;
  std::printf("#QCIR-G14\nexists(%ld", names[0]);
  for (std::size_t i = 1; i < names.size(); ++i) std::printf(", %ld", names[i]);
  std::printf(")\noutput(%ld)\n", names[0]);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || argc > 4 || (argc == 4 && std::strcmp(argv[3], "numbered") != 0)) {
    std::fprintf(stderr, "usage: generate random|small|few|deep|chain|wide|crafted|plain|spread|dense N [numbered]\n");
    return 2;
  }
  numbered = argc == 4;
  static char buffer[1 << 16];
  std::setvbuf(stdout, buffer, _IOFBF, sizeof buffer);
  const long n = std::atol(argv[2]);
  if (std::strcmp(argv[1], "random") == 0) random_dag(n, 20000);
  else if (std::strcmp(argv[1], "small") == 0) random_dag(n, n / 4 < 4 ? 4 : n / 4);
  else if (std::strcmp(argv[1], "few") == 0) few(n);
  else if (std::strcmp(argv[1], "deep") == 0) deep(n);
  else if (std::strcmp(argv[1], "chain") == 0) chain(n);
  else if (std::strcmp(argv[1], "wide") == 0) wide(n);
  else if (std::strcmp(argv[1], "crafted") == 0) names(static_cast<int>(n), true);
  else if (std::strcmp(argv[1], "plain") == 0) names(static_cast<int>(n), false);
  else if (std::strcmp(argv[1], "spread") == 0) numbers(n, true);
  else if (std::strcmp(argv[1], "dense") == 0) numbers(n, false);
  else return 2;
  return 0;
}
