// A prepared conversion's result filled into a string, for the tests and the
// fuzz targets, in stretches of a chosen size handed over a few at a time,
// checking that the conversion keeps to Fill's terms (no unit outside the
// room given, all the room filled until the result ends, Length() units in
// all) and telling each breach to the caller's `fault`: a GoogleTest
// failure, or a fuzz target's abort.
#pragma once

#include <hanhex/hanhex.h>

#include <algorithm>
#include <array>
#include <functional>
#include <string>
#include <utility>

namespace hanhex::testing {

class StringSink final {
 public:
  /// Told what the conversion did wrong; it may return, and the sink then
  /// goes on as well as it can.
  using Fault = std::function<void(const std::string& what)>;

  /// Takes a result at one byte a unit where it is offered so and
  /// `takes_latin1`, at two otherwise. Each Fill is given three stretches
  /// of `stretch`, `stretch` + 1 and `stretch` + 2 units (so groups of
  /// notation lie across them and across the calls) up to the result's
  /// bound, AtMost(), its length asked for only once it is written; or, for
  /// 0, the whole result at once, its length asked for first.
  StringSink(Fault fault, bool takes_latin1, std::size_t stretch = 0)
      : fault_(std::move(fault)), takes_latin1_(takes_latin1), stretch_(stretch) {}

  void Take(PreparedConversion&& conversion) { Take(conversion); }
  void Take(PreparedConversion& conversion) {
    std::size_t length = stretch_ == 0 ? conversion.Length() : conversion.AtMost();
    one_byte_ = takes_latin1_ && conversion.OneByte();
    // A guard past the end of the room, which no fill may touch.
    units_.assign(length + kGuard, kUnwritten);
    latin1_.assign(one_byte_ ? length + kGuard : 0, kUnwrittenByte);
    std::size_t at = 0;
    while (at < length) {
      std::array<UnitStretch, 3> room;
      std::size_t given = 0, count = 0;
      for (std::size_t k = 0; k < room.size() && at + given < length; ++k) {
        const std::size_t n = stretch_ == 0 ? length - at : std::min(stretch_ + k, length - at - given);
        room[count++] = one_byte_ ? UnitStretch(std::span<char>(latin1_.data() + at + given, n))
                                  : UnitStretch(std::span<char16_t>(units_.data() + at + given, n));
        given += n;
      }
      const std::size_t wrote = conversion.Fill(std::span<const UnitStretch>(room.data(), count));
      at += wrote;
      if (wrote == given) continue;
      Expect(stretch_ != 0, "filled " + std::to_string(wrote) + " of " + std::to_string(given) + " at " +
                                std::to_string(at) + " of " + std::to_string(length));
      break;
    }
    Expect(conversion.Written() == at && conversion.Length() == at && at <= conversion.AtMost(),
           "wrote " + std::to_string(conversion.Written()) + " of " + std::to_string(conversion.Length()) +
               ", filled " + std::to_string(at) + ", at most " + std::to_string(conversion.AtMost()));
    if (at < length) {
      // A result shorter than its bound: its room past the end as it was.
      Expect(one_byte_ ? std::all_of(latin1_.begin() + std::ptrdiff_t(at), latin1_.begin() + std::ptrdiff_t(length),
                                     [](char c) { return c == kUnwrittenByte; })
                       : std::all_of(units_.begin() + std::ptrdiff_t(at), units_.begin() + std::ptrdiff_t(length),
                                     [](char16_t u) { return u == kUnwritten; }),
             "wrote past the end of the result");
    }
    length = at;
    // Room past the end is never written: the guard stays as it was.
    units_.resize(length + kGuard, kUnwritten);
    std::fill(units_.begin() + std::ptrdiff_t(length), units_.end(), kUnwritten);
    if (one_byte_) {
      latin1_.resize(length + kGuard, kUnwrittenByte);
      std::fill(latin1_.begin() + std::ptrdiff_t(length), latin1_.end(), kUnwrittenByte);
    }
    // Room past the end: nothing more is written.
    if (one_byte_) {
      Expect(conversion.Fill(UnitStretch(std::span<char>(latin1_.data() + length, kGuard))) == 0, "wrote past the end");
      Expect(std::all_of(latin1_.begin() + std::ptrdiff_t(length), latin1_.end(),
                         [](char c) { return c == kUnwrittenByte; }),
             "wrote past the room");
    } else {
      Expect(conversion.Fill(UnitStretch(std::span<char16_t>(units_.data() + length, kGuard))) == 0,
             "wrote past the end");
      Expect(std::all_of(units_.begin() + std::ptrdiff_t(length), units_.end(),
                         [](char16_t u) { return u == kUnwritten; }),
             "wrote past the room");
    }
    units_.resize(length);
    latin1_.resize(one_byte_ ? length : 0);
    taken_ = true;
  }

  bool Taken() const { return taken_; }
  bool TookLatin1() const { return one_byte_ && !latin1_.empty(); }
  /// The result as code units, at whichever width it was written.
  std::u16string Units() const {
    if (!one_byte_) return units_;
    std::u16string units;
    units.reserve(latin1_.size());
    for (const char c : latin1_) units += static_cast<char16_t>(static_cast<unsigned char>(c));
    return units;
  }

 private:
  static constexpr std::size_t kGuard = 16;
  static constexpr char16_t kUnwritten = u'\xFFFF';
  static constexpr char kUnwrittenByte = '\xFF';

  void Expect(bool holds, const std::string& what) {
    if (!holds) fault_(what);
  }

  Fault fault_;
  bool takes_latin1_;
  std::size_t stretch_;
  bool one_byte_ = false, taken_ = false;
  std::string latin1_;
  std::u16string units_;
};

}  // namespace hanhex::testing
