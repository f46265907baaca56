// Mappings given back at the system's limit on mappings: a munmap that
// would split a mapping fails there, and the range must not be lost.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <vector>

#include "mappings.hpp"

namespace {

long max_map_count() {
  long count = -1;
  if (std::FILE* file = std::fopen("/proc/sys/vm/max_map_count", "r")) {
    if (std::fscanf(file, "%ld", &count) != 1) count = -1;
    std::fclose(file);
  }
  return count;
}

bool mapped(void* page, std::size_t size) {
  unsigned char in_core[4];
  return mincore(page, size, in_core) == 0 || errno != ENOMEM;
}

// In a child: a mapping of three pages, the process filled up with
// mappings to its limit, and the middle page given back. Exit 0: it stayed
// mapped at the limit and went once there was room; 77: the limit was
// never met; 1: the page was lost or never given back.
int give_back_at_the_limit() {
  const std::size_t page = static_cast<std::size_t>(sysconf(_SC_PAGESIZE));
  const int rw = PROT_READ | PROT_WRITE;
  char* three = static_cast<char*>(mmap(nullptr, 3 * page, rw, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0));
  if (three == MAP_FAILED) return 1;
  three[page] = 1;
  // One page each, every other one without access, so that none merge.
  std::vector<void*> filler;
  filler.reserve(static_cast<std::size_t>(max_map_count()) + 16);
  for (;;) {
    void* one = mmap(nullptr, page, filler.size() % 2 ? PROT_NONE : PROT_READ, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (one == MAP_FAILED) break;
    filler.push_back(one);
  }
  release_mapping(three + page, page);
  if (!mapped(three + page, page)) return 77;  // no split was refused
  // Room again: the next release takes the kept page too.
  munmap(filler[0], page);
  munmap(filler[1], page);
  release_mapping(filler[2], page);
  return mapped(three + page, page) ? 1 : 0;
}

TEST(Mappings, NoneLostAtTheLimit) {
  const long limit = max_map_count();
  if (limit < 0 || limit > 1000000) GTEST_SKIP() << "no usable vm.max_map_count here: " << limit;
  std::fflush(nullptr);
  const pid_t pid = fork();
  ASSERT_GE(pid, 0);
  if (pid == 0) _exit(give_back_at_the_limit());
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == 77) GTEST_SKIP() << "munmap did not fail at the limit here";
  EXPECT_EQ(WEXITSTATUS(status), 0);
}

}  // namespace
