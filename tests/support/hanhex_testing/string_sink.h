// A conversion's result in a string, for the tests and the fuzz targets,
// checking that the conversion keeps to the sink's terms (one start, then
// stretches that add up to it, then one finish) and telling each breach to
// the caller's `fault`: a GoogleTest failure, or a fuzz target's abort.
#pragma once

#include <hanhex/hanhex.h>

#include <algorithm>
#include <functional>
#include <string>
#include <utility>

namespace hanhex::testing {

class StringSink final : public UnitSink {
 public:
  /// Told what the conversion did wrong; it may return, and the sink then
  /// goes on as well as it can.
  using Fault = std::function<void(const std::string& what)>;

  /// A sink that takes a result at one byte a unit when offered, or not;
  /// and one of a length known only at its end, or not.
  StringSink(Fault fault, bool takes_latin1, bool takes_at_most)
      : fault_(std::move(fault)), takes_latin1_(takes_latin1), takes_at_most_(takes_at_most) {}

  void Start(std::size_t units) override {
    Expect(!started_, "started twice");
    started_ = true;
    units_.assign(units, u'\xFFFF');
  }
  bool StartLatin1(std::size_t units) override {
    Expect(!started_, "started twice");
    if (!takes_latin1_) return false;
    Start(units);
    latin1_.assign(units, '\xFF');
    return true;
  }
  bool StartLatin1AtMost(std::size_t units) override {
    Expect(!started_, "started twice");
    if (!takes_at_most_) return false;
    at_most_ = true;
    Start(units);
    latin1_.assign(units, '\xFF');
    return true;
  }
  char16_t* Next(std::size_t units) override {
    Expect(started_, "asked for room before the start");
    Expect(units != 0, "asked for no room");
    Expect(written_ + units <= units_.size(), "asked for " + std::to_string(units) + " past " +
                                                  std::to_string(written_) + " of " + std::to_string(units_.size()));
    if (written_ + units > units_.size()) {
      // Room past the end all the same, so that a faulty conversion writes
      // into the sink and fails its test rather than into other memory.
      units_.resize(written_ + units, u'\xFFFF');
      if (!latin1_.empty()) latin1_.resize(units_.size(), '\xFF');
    }
    char16_t* const at = units_.data() + written_;
    written_ += units;
    return at;
  }
  char* NextLatin1(std::size_t units) override {
    Expect(!latin1_.empty(), "asked for one byte a unit, never offered");
    char16_t* const at = Next(units);
    return latin1_.empty() ? nullptr : latin1_.data() + (at - units_.data());
  }
  void Finish() override {
    Expect(!at_most_, "finished without a length after one at most");
    Expect(written_ == units_.size(),
           "finished after " + std::to_string(written_) + " of " + std::to_string(units_.size()));
    finished_ = true;
  }
  void FinishAt(std::size_t units) override {
    Expect(at_most_, "finished at a length, never offered one at most");
    Expect(units <= written_, "finished at " + std::to_string(units) + " past " + std::to_string(written_));
    units_.resize(std::min(units, units_.size()));
    latin1_.resize(std::min(latin1_.size(), units_.size()));
    finished_ = true;
  }

  bool Started() const { return started_; }
  bool Finished() const { return finished_; }
  bool TookLatin1() const { return !latin1_.empty(); }
  /// The result as code units, at whichever width it was written.
  std::u16string Units() const {
    if (latin1_.empty()) return units_;
    std::u16string units;
    units.reserve(latin1_.size());
    for (const char c : latin1_) units += static_cast<char16_t>(static_cast<unsigned char>(c));
    return units;
  }

 private:
  void Expect(bool holds, const std::string& what) {
    if (!holds) fault_(what);
  }

  Fault fault_;
  bool takes_latin1_, takes_at_most_, at_most_ = false;
  std::string latin1_;
  std::u16string units_;
  std::size_t written_ = 0;
  bool started_ = false, finished_ = false;
};

}  // namespace hanhex::testing
