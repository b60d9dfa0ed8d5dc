#include "iconv_codec.h"

#include <cerrno>

namespace hanhex {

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

IconvCodec::IconvCodec(const std::string& name) : to_utf16_(kUtf16, name.c_str()), from_utf16_(name.c_str(), kUtf16) {}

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
  if (units.empty()) return 0;
  char* ip = reinterpret_cast<char*>(const_cast<char16_t*>(units.data()));
  std::size_t il = units.size() * sizeof(char16_t);
  char* op = out.data();
  const std::size_t capacity = out.size();
  std::size_t ol = capacity;
  const bool done = iconv(from_utf16_.Get(), &ip, &il, &op, &ol) != static_cast<std::size_t>(-1);
  const int error = errno;
  std::size_t written = capacity - ol;
  units.remove_prefix(units.size() - il / sizeof(char16_t));
  if (done || written != 0 || error == E2BIG) {
    if (units.empty() && final) {
      ol = capacity - written;
      iconv(from_utf16_.Get(), nullptr, nullptr, &op, &ol);
      written = capacity - ol;
    }
    return written;
  }
  if (error == EINVAL && !final) return 0;  // a high surrogate waiting for its pair
  // A character the code page lacks, or a lone surrogate: one "?" for it.
  const bool pair = units.size() >= 2 && IsHighSurrogate(units[0]) && IsLowSurrogate(units[1]);
  units.remove_prefix(pair ? 2 : 1);
  out[0] = kDefaultCharacter;
  return 1;
}

}  // namespace hanhex
