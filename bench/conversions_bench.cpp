// Throughput of the two conversions on the generated corpora, in both
// encodings and at sizes from a word's worth to a large document. Every
// result is compared once with the iconv reference before it is timed, so a
// fast wrong answer shows as an error, not as a figure.
#include <benchmark/benchmark.h>
#include <hanhex/hanhex.h>
#include <hanhex/kernels.h>

#include <cstdio>
#include <map>
#include <string>
#include <utility>

#include "corpus.h"

namespace {

using hanhex::bench::Encoding;

constexpr std::size_t kSizes[] = {1 << 10, 64 << 10, 1 << 20, 16 << 20};

struct Sample {
  hanhex::bench::Corpus corpus;
  std::string notation;  // the reference notation of corpus.text
};

// Corpora are made once per encoding and size: Google Benchmark calls each
// function several times while it settles on an iteration count.
const Sample& SampleOf(Encoding encoding, std::size_t bytes) {
  static std::map<std::pair<Encoding, std::size_t>, Sample> samples;
  auto [it, made] = samples.try_emplace({encoding, bytes});
  if (made) {
    it->second.corpus = hanhex::bench::MakeCorpus(encoding, bytes);
    it->second.notation = hanhex::bench::ReferenceNotation(it->second.corpus.text, encoding);
  }
  return it->second;
}

const hanhex::CodePage& PageOf(Encoding encoding) {
  static const hanhex::CodePage utf8("UTF-8"), cp936("CP936");
  return encoding == Encoding::kUtf8 ? utf8 : cp936;
}

void Report(benchmark::State& state, std::size_t input_bytes, std::size_t characters) {
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * input_bytes));
  state.counters["chars/s"] =
      benchmark::Counter(static_cast<double>(characters), benchmark::Counter::kIsIterationInvariantRate);
}

void TextToNotation(benchmark::State& state, Encoding encoding) {
  const Sample& sample = SampleOf(encoding, static_cast<std::size_t>(state.range(0)));
  const hanhex::CodePage& page = PageOf(encoding);
  if (hanhex::ChineseToUnicode(sample.corpus.text, page) != sample.notation) {
    state.SkipWithError("ChineseToUnicode disagrees with the iconv reference");
    return;
  }
  for (auto _ : state) {
    std::string notation = hanhex::ChineseToUnicode(sample.corpus.text, page);
    benchmark::DoNotOptimize(notation.data());
  }
  Report(state, sample.corpus.text.size(), sample.corpus.characters);
}

void NotationToText(benchmark::State& state, Encoding encoding) {
  const Sample& sample = SampleOf(encoding, static_cast<std::size_t>(state.range(0)));
  const hanhex::CodePage& page = PageOf(encoding);
  static std::map<std::pair<Encoding, std::size_t>, bool> checked;
  bool& ok = checked[{encoding, sample.corpus.text.size()}];
  if (!ok) {
    // The iconv reference reads the notation itself, so the corpus text is
    // checked to be what it stands for, and the core against both.
    const std::string text = hanhex::UnicodeToChinese(sample.notation, page);
    if (text != sample.corpus.text || text != hanhex::bench::ReferenceText(sample.notation, encoding)) {
      state.SkipWithError("UnicodeToChinese disagrees with the iconv reference");
      return;
    }
    ok = true;
  }
  for (auto _ : state) {
    std::string text = hanhex::UnicodeToChinese(sample.notation, page);
    benchmark::DoNotOptimize(text.data());
  }
  Report(state, sample.notation.size(), sample.corpus.characters);
}

void RegisterAll() {
  for (const Encoding encoding : {Encoding::kUtf8, Encoding::kCp936}) {
    const std::string name = hanhex::bench::ShortName(encoding);
    auto* to = benchmark::RegisterBenchmark(("ChineseToUnicode/" + name).c_str(), TextToNotation, encoding);
    auto* from = benchmark::RegisterBenchmark(("UnicodeToChinese/" + name).c_str(), NotationToText, encoding);
    for (const std::size_t bytes : kSizes) {
      to->Arg(static_cast<std::int64_t>(bytes));
      from->Arg(static_cast<std::int64_t>(bytes));
    }
  }
}

}  // namespace

int main(int argc, char** argv) {
  // Chosen before any timing: a HANHEX_KERNELS this processor cannot have
  // stops the run with the program's message, not inside a benchmark.
  try {
    hanhex::ChosenKernels();
  } catch (const hanhex::KernelsRefused& refused) {
    std::fprintf(stderr, "%s\n", refused.what());
    return 2;
  }
  RegisterAll();
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
