// Writes large QCIR-G14 formulas for benchmarks to standard output.
//
//   generate chain N      g1 = and(-g2), ..., gN = and(x): one path N deep
//   generate random N     N and/or/xor/ite gates over 1000 variables in
//                         alternating blocks, each gate using gates defined
//                         shortly before it or variables; output the last
//   generate wide N       N variables in one block and one and gate over all
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <random>
#include <string>

namespace {

void chain(long n) {
  std::printf("#QCIR-G14\nexists(x)\noutput(g1)\n");
  for (long i = 1; i < n; ++i) std::printf("g%ld = and(-g%ld)\n", i, i + 1);
  std::printf("g%ld = and(x)\n", n);
}

void random_dag(long n) {
  const int variables = 1000;
  std::mt19937_64 rng(12345);
  std::printf("#QCIR-G14\n");
  for (int block = 0; block < 4; ++block) {
    std::printf("%s(", block % 2 == 0 ? "forall" : "exists");
    for (int v = block * variables / 4; v < (block + 1) * variables / 4; ++v)
      std::printf("%sv%d", v == block * variables / 4 ? "" : ", ", v);
    std::printf(")\n");
  }
  std::printf("output(g%ld)\n", n - 1);
  const auto input = [&](long gate) {
    const char* sign = rng() % 2 ? "-" : "";
    if (gate > 0 && rng() % 10 < 7) {
      const long back = 1 + static_cast<long>(rng() % 1000);
      std::printf("%sg%ld", sign, gate > back ? gate - back : 0);
    } else {
      std::printf("%sv%d", sign, static_cast<int>(rng() % variables));
    }
  };
  static const char* const kinds[] = {"and", "or", "xor", "ite"};
  for (long g = 0; g < n; ++g) {
    const int kind = static_cast<int>(rng() % 10 < 8 ? rng() % 2 : 2 + rng() % 2);
    const int inputs = kind < 2 ? 2 + static_cast<int>(rng() % 3) : kind == 2 ? 2 : 3;
    std::printf("g%ld = %s(", g, kinds[kind]);
    for (int i = 0; i < inputs; ++i) {
      if (i > 0) std::printf(", ");
      input(g);
    }
    std::printf(")\n");
  }
}

void wide(long n) {
  std::printf("#QCIR-G14\nexists(");
  for (long v = 0; v < n; ++v) std::printf("%sv%ld", v == 0 ? "" : ", ", v);
  std::printf(")\noutput(g)\ng = and(");
  for (long v = 0; v < n; ++v) std::printf("%sv%ld", v == 0 ? "" : ", ", v);
  std::printf(")\n");
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: generate chain|random|wide N\n");
    return 2;
  }
  const long n = std::atol(argv[2]);
  if (std::strcmp(argv[1], "chain") == 0) chain(n);
  else if (std::strcmp(argv[1], "random") == 0) random_dag(n);
  else if (std::strcmp(argv[1], "wide") == 0) wide(n);
  else return 2;
  return 0;
}
