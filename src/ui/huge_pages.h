// Large blocks of fresh memory in huge pages where the system gives them:
// on this kind of machine it writes fresh memory several times faster in
// pages of 2 MiB than in pages of 4 KiB, and gives it back as much faster,
// which an edit box holding a book pays for every byte of every copy it
// makes (its text, a click's result, an undo record of a paste).
#pragma once

#include <cstddef>
#include <memory>

namespace hanhex::ui {

/// Memory from this size up is mapped in huge pages.
inline constexpr std::size_t kHugePageBytes = std::size_t{2} << 20;
/// The system's page, the unit of every mapping.
inline constexpr std::size_t kSmallPageBytes = 4096;

/// `bytes` rounded up to whole small pages.
std::size_t WholePages(std::size_t bytes) noexcept;

/// `bytes` of fresh zeroed memory mapped on its own, starting on a huge
/// page and advised to be made of them from kHugePageBytes up (a hint the
/// system may ignore), in whole pages. Throws std::bad_alloc where it cannot
/// be had. Released by UnmapPages with the same `bytes`, or by Unmap a
/// page-aligned part of whole pages at a time.
char* MapPages(std::size_t bytes);
void UnmapPages(void* at, std::size_t bytes) noexcept;
/// munmap, which must not fail: a failure is reported on stderr (and stops
/// a debug build), never ignored.
void Unmap(void* at, std::size_t bytes) noexcept;

/// Blocks from this size up an allocator maps itself: the largest size
/// below which glibc's malloc may hand back memory it has written before,
/// and above which it maps fresh memory in small pages on every call.
inline constexpr std::size_t kMappedBlockBytes = std::size_t{32} << 20;

/// An allocator that maps blocks of kMappedBlockBytes and more with MapPages
/// and takes the rest from the heap, for containers that may hold a book.
template <class T>
struct HugePageAllocator {
  using value_type = T;
  HugePageAllocator() = default;
  template <class U>
  HugePageAllocator(const HugePageAllocator<U>&) noexcept {}  // NOLINT: rebinding converts implicitly

  T* allocate(std::size_t n) {
    if (n * sizeof(T) < kMappedBlockBytes) return std::allocator<T>().allocate(n);
    return reinterpret_cast<T*>(MapPages(n * sizeof(T)));
  }
  void deallocate(T* p, std::size_t n) noexcept {
    if (n * sizeof(T) < kMappedBlockBytes) {
      std::allocator<T>().deallocate(p, n);
    } else {
      UnmapPages(p, n * sizeof(T));
    }
  }
  template <class U>
  bool operator==(const HugePageAllocator<U>&) const noexcept {
    return true;
  }
};

}  // namespace hanhex::ui
