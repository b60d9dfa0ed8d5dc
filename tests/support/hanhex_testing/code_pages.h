// The code pages the core tests run in, each made once: building the
// double-byte tables costs milliseconds.
#pragma once

#include <hanhex/hanhex.h>

namespace hanhex::testing {

inline const CodePage& Utf8() {
  static const CodePage page("UTF-8");
  return page;
}
inline const CodePage& Cp936() {
  static const CodePage page("CP936");
  return page;
}
inline const CodePage& Gb18030() {
  static const CodePage page("GB18030");
  return page;
}

}  // namespace hanhex::testing
