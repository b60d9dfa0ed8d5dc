#include "huge_pages.h"

#include <algorithm>
#include <cassert>
#include <cstdint>
#include <new>

#include <sys/mman.h>
#include <unistd.h>

namespace hanhex::ui {

std::size_t WholePages(std::size_t bytes) noexcept {
  return (bytes + kSmallPageBytes - 1) & ~std::size_t{kSmallPageBytes - 1};
}

char* MapPages(std::size_t bytes) {
  // A block of whole pages: the system maps no less, and a tail given back
  // must start on a page, or munmap refuses it and it stays mapped for good.
  bytes = WholePages(std::max<std::size_t>(bytes, 1));
  if (bytes >= kHugePageBytes) {
    // A huge page's worth more than asked for, so that the block can start
    // on one; the rest goes back at once.
    void* const at = mmap(nullptr, bytes + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at != MAP_FAILED) {
      auto* const start = static_cast<char*>(at);
      auto* const aligned = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(start) + kHugePageBytes - 1) &
                                                    ~std::uintptr_t{kHugePageBytes - 1});
      if (aligned != start) Unmap(start, std::size_t(aligned - start));
      Unmap(aligned + bytes, std::size_t(start + bytes + kHugePageBytes - (aligned + bytes)));
      madvise(aligned, bytes, MADV_HUGEPAGE);  // only a hint: without it the pages are small
      return aligned;
    }
  }
  void* const at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  return static_cast<char*>(at);
}

void UnmapPages(void* at, std::size_t bytes) noexcept { Unmap(at, WholePages(std::max<std::size_t>(bytes, 1))); }

void Unmap(void* at, std::size_t bytes) noexcept {
  if (bytes == 0) return;
  if (munmap(at, bytes) == 0) return;
  // Only a block this program did not map, or a part of one that does not
  // start on a page, is refused: a fault here, which would otherwise leak
  // the block without a word. Said without allocating, as this may run
  // when memory has run out.
  static constexpr char kMessage[] = "hanhex: munmap refused a block; it stays mapped\n";
  [[maybe_unused]] const auto written = write(STDERR_FILENO, kMessage, sizeof kMessage - 1);
  assert(!"munmap refused a block");
}

}  // namespace hanhex::ui
