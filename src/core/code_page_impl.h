// The machinery behind CodePage: one of three codecs, chosen once when the
// code page is made.
//   UTF-8        decoded and encoded by hand (utf8_codec.h);
//   double-byte  lookup tables built once from iconv's own mapping (CP936 ...);
//   any other    glibc iconv, with descriptors opened once.
// The walks are templates over a sink so that the conversions can count their
// output exactly in one pass and write it in place in a second one.
#pragma once

#include <hanhex/hanhex.h>

#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "double_byte_tables.h"
#include "iconv_codec.h"
#include "round_trip.h"
#include "utf8_codec.h"

namespace hanhex {

class CodePage::Impl {
 public:
  /// Throws std::invalid_argument naming `name` when iconv does not know it.
  explicit Impl(std::string_view name);

  const std::string& Name() const { return name_; }

  bool IsUtf8() const { return kind_ == Kind::kUtf8; }
  /// The tables, for a double-byte code page; nullptr for any other.
  const DoubleByteTables* DoubleByte() const { return double_byte_ ? &*double_byte_ : nullptr; }

  /// What a trip through the page does to a text of code units, made at
  /// the first call; null where that is no table (see PageRoundTrip).
  const PageRoundTrip* RoundTrip() const;

  /// The units the encoder holds back for what follows them; none but
  /// through iconv.
  std::vector<char16_t> HeldBack() const { return kind_ == Kind::kIconv ? iconv_.HeldBack() : std::vector<char16_t>{}; }
  /// Whether the decoder holds a unit back for the bytes that follow; never
  /// but through iconv.
  bool DecoderHoldsBack() const { return kind_ == Kind::kIconv && iconv_.DecoderHoldsBack(); }

  /// `units` encoded, with what the page lacks left out (where the page
  /// would write "?" for it) where that is quicker.
  std::string EncodeLeavingOut(std::u16string_view units) const;

  /// Calls `sink(char16_t)` for each UTF-16 code unit of `in`, in order, until
  /// the sink returns false; returns the sink.
  template <class Sink>
  Sink ForEachUnit(std::string_view in, Sink sink) const {
    switch (kind_) {
      case Kind::kUtf8:
        DecodeUtf8<false>(in, sink);
        break;
      case Kind::kDoubleByte:
        DecodeDoubleByte(*double_byte_, in, sink);
        break;
      case Kind::kIconv:
        iconv_.Decode(in, sink);
        break;
    }
    return sink;
  }

  /// Encodes code units from the front of `units`, each byte given to
  /// `out.Put(char)`, and returns how many it took: all of them, except that
  /// a high surrogate at the very end is left for the next call unless
  /// `final` is set.
  template <class Out>
  std::size_t Encode(std::u16string_view units, bool final, Out& out) const {
    switch (kind_) {
      case Kind::kUtf8:
        return EncodeUtf8(units, final, out);
      case Kind::kDoubleByte:
        return EncodeDoubleByte(*double_byte_, units, final, out);
      case Kind::kIconv:
        break;
    }
    return iconv_.Encode(units, final, out);
  }

 private:
  enum class Kind { kUtf8, kDoubleByte, kIconv };

  std::string name_;
  Kind kind_ = Kind::kIconv;
  IconvCodec iconv_;
  std::optional<DoubleByteTables> double_byte_;
  mutable std::once_flag round_trip_made_;
  mutable std::unique_ptr<PageRoundTrip> round_trip_;
};

/// The machinery of `page`, for the core's own use.
const CodePage::Impl& ImplementationOf(const CodePage& page) noexcept;

}  // namespace hanhex
