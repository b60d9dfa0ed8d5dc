#include <langinfo.h>

#include <bit>
#include <cerrno>
#include <clocale>
#include <optional>
#include <stdexcept>

#include "code_page_impl.h"

namespace hanhex {
namespace {

// UTF-16 in the machine's own byte order, so that iconv reads and writes
// char16_t arrays directly.
constexpr const char* kUtf16 = std::endian::native == std::endian::little ? "UTF-16LE" : "UTF-16BE";

bool IsUtf8Name(std::string_view name) {
  std::string folded;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    folded += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return folded == "UTF8";
}

// One iconv call on a whole input, from the initial state.
struct IconvResult {
  bool complete = false;  // all input consumed
  int error = 0;          // errno when not complete
  std::size_t consumed = 0;
  std::size_t produced = 0;
};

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

}  // namespace

IconvDescriptor::IconvDescriptor(const char* to, const char* from) : cd_(iconv_open(to, from)) {}

IconvDescriptor::~IconvDescriptor() {
  if (IsOpen()) iconv_close(cd_);
}

CodePage::Impl::Impl(std::string_view name)
    : name_(name), to_utf16_(kUtf16, name_.c_str()), from_utf16_(name_.c_str(), kUtf16) {
  if (!to_utf16_.IsOpen() || !from_utf16_.IsOpen()) {
    throw std::invalid_argument("unknown encoding: " + name_);
  }
  if (IsUtf8Name(name_)) {
    kind_ = Kind::kUtf8;
  } else if (BuildDoubleByteTables()) {
    kind_ = Kind::kDoubleByte;
  }
}

// Asks iconv for every one- and two-byte sequence and every BMP code unit. The
// tables are used only when that describes the whole code page: each byte is
// a character, a lead byte or invalid, each pair one code unit, and each code
// unit one or two bytes (single-byte code pages qualify too). Anything else (GB18030's four-byte forms, shift
// states) stays with iconv.
bool CodePage::Impl::BuildDoubleByteTables() {
  for (unsigned b = 0; b < 256; ++b) {
    const unsigned char in = static_cast<unsigned char>(b);
    char16_t out[4];
    const IconvResult r = ConvertOnce(to_utf16_, &in, 1, out, sizeof out);
    if (r.complete) {
      if (r.produced != 2) return false;
      byte_class_[b] = ByteClass::kSingle;
      single_unit_[b] = out[0];
    } else if (r.error == EINVAL) {
      byte_class_[b] = ByteClass::kLead;
    } else if (r.error == EILSEQ && r.consumed == 0) {
      byte_class_[b] = ByteClass::kInvalid;
    } else {
      return false;
    }
  }

  pair_unit_.assign(1u << 16, 0);
  for (unsigned lead = 0; lead < 256; ++lead) {
    if (byte_class_[lead] != ByteClass::kLead) continue;
    for (unsigned trail = 0; trail < 256; ++trail) {
      const unsigned char in[2] = {static_cast<unsigned char>(lead), static_cast<unsigned char>(trail)};
      char16_t out[4];
      const IconvResult r = ConvertOnce(to_utf16_, in, 2, out, sizeof out);
      if (r.complete) {
        if (r.produced != 2 || out[0] == 0) return false;
        pair_unit_[lead << 8 | trail] = out[0];
      } else if (r.error != EILSEQ || r.consumed != 0) {
        return false;
      }
    }
  }

  encoded_.assign(1u << 16, 0);
  for (unsigned unit = 1; unit < (1u << 16); ++unit) {
    const char16_t in = static_cast<char16_t>(unit);
    if (IsHighSurrogate(in) || IsLowSurrogate(in)) continue;
    unsigned char out[8];
    const IconvResult r = ConvertOnce(from_utf16_, &in, 2, out, sizeof out);
    if (!r.complete) {
      if (r.error != EILSEQ) return false;
      continue;
    }
    if (r.produced == 1 && byte_class_[out[0]] == ByteClass::kSingle && out[0] != 0) {
      encoded_[unit] = out[0];
    } else if (r.produced == 2 && byte_class_[out[0]] == ByteClass::kLead) {
      encoded_[unit] = static_cast<std::uint16_t>(out[0] << 8 | out[1]);
    } else {
      return false;
    }
  }
  return true;
}

std::size_t CodePage::Impl::DecodeSomeWithIconv(std::string_view& in, std::span<char16_t> out) const {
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

std::size_t CodePage::Impl::EncodeSomeWithIconv(std::u16string_view& units, bool final, std::span<char> out) const {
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

CodePage CodePage::FromLocale() {
  std::setlocale(LC_ALL, "");
  const std::string_view codeset = nl_langinfo(CODESET);
  if (codeset.empty() || codeset == "ANSI_X3.4-1968" || codeset == "ASCII" || codeset == "US-ASCII") {
    return CodePage("UTF-8");
  }
  return CodePage(codeset);
}

CodePage::CodePage(std::string_view name) : impl_(std::make_shared<Impl>(name)) {}

const std::string& CodePage::Name() const noexcept { return impl_->Name(); }

std::u16string CodePage::ToUtf16(std::string_view ansi) const {
  // Counted first, so that the text is sized once and nothing beyond it is
  // held.
  struct Counter {
    std::size_t count = 0;
    bool operator()(char16_t) {
      ++count;
      return true;
    }
  };
  struct Writer {
    char16_t* next;
    bool operator()(char16_t u) {
      *next++ = u;
      return true;
    }
  };
  std::u16string units(impl_->ForEachUnit(ansi, Counter{}).count, u'\0');
  impl_->ForEachUnit(ansi, Writer{units.data()});
  return units;
}

std::string CodePage::FromUtf16(std::u16string_view units) const {
  ByteCounter counter;
  impl_->Encode(units, true, counter);
  std::string ansi(counter.count, '\0');
  ByteWriter writer{ansi.data()};
  impl_->Encode(units, true, writer);
  return ansi;
}

namespace {
std::optional<CodePage>& ConversionCodePageSlot() {
  static std::optional<CodePage> page;
  return page;
}
}  // namespace

const CodePage& ConversionCodePage() {
  auto& page = ConversionCodePageSlot();
  if (!page) page = CodePage::FromLocale();
  return *page;
}

void SetConversionCodePage(CodePage page) { ConversionCodePageSlot() = std::move(page); }

}  // namespace hanhex
