#include <langinfo.h>

#include <clocale>
#include <optional>
#include <stdexcept>

#include "code_page_impl.h"
#include "code_unit_sinks.h"

namespace hanhex {
namespace {

// Folds ASCII letters without consulting the locale, so "utf-8" and "Utf_8" both match as "UTF8".
bool IsUtf8Name(std::string_view name) {
  std::string folded;
  for (char c : name) {
    if (c == '-' || c == '_') continue;
    folded += static_cast<char>(c >= 'a' && c <= 'z' ? c - 'a' + 'A' : c);
  }
  return folded == "UTF8";
}

}  // namespace

CodePage::Impl::Impl(std::string_view name) : name_(name), iconv_(name_) {
  if (!iconv_.IsOpen()) throw std::invalid_argument("unknown encoding: " + name_);
  if (IsUtf8Name(name_)) {
    kind_ = Kind::kUtf8;
  } else if ((double_byte_ = DoubleByteTables::FromIconv(name_, iconv_.ToUtf16()))) {
    kind_ = Kind::kDoubleByte;
  }
}

const PageRoundTrip* CodePage::Impl::RoundTrip() const {
  std::call_once(round_trip_made_, [this] {
    if (kind_ == Kind::kUtf8) {
      round_trip_ = std::make_unique<PageRoundTrip>(PageRoundTrip::Utf8());
    } else if (kind_ == Kind::kDoubleByte && !double_byte_->round_trip.empty()) {
      round_trip_ = std::make_unique<PageRoundTrip>(PageRoundTrip::OfDoubleByte(*double_byte_));
    } else {
      round_trip_ = PageRoundTrip::Build(*this);
    }
  });
  return round_trip_.get();
}

std::string CodePage::Impl::EncodeLeavingOut(std::u16string_view units) const {
  if (kind_ == Kind::kIconv) return iconv_.EncodeLeavingOut(units);
  ByteCounter counter;
  Encode(units, true, counter);
  std::string bytes(counter.count, '\0');
  ByteWriter writer{bytes.data()};
  Encode(units, true, writer);
  return bytes;
}

const CodePage::Impl& ImplementationOf(const CodePage& page) noexcept { return *page.impl_; }

CodePage CodePage::FromLocale() {
  // Without this call nl_langinfo would report the C locale's codeset, not the user's.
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
  // Both passes need the same arguments, or the writer could outrun the count; `true` because no
  // later call would take a trailing high surrogate.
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
  // Reached only if no page was set before the first use.
  if (!page) page = CodePage::FromLocale();
  return *page;
}

void SetConversionCodePage(CodePage page) { ConversionCodePageSlot() = std::move(page); }

}  // namespace hanhex
