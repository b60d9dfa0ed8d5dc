// Any code page that has neither UTF-8 nor double-byte tables goes through
// glibc's iconv, with its descriptors opened once.
#pragma once

#include <iconv.h>

#include <array>
#include <bit>
#include <bitset>
#include <cstddef>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "utf16.h"

namespace hanhex {

/// UTF-16 in the machine's own byte order, so that iconv reads and writes
/// char16_t arrays directly.
inline constexpr const char* kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

/// An iconv descriptor, closed with its owner.
class IconvDescriptor {
 public:
  IconvDescriptor(const char* to, const char* from);
  ~IconvDescriptor();
  IconvDescriptor(const IconvDescriptor&) = delete;
  IconvDescriptor& operator=(const IconvDescriptor&) = delete;
  bool IsOpen() const { return cd_ != reinterpret_cast<iconv_t>(-1); }
  iconv_t Get() const { return cd_; }
  /// Returns the descriptor to its initial shift state.
  void Reset() const { iconv(cd_, nullptr, nullptr, nullptr, nullptr); }

 private:
  iconv_t cd_;
};

/// What one iconv call on a whole input did, from the initial state.
struct IconvResult {
  bool complete = false;  // all input consumed
  int error = 0;          // errno when not complete
  std::size_t consumed = 0;
  std::size_t produced = 0;
};

/// Converts `in_bytes` bytes at `in` into at most `out_bytes` at `out` in one
/// call, from the initial state and back to it.
IconvResult ConvertOnce(const IconvDescriptor& cd, const void* in, std::size_t in_bytes, void* out,
                        std::size_t out_bytes);

/// A code page both ways through iconv, with the core's replacement rules:
/// U+FFFD for an invalid or cut-off sequence, "?" for a character the code
/// page lacks and for a lone surrogate.
class IconvCodec {
 public:
  /// Opens both descriptors for the code page iconv knows as `name`;
  /// IsOpen() tells whether it did.
  explicit IconvCodec(const std::string& name);

  bool IsOpen() const { return to_utf16_.IsOpen() && from_utf16_.IsOpen(); }
  const IconvDescriptor& ToUtf16() const { return to_utf16_; }

  /// The BMP units the encoder holds back for what follows them (to write
  /// two as one character), found by sending each by itself.
  std::vector<char16_t> HeldBack() const;
  /// Whether the decoder holds back any BMP unit's bytes for what follows.
  bool DecoderHoldsBack() const;
  /// `units` encoded with every character the page lacks left out, rather
  /// than each made "?" at the cost of a call of its own; for texts that
  /// mark where each character's bytes end.
  std::string EncodeLeavingOut(std::u16string_view units) const;

  /// Calls `sink(char16_t)` for each code unit of `in` until it returns false.
  template <class Sink>
  void Decode(std::string_view in, Sink& sink) const {
    to_utf16_.Reset();
    std::array<char16_t, 4096> buffer;
    while (std::size_t n = DecodeSome(in, buffer)) {
      for (std::size_t i = 0; i < n; ++i) {
        if (!sink(buffer[i])) return;
      }
    }
  }

  /// Encodes code units from the front of `units`, each byte given to
  /// `out.Put(char)`; returns how many it took: all of them, except that a
  /// high surrogate at the very end is left for the next call unless `final`
  /// is set.
  template <class Out>
  std::size_t Encode(std::u16string_view units, bool final, Out& out) const {
    const std::size_t total = units.size();
    from_utf16_.Reset();
    std::array<char, 4096> buffer;
    while (std::size_t n = EncodeSome(units, final, buffer)) {
      for (std::size_t i = 0; i < n; ++i) out.Put(buffer[i]);
    }
    return total - units.size();
  }

 private:
  /// Decodes from the front of `in` into `out` (at least 2 units), advancing
  /// `in`; returns the units written, 0 only once `in` is empty.
  std::size_t DecodeSome(std::string_view& in, std::span<char16_t> out) const;
  /// Encodes from the front of `units` into `out` (at least 16 bytes),
  /// advancing `units`; returns the bytes written, 0 only once no unit is
  /// left (or only a high surrogate that waits for its pair, unless `final`).
  std::size_t EncodeSome(std::u16string_view& units, bool final, std::span<char> out) const;

  /// Where the first tag character (U+E0000 to U+E007F) the encoder would
  /// leave out lies in `units`, or its size.
  std::size_t FindLeftOutTag(std::u16string_view units) const;

  std::string name_;
  IconvDescriptor to_utf16_;
  IconvDescriptor from_utf16_;
  // glibc's encoders skip a tag character the page lacks without a word
  // rather than refuse it: those are found once, each to be made "?" as any
  // other character the page lacks. Indexed by the low half.
  std::bitset<0x80> left_out_tags_;
};

}  // namespace hanhex
