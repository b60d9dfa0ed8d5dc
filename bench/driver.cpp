// The hanhex side of the conversion benchmarks: writes the synthetic corpus
// files that every program measures (for bench/corpora.py), and times one
// conversion of one file in-process, with the input already in memory, as
// bench/run_conversions.py times the peers.
//
//   hanhex_bench_driver corpus DIR BYTES...
//       writes DIR/<enc>-<BYTES>.txt (text) and .hex (its reference notation)
//       for both encodings; prints one JSON line per file pair.
//   hanhex_bench_driver time to-notation|to-text ENC FILE OUT [RUNS] [MIN_SECONDS]
//       writes the result to OUT once, then prints the best of RUNS runs, in
//       seconds per call, and the implementation of the inner loops that ran
//       (HANHEX_KERNELS chooses it); each run repeats the call for at least
//       MIN_SECONDS.
//   hanhex_bench_driver floor FILE RESULT_BYTES [RUNS] [MIN_SECONDS]
//       the same timing of what no conversion can beat: the whole input read
//       once and RESULT_BYTES written once into a fresh string.
//   hanhex_bench_driver once to-notation|to-text ENC FILE
//       one conversion and nothing else, for peak-memory measurement.
#include <fcntl.h>
#include <hanhex/hanhex.h>
#include <hanhex/kernels.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <string>

#include "corpus.h"

namespace {

using hanhex::bench::Encoding;
using Clock = std::chrono::steady_clock;

// The whole file in one string of exactly its size, so that peak memory is
// the input, the result and what the conversion holds.
std::string ReadFile(const std::string& path) {
  const int fd = open(path.c_str(), O_RDONLY);
  if (fd < 0) throw std::runtime_error("cannot open " + path);
  struct stat st;
  fstat(fd, &st);
  std::string data(static_cast<std::size_t>(st.st_size), '\0');
  std::size_t done = 0;
  while (done < data.size()) {
    const ssize_t n = read(fd, data.data() + done, data.size() - done);
    if (n <= 0) throw std::runtime_error("cannot read " + path);
    done += static_cast<std::size_t>(n);
  }
  close(fd);
  return data;
}

void WriteFile(const std::string& path, const std::string& data) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f || std::fwrite(data.data(), 1, data.size(), f) != data.size() || std::fclose(f) != 0) {
    throw std::runtime_error("cannot write " + path);
  }
}

std::string Convert(bool to_notation, const std::string& input, const hanhex::CodePage& page) {
  return to_notation ? hanhex::ChineseToUnicode(input, page) : hanhex::UnicodeToChinese(input, page);
}

int WriteCorpora(int argc, char** argv) {
  const std::string dir = argv[2];
  for (int i = 3; i < argc; ++i) {
    const std::size_t bytes = std::stoull(argv[i]);
    for (const Encoding encoding : {Encoding::kUtf8, Encoding::kCp936}) {
      const hanhex::bench::Corpus corpus = hanhex::bench::MakeCorpus(encoding, bytes);
      const std::string stem = dir + "/" + hanhex::bench::ShortName(encoding) + "-" + argv[i];
      WriteFile(stem + ".txt", corpus.text);
      WriteFile(stem + ".hex", hanhex::bench::ReferenceNotation(corpus.text, encoding));
      std::printf("{\"encoding\": \"%s\", \"bytes\": %zu, \"characters\": %zu, \"stem\": \"%s\"}\n",
                  hanhex::bench::ShortName(encoding), bytes, corpus.characters, stem.c_str());
    }
  }
  return 0;
}

struct Timing {
  double best_seconds = 1e300;
  long calls = 0;
};

// The best of `runs` runs, in seconds per call of `call`, which returns a
// string; each run repeats the call for at least `min_seconds`.
template <class Call>
Timing TimeCalls(int runs, double min_seconds, Call call) {
  Timing t;
  for (int run = 0; run < runs; ++run) {
    const Clock::time_point start = Clock::now();
    long n = 0;
    double elapsed;
    do {
      std::string result = call();
      asm volatile("" : : "r"(result.data()) : "memory");  // the result is used
      ++n;
      elapsed = std::chrono::duration<double>(Clock::now() - start).count();
    } while (elapsed < min_seconds);
    t.best_seconds = std::min(t.best_seconds, elapsed / static_cast<double>(n));
    t.calls += n;
  }
  return t;
}

int Time(int argc, char** argv) {
  const bool to_notation = std::string(argv[2]) == "to-notation";
  const hanhex::CodePage page(hanhex::bench::IconvName(hanhex::bench::ParseEncoding(argv[3])));
  const std::string input = ReadFile(argv[4]);
  WriteFile(argv[5], Convert(to_notation, input, page));
  const int runs = argc > 6 ? std::atoi(argv[6]) : 7;
  const double min_seconds = argc > 7 ? std::atof(argv[7]) : 0.05;
  const Timing t = TimeCalls(runs, min_seconds, [&] { return Convert(to_notation, input, page); });
  const std::string kernels(hanhex::NameOf(hanhex::ChosenKernels()));
  std::printf("{\"seconds\": %.9g, \"calls\": %ld, \"kernels\": \"%s\"}\n", t.best_seconds, t.calls, kernels.c_str());
  return 0;
}

// The least any conversion must do: read all of its input and write its
// result, once each, into a string of its own. What the two sizes share is
// copied with memcpy; the rest of a longer input is only read, and the rest
// of a longer result only written.
std::string Floor(const std::string& input, std::size_t result_bytes) {
  const std::size_t copied = std::min(input.size(), result_bytes);
  std::string out;
  out.reserve(result_bytes);
  out.append(input, 0, copied);
  out.append(result_bytes - copied, 'x');
  std::uint64_t seen = 0;
  for (std::size_t i = copied; i + 8 <= input.size(); i += 8) {
    std::uint64_t w;
    std::memcpy(&w, input.data() + i, 8);
    seen |= w;
  }
  asm volatile("" : : "r"(seen));
  return out;
}

int TimeFloor(int argc, char** argv) {
  const std::string input = ReadFile(argv[2]);
  const std::size_t result_bytes = std::stoull(argv[3]);
  const int runs = argc > 4 ? std::atoi(argv[4]) : 7;
  const double min_seconds = argc > 5 ? std::atof(argv[5]) : 0.05;
  const Timing t = TimeCalls(runs, min_seconds, [&] { return Floor(input, result_bytes); });
  std::printf("{\"seconds\": %.9g, \"calls\": %ld}\n", t.best_seconds, t.calls);
  return 0;
}

int Once(char** argv) {
  const bool to_notation = std::string(argv[2]) == "to-notation";
  const hanhex::CodePage page(hanhex::bench::IconvName(hanhex::bench::ParseEncoding(argv[3])));
  const std::string input = ReadFile(argv[4]);
  const std::string result = Convert(to_notation, input, page);
  std::printf("{\"input\": %zu, \"result\": %zu}\n", input.size(), result.size());
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode == "corpus" && argc >= 3) return WriteCorpora(argc, argv);
    if (mode == "time" && argc >= 6) return Time(argc, argv);
    if (mode == "floor" && argc >= 4) return TimeFloor(argc, argv);
    if (mode == "once" && argc == 5) return Once(argv);
    std::fprintf(stderr, "usage: see the top of bench/driver.cpp\n");
    return 2;
  } catch (const hanhex::KernelsRefused& refused) {
    // As the program says it: compare.py learns from it which this processor runs.
    std::fprintf(stderr, "%s\n", refused.what());
    return 2;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "hanhex_bench_driver: %s\n", e.what());
    return 1;
  }
}
