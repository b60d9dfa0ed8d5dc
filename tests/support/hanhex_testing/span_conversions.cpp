#include "span_conversions.h"

#include <vector>

namespace hanhex::testing {
namespace {

// The runs are views too: the conversion keeps its own copy of the list,
// so this one may go once it is prepared.
template <class Spans>
std::vector<UnitRun> RunsOf(Spans spans) {
  return std::vector<UnitRun>(spans.begin(), spans.end());
}

}  // namespace

PreparedConversion PrepareUnitsToNotation(UnitSpans text, const CodePage& page, const Kernels& kernels) {
  return hanhex::PrepareUnitsToNotation(RunsOf(text), page, kernels);
}
PreparedConversion PrepareUnitsToNotation(Latin1Spans text, const CodePage& page, const Kernels& kernels) {
  return hanhex::PrepareUnitsToNotation(RunsOf(text), page, kernels);
}
PreparedConversion PrepareNotationToUnits(UnitSpans notation, const CodePage& page, const Kernels& kernels) {
  return hanhex::PrepareNotationToUnits(RunsOf(notation), page, kernels);
}
PreparedConversion PrepareNotationToUnits(Latin1Spans notation, const CodePage& page, const Kernels& kernels) {
  return hanhex::PrepareNotationToUnits(RunsOf(notation), page, kernels);
}

}  // namespace hanhex::testing
