#include <langinfo.h>

#include <algorithm>
#include <bit>
#include <cerrno>
#include <clocale>
#include <optional>
#include <stdexcept>

#include "code_page_impl.h"

#if HANHEX_HAVE_SSE41
#include "avx2_kernels.h"
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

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

namespace {

constexpr std::uint64_t kEvenBits = 0x5555555555555555u;

// The bits set in `w`. Not std::popcount: without a -march option that is a
// library call, slower than this.
std::size_t PopCount(std::uint64_t w) {
  w -= w >> 1 & kEvenBits;
  w = (w & 0x3333333333333333u) + (w >> 2 & 0x3333333333333333u);
  w = (w + (w >> 4)) & 0x0F0F0F0F0F0F0F0Fu;
  return static_cast<std::size_t>((w * 0x0101010101010101u) >> 56);
}

// The bytes in `set` as at most ranges.size() ranges, if they can be.
template <std::size_t kRanges>
bool DescribeAsRanges(const std::array<bool, 256>& set, std::array<CodePage::Impl::ByteRange, kRanges>& ranges) {
  std::size_t count = 0;
  for (unsigned b = 0; b < 256;) {
    if (!set[b]) {
      ++b;
      continue;
    }
    unsigned last = b;
    while (last < 255 && set[last + 1]) ++last;
    if (count == kRanges || last - b == 255) return false;
    // Compared as signed bytes, moved by 0x80: see CouldPair.
    ranges[count].first.fill(static_cast<std::uint8_t>(b ^ 0x80));
    ranges[count].bound.fill(static_cast<std::uint8_t>((last - b + 1) ^ 0x80));
    ++count;
    b = last + 1;
  }
  // The ranges left over hold nothing: no byte compares below -128.
  for (; count < kRanges; ++count) {
    ranges[count].first.fill(0);
    ranges[count].bound.fill(0x80);
  }
  return true;
}

#if defined(__SSE2__)
// The bytes of `v` within one of `ranges`, as a compare mask: v - first, as
// an unsigned byte below the length of the range, is found with a signed
// compare once both are moved by 0x80, which the constants already are.
template <std::size_t kRanges>
__m128i InRanges(__m128i v, const std::array<CodePage::Impl::ByteRange, kRanges>& ranges) {
  __m128i in = _mm_setzero_si128();
  for (const CodePage::Impl::ByteRange& r : ranges) {
    const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.first.data()));
    const __m128i bound = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r.bound.data()));
    in = _mm_or_si128(in, _mm_cmplt_epi8(_mm_sub_epi8(v, first), bound));
  }
  return in;
}
#endif

}  // namespace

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
      single_unit_[b] = kReplacementCharacter;
    } else if (r.error == EILSEQ && r.consumed == 0) {
      byte_class_[b] = ByteClass::kInvalid;
      single_unit_[b] = kReplacementCharacter;
    } else {
      return false;
    }
  }

  // The pairs of one lead byte go to iconv as one text, from the first pair
  // not yet read on; an invalid pair stops it and is skipped. Each pair must
  // be one code unit, which a stateless double-byte code page's pairs are.
  pair_unit_.assign(1u << 16, 0);
  std::array<bool, 256> leads{}, trails{};  // those in pairs that are characters
  for (unsigned lead = 0; lead < 256; ++lead) {
    if (byte_class_[lead] != ByteClass::kLead) continue;
    std::array<unsigned char, 512> row;
    for (unsigned trail = 0; trail < 256; ++trail) {
      row[2 * trail] = static_cast<unsigned char>(lead);
      row[2 * trail + 1] = static_cast<unsigned char>(trail);
    }
    std::array<char16_t, 256> units;
    for (unsigned trail = 0; trail < 256;) {
      const IconvResult r =
          ConvertOnce(to_utf16_, row.data() + 2 * trail, 2 * (256 - trail), units.data(), sizeof units);
      const std::size_t read = r.produced / sizeof(char16_t);
      if (r.consumed != 2 * read) return false;
      for (std::size_t k = 0; k < read; ++k, ++trail) {
        // A zero byte is never part of a character, as in every code page
        // known: the conversions rely on it.
        const char16_t u = units[k];
        if (u == 0 || trail == 0 || IsHighSurrogate(u) || IsLowSurrogate(u)) return false;
        pair_unit_[lead << 8 | trail] = u;
        leads[lead] = trails[trail] = true;
      }
      if (r.complete) break;
      if (r.error != EILSEQ) return false;
      ++trail;
    }
  }

  pair_ranges_ = DescribeAsRanges(leads, lead_ranges_) && DescribeAsRanges(trails, trail_ranges_);

  // Every code unit goes to iconv in one text, each followed by U+0000 to
  // mark where its bytes end: with //IGNORE, one the code page lacks gives
  // no bytes at all.
  written_.assign(1u << 16, static_cast<unsigned char>(kDefaultCharacter));
  written_[0] = 0;
  lengths_.assign(1u << 16, 1);
  const IconvDescriptor ignoring((name_ + "//IGNORE").c_str(), kUtf16);
  if (!ignoring.IsOpen()) return false;
  std::vector<char16_t> units;
  units.reserve(2u << 16);
  for (unsigned unit = 1; unit < (1u << 16); ++unit) {
    if (IsHighSurrogate(static_cast<char16_t>(unit)) || IsLowSurrogate(static_cast<char16_t>(unit))) continue;
    units.push_back(static_cast<char16_t>(unit));
    units.push_back(0);
  }
  std::vector<unsigned char> bytes(2 * units.size());  // at most 2 a unit and 1 a mark
  char* ip = reinterpret_cast<char*>(units.data());
  std::size_t il = units.size() * sizeof(char16_t);
  char* op = reinterpret_cast<char*>(bytes.data());
  std::size_t ol = bytes.size();
  while (il != 0) {
    // glibc reports what it ignored with EILSEQ, a stretch of text at a time.
    const std::size_t left = il;
    if (iconv(ignoring.Get(), &ip, &il, &op, &ol) == static_cast<std::size_t>(-1) && errno != EILSEQ) return false;
    if (il == left) return false;
  }
  if (iconv(ignoring.Get(), nullptr, nullptr, &op, &ol) == static_cast<std::size_t>(-1)) return false;
  const unsigned char* b = bytes.data();
  const unsigned char* const end = reinterpret_cast<const unsigned char*>(op);
  for (std::size_t k = 0; k < units.size(); k += 2) {
    const char16_t unit = units[k];
    const unsigned char* const mark = std::find(b, end, 0);
    if (mark == end) return false;
    const std::size_t n = static_cast<std::size_t>(mark - b);
    if (n == 1 && byte_class_[b[0]] == ByteClass::kSingle) {
      written_[unit] = b[0];
    } else if (n == 2 && byte_class_[b[0]] == ByteClass::kLead) {
      written_[unit] = static_cast<std::uint16_t>(b[0] | b[1] << 8);
      lengths_[unit] = 2;
    } else if (n != 0) {
      return false;
    }
    b = mark + 1;
  }
  if (b != end) return false;
  return true;
}

