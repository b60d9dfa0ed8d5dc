// The conversions on code units for a text held in plain string views, as
// the tests write one, rather than in the runs an edit box hands over: each
// view becomes one run, at the width its kind of view has, and the core's
// conversion on runs does the rest. So a test can split a text anywhere, or
// hold it all at one byte a unit, without building runs itself.
#pragma once

#include <hanhex/hanhex.h>
#include <hanhex/kernels.h>

#include <span>
#include <string_view>

namespace hanhex::testing {

/// A text held as UTF-16 code units in pieces, read one after the other.
using UnitSpans = std::span<const std::u16string_view>;
/// A text held at one byte a code unit (Latin-1: each byte is the unit of
/// its value, so every unit is below U+0100) in pieces.
using Latin1Spans = std::span<const std::string_view>;

/// PrepareUnitsToNotation and PrepareNotationToUnits (kernels.h) of the
/// text in the pieces, with `kernels`. The pieces must stay as they are
/// until the last Fill, as the text of the runs would.
PreparedConversion PrepareUnitsToNotation(UnitSpans text, const CodePage& page, const Kernels& kernels);
PreparedConversion PrepareUnitsToNotation(Latin1Spans text, const CodePage& page, const Kernels& kernels);
PreparedConversion PrepareNotationToUnits(UnitSpans notation, const CodePage& page, const Kernels& kernels);
PreparedConversion PrepareNotationToUnits(Latin1Spans notation, const CodePage& page, const Kernels& kernels);

}  // namespace hanhex::testing
