// Text to notation for the rows without a loop that writes the digits as it
// decodes: a row's decoder writes the units, then its notation writer their
// digits. Each row that takes this way instantiates it with its own loops.
#pragma once

#include <algorithm>
#include <array>
#include <cstddef>
#include <string_view>

#include "double_byte_tables.h"
#include "kernels/kernels.h"
#include "target_namespace.h"

namespace hanhex {
inline namespace HANHEX_TARGET {

/// Kernels::utf8_to_notation from Kernels::decode_well_formed_utf8
/// (`kDecode`) and Kernels::write_groups (`kWriteGroups`).
template <auto kDecode, auto kWriteGroups>
std::size_t DecodeThenWriteUtf8(std::string_view& in, char* out, std::size_t room) {
  std::array<char16_t, kDecodeRoom> units;
  const std::size_t n = kDecode(in, units.data(), std::min(room, units.size()));
  if (n != kIllFormed) kWriteGroups(out, units.data(), n);
  return n;
}

/// Kernels::double_byte_to_notation from Kernels::decode_some_double_byte
/// (`kDecode`) and Kernels::write_groups (`kWriteGroups`).
template <auto kDecode, auto kWriteGroups>
std::size_t DecodeThenWriteDoubleByte(const DoubleByteTables& tables, std::string_view& in, char* out,
                                      std::size_t room) {
  std::array<char16_t, kDecodeRoom> units;
  const std::size_t n = kDecode(tables, in, units.data(), std::min(room, units.size()));
  if (n != kIllFormed) kWriteGroups(out, units.data(), n);
  return n;
}

}  // namespace HANHEX_TARGET
}  // namespace hanhex
