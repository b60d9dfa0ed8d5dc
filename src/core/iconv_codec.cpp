#include "iconv_codec.h"

#include <algorithm>
#include <cerrno>

namespace hanhex {
namespace {

// The high half of every tag character.
constexpr char16_t kTagHigh = 0xDB40;

}  // namespace

IconvDescriptor::IconvDescriptor(const char* to, const char* from) : cd_(iconv_open(to, from)) {}

IconvDescriptor::~IconvDescriptor() {
  if (IsOpen()) iconv_close(cd_);
}

IconvResult ConvertOnce(const IconvDescriptor& cd, const void* in, std::size_t in_bytes, void* out,
                        std::size_t out_bytes) {
  cd.Reset();
  char* ip = static_cast<char*>(const_cast<void*>(in));
  char* op = static_cast<char*>(out);
  std::size_t il = in_bytes;
  std::size_t ol = out_bytes;
  IconvResult r;
  if (iconv(cd.Get(), &ip, &il, &op, &ol) != static_cast<std::size_t>(-1) &&
      iconv(cd.Get(), nullptr, nullptr, &op, &ol) != static_cast<std::size_t>(-1)) {
    r.complete = true;
  } else {
    r.error = errno;
  }
  r.consumed = in_bytes - il;
  r.produced = out_bytes - ol;
  return r;
}

IconvCodec::IconvCodec(const std::string& name)
    : name_(name), to_utf16_(kUtf16, name.c_str()), from_utf16_(name.c_str(), kUtf16) {
  if (!IsOpen()) return;
  for (unsigned k = 0; k < left_out_tags_.size(); ++k) {
    const char16_t tag[2] = {kTagHigh, static_cast<char16_t>(0xDC00 + k)};
    char bytes[16];
    const IconvResult written = ConvertOnce(from_utf16_, tag, sizeof tag, bytes, sizeof bytes);
    left_out_tags_[k] = written.complete && written.produced == 0;
  }
}

std::size_t IconvCodec::FindLeftOutTag(std::u16string_view units) const {
  if (left_out_tags_.none() || units.size() < 2) return units.size();
  for (std::size_t i = units.find(kTagHigh); i < units.size() - 1; i = units.find(kTagHigh, i + 1)) {
    const unsigned low = units[i + 1] - 0xDC00u;
    if (low < left_out_tags_.size() && left_out_tags_[low]) return i;
  }
  return units.size();
}

std::string IconvCodec::EncodeLeavingOut(std::u16string_view units) const {
  const IconvDescriptor leaving_out((name_ + "//IGNORE").c_str(), kUtf16);
  std::string bytes(4 * units.size() + 16, '\0');
  char* ip = reinterpret_cast<char*>(const_cast<char16_t*>(units.data()));
  std::size_t il = units.size() * sizeof(char16_t);
  char* op = bytes.data();
  std::size_t ol = bytes.size();
  while (leaving_out.IsOpen() && il != 0) {
    // glibc reports what it left out with EILSEQ, a stretch at a time.
    const std::size_t left = il;
    if (iconv(leaving_out.Get(), &ip, &il, &op, &ol) == static_cast<std::size_t>(-1) && errno != EILSEQ) break;
    if (il == left) break;
  }
  if (il != 0) return {};
  iconv(leaving_out.Get(), nullptr, nullptr, &op, &ol);
  bytes.resize(bytes.size() - ol);
  return bytes;
}

namespace {

// Converts `in_bytes` bytes at `in` from the initial state without the
// flush at the end; the bytes written, or -1 where iconv fails.
std::ptrdiff_t ConvertUnflushed(const IconvDescriptor& cd, const void* in, std::size_t in_bytes, void* out,
                                std::size_t out_bytes) {
  cd.Reset();
  char* ip = static_cast<char*>(const_cast<void*>(in));
  char* op = static_cast<char*>(out);
  std::size_t il = in_bytes, ol = out_bytes;
  if (iconv(cd.Get(), &ip, &il, &op, &ol) == static_cast<std::size_t>(-1) || il != 0) return -1;
  return static_cast<std::ptrdiff_t>(out_bytes - ol);
}

}  // namespace

std::vector<char16_t> IconvCodec::HeldBack() const {
  std::vector<char16_t> held;
  for (unsigned u = 1; u < (1u << 16); ++u) {
    if (IsSurrogate(u)) continue;
    const auto unit = static_cast<char16_t>(u);
    char bytes[16];
    if (ConvertUnflushed(from_utf16_, &unit, sizeof unit, bytes, sizeof bytes) == 0) held.push_back(unit);
  }
  return held;
}

bool IconvCodec::DecoderHoldsBack() const {
  for (unsigned u = 1; u < (1u << 16); ++u) {
    if (IsSurrogate(u)) continue;
    const auto unit = static_cast<char16_t>(u);
    char bytes[16];
    const IconvResult written = ConvertOnce(from_utf16_, &unit, sizeof unit, bytes, sizeof bytes);
    if (!written.complete || written.produced == 0) continue;
    char16_t back[8];
    if (ConvertUnflushed(to_utf16_, bytes, written.produced, back, sizeof back) == 0) return true;
  }
  return false;
}

std::size_t IconvCodec::DecodeSome(std::string_view& in, std::span<char16_t> out) const {
  char* ip = const_cast<char*>(in.data());
  std::size_t il = in.size();
  char* op = reinterpret_cast<char*>(out.data());
  // One unit is kept back for the U+FFFD of an invalid sequence.
  const std::size_t capacity = (out.size() - 1) * sizeof(char16_t);
  std::size_t ol = capacity;
  std::size_t written = 0;
  if (il != 0) {
    const bool done = iconv(to_utf16_.Get(), &ip, &il, &op, &ol) != static_cast<std::size_t>(-1);
    const int error = errno;
    written = (capacity - ol) / sizeof(char16_t);
    in.remove_prefix(in.size() - il);
    if (!done && written == 0 && error != E2BIG) {
      // What the decoder holds back of the character before (a letter that
      // waits for a combining mark) comes before the U+FFFD.
      iconv(to_utf16_.Get(), nullptr, nullptr, &op, &ol);
      written = (capacity - ol) / sizeof(char16_t);
      if (written != 0) return written;
      // EILSEQ: one byte is skipped; EINVAL: the sequence is cut off by the
      // end of the text and all that is left of it goes.
      out[written++] = kReplacementCharacter;
      in.remove_prefix(error == EINVAL ? in.size() : 1);
    }
  }
  if (in.empty() && written == 0) {
    // Whatever a stateful encoding still owes at the end.
    ol = capacity;
    op = reinterpret_cast<char*>(out.data());
    iconv(to_utf16_.Get(), nullptr, nullptr, &op, &ol);
    written = (capacity - ol) / sizeof(char16_t);
  }
  return written;
}

std::size_t IconvCodec::EncodeSome(std::u16string_view& units, bool final, std::span<char> out) const {
  const std::size_t capacity = out.size();
  while (!units.empty()) {
    // iconv goes back over what it took at a time to find where a
    // character it lacks lies: it is given a piece no longer than the
    // buffer's room, so that a text with many of them costs no more than
    // one without. A pair is not split.
    std::size_t piece = std::min(units.size(), capacity / 4);
    if (piece < units.size() && IsHighSurrogate(units[piece - 1])) ++piece;
    const std::size_t tag = FindLeftOutTag(units.substr(0, piece));
    if (tag == 0) {
      // What the encoder holds back comes first, as before any "?".
      char* op = out.data();
      std::size_t ol = capacity;
      iconv(from_utf16_.Get(), nullptr, nullptr, &op, &ol);
      if (ol != capacity) return capacity - ol;
      units.remove_prefix(2);
      out[0] = kDefaultCharacter;
      return 1;
    }
    piece = tag;
    char* ip = reinterpret_cast<char*>(const_cast<char16_t*>(units.data()));
    std::size_t il = piece * sizeof(char16_t);
    char* op = out.data();
    std::size_t ol = capacity;
    const bool done = iconv(from_utf16_.Get(), &ip, &il, &op, &ol) != static_cast<std::size_t>(-1);
    const int error = errno;
    std::size_t written = capacity - ol;
    units.remove_prefix(piece - il / sizeof(char16_t));
    if (done && written == 0 && !units.empty()) continue;  // all held back for what follows
    if (done || written != 0 || error == E2BIG) {
      if (units.empty() && final) {
        ol = capacity - written;
        iconv(from_utf16_.Get(), nullptr, nullptr, &op, &ol);
        written = capacity - ol;
      }
      return written;
    }
    // A high surrogate last may wait for its pair; one cut off from what
    // follows it only by the end of a piece is lone.
    if (error == EINVAL && !final && units.size() == il / sizeof(char16_t)) return 0;
    // What the encoder held back for the unit it could not take comes
    // first, as it would have within one piece.
    iconv(from_utf16_.Get(), nullptr, nullptr, &op, &ol);
    if (ol != capacity) return capacity - ol;
    // A character the code page lacks, or a lone surrogate: one "?" for it.
    const bool pair = units.size() >= 2 && IsHighSurrogate(units[0]) && IsLowSurrogate(units[1]);
    units.remove_prefix(pair ? 2 : 1);
    out[0] = kDefaultCharacter;
    return 1;
  }
  return 0;
}

}  // namespace hanhex
