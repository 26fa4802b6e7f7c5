// md5_bench FILE: prints the MD5 of FILE as the copy path computes it and
// the seconds it took (best of three runs), for scripts/bench_md5.
#include <chrono>
#include <cstdio>
#include <string>

#include "restorix/storage/md5_wrapper.h"

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: md5_bench FILE\n");
    return 2;
  }
  rstx::md5wrapper md5;
  std::string digest;
  double best = 0;
  for (int run = 0; run < 3; ++run) {
    const auto start = std::chrono::steady_clock::now();
    digest = md5.getHashFromFile(argv[1]);
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (run == 0 || seconds < best) best = seconds;
  }
  if (digest == "-1") return 1;
  std::printf("%s %.3f\n", digest.c_str(), best);
  return 0;
}
