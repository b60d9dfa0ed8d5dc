#include "huge_pages.h"

#include <cstdint>
#include <new>

#include <sys/mman.h>

namespace hanhex::ui {

char* MapPages(std::size_t bytes) {
  if (bytes >= kHugePageBytes) {
    // A huge page's worth more than asked for, so that the block can start
    // on one; the rest goes back at once.
    void* const at = mmap(nullptr, bytes + kHugePageBytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (at != MAP_FAILED) {
      auto* const start = static_cast<char*>(at);
      auto* const aligned = reinterpret_cast<char*>((reinterpret_cast<std::uintptr_t>(start) + kHugePageBytes - 1) &
                                                    ~std::uintptr_t{kHugePageBytes - 1});
      if (aligned != start) munmap(start, std::size_t(aligned - start));
      munmap(aligned + bytes, std::size_t(start + bytes + kHugePageBytes - (aligned + bytes)));
      madvise(aligned, bytes, MADV_HUGEPAGE);  // only a hint: without it the pages are small
      return aligned;
    }
  }
  void* const at = mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  return static_cast<char*>(at);
}

void UnmapPages(void* at, std::size_t bytes) noexcept { munmap(at, bytes); }

}  // namespace hanhex::ui