std::uint64_t CodePage::Impl::CouldPair(const unsigned char* p) const {
#if defined(__SSE2__)
  if (pair_ranges_) {
    std::uint64_t could_pair = 0;
    for (unsigned k = 0; k < 4; ++k) {
      const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k));
      const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16 * k + 1));
      const __m128i could = _mm_and_si128(InRanges(here, lead_ranges_), InRanges(next, trail_ranges_));
      could_pair |= std::uint64_t{static_cast<std::uint16_t>(_mm_movemask_epi8(could))} << (16 * k);
    }
    return could_pair;
  }
#endif
  std::uint64_t could_pair = 0;
  for (unsigned i = 0; i < 64; ++i) {
    could_pair |= std::uint64_t{pair_unit_[std::size_t{p[i]} << 8 | p[i + 1]] != 0} << i;
  }
  return could_pair;
}

// A byte starts a character unless it is the second byte of a pair, and
// which bytes those are is known only from the front: in a run of bytes that
// could each start a pair, the first, third, fifth ... do. So the starts in a
// block are found from the bits of those that could, run by run, with
// carries: adding a run's lowest bit to it clears the whole run. Whether a
// byte that is itself a second byte could start a pair changes nothing.
std::uint64_t CodePage::Impl::Trails(std::uint64_t could_pair, bool& next_is_trail) {
  // The first byte of the block starts a character, and so does each run.
  const std::uint64_t run_starts = could_pair & ~(could_pair << 1);
  const std::uint64_t from_even = could_pair & ~(could_pair + (run_starts & kEvenBits));
  const std::uint64_t from_odd = could_pair & ~from_even;
  // A pair's second byte follows its first, an odd number of bytes into a run.
  next_is_trail = from_odd >> 63;
  return (from_even << 1 & ~kEvenBits) | (from_odd << 1 & kEvenBits);
}

std::size_t CodePage::Impl::DoubleByteUnitsIfWellFormed(std::string_view in) const {
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const auto* const end = p + in.size();
  std::size_t units = 0;
  while (end - p > 64) {
    bool next_is_trail;
    units += 64 - PopCount(Trails(CouldPair(p), next_is_trail));
    p += 64 + next_is_trail;
  }
  UnitCounter counter;
  DecodeDoubleByte(std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)), counter);
  return units + counter.count;
}

std::size_t CodePage::Impl::DecodeSomeDoubleByte(std::string_view& in, char16_t* out, std::size_t room) const {
#if HANHEX_HAVE_SSE41
  if (pair_ranges_ && avx2::Supported()) {
    const std::size_t blocks = avx2::DecodeDoubleByteBlocks(
        {single_unit_.data(), pair_unit_.data(), lead_ranges_.data(), trail_ranges_.data()}, in, out, room);
    if (blocks != 0) return blocks;
  }
#endif
  const auto* p = reinterpret_cast<const unsigned char*>(in.data());
  const auto* const end = p + in.size();
  char16_t* const first = out;
  while (end - p > 64 && room - static_cast<std::size_t>(out - first) >= 64) {
    const std::uint64_t could_pair = CouldPair(p);
    bool next_is_trail;
    std::uint64_t missing = 0;
    for (std::uint64_t starts = ~Trails(could_pair, next_is_trail); starts != 0; starts &= starts - 1) {
      const int at = std::countr_zero(starts);
      const std::uint64_t two = could_pair >> at & 1;
      const char16_t pair = pair_unit_[std::size_t{p[at]} << 8 | p[at + 1]];
      *out++ = two ? pair : single_unit_[p[at]];
      missing |= two & (pair == 0);
    }
    if (missing) return kIllFormed;
    p += 64 + next_is_trail;
  }
  if (end - p <= 64 && room - static_cast<std::size_t>(out - first) >= 64) {
    UnitWriter writer{out};
    DecodeDoubleByte(std::string_view(reinterpret_cast<const char*>(p), static_cast<std::size_t>(end - p)), writer);
    out = writer.next;
    p = end;
  }
  in.remove_prefix(static_cast<std::size_t>(p - reinterpret_cast<const unsigned char*>(in.data())));
  return static_cast<std::size_t>(out - first);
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
  std::u16string units(impl_->ForEachUnit(ansi, UnitCounter{}).count, u'\0');
  impl_->ForEachUnit(ansi, UnitWriter{units.data()});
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
