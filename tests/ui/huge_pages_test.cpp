// The mapped blocks of the edit box's storage and undo records: each given
// back whole, however odd its size, so that a long session of edits of a
// book neither gathers mappings (the system stops at vm.max_map_count) nor
// address space.
#include <huge_pages.h>

#include <QTest>
#include <cstdint>
#include <cstdio>
#include <cstring>

using hanhex::ui::HugePageAllocator;
using hanhex::ui::kHugePageBytes;
using hanhex::ui::MapPages;
using hanhex::ui::UnmapPages;

namespace {

// Lines of /proc/self/maps and the VmSize of /proc/self/status, read
// without the heap so that reading them changes neither.
struct Mappings {
  long count = 0;
  long vm_size_kib = 0;
};

Mappings Now() {
  static char buffer[1 << 16];
  Mappings m;
  if (std::FILE* f = std::fopen("/proc/self/maps", "r")) {
    std::setvbuf(f, nullptr, _IONBF, 0);
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, f)) > 0;) {
      for (std::size_t i = 0; i < n; ++i) m.count += buffer[i] == '\n';
    }
    std::fclose(f);
  }
  if (std::FILE* f = std::fopen("/proc/self/status", "r")) {
    std::setvbuf(f, nullptr, _IONBF, 0);
    const std::size_t n = std::fread(buffer, 1, sizeof buffer - 1, f);
    buffer[n] = '\0';
    if (const char* at = std::strstr(buffer, "VmSize:")) m.vm_size_kib = std::strtol(at + 7, nullptr, 10);
    std::fclose(f);
  }
  return m;
}

}  // namespace

class HugePagesTest : public QObject {
  Q_OBJECT

 private Q_SLOTS:
  // Sizes in units of the undo records' strings: the largest a box makes
  // (16.8 million units, a whole book removed), and sizes on either side of
  // a page and of a huge page, which the records' allocator leaves to the
  // heap but the text's chunks map.
  void givenBackWhole_data() {
    QTest::addColumn<qsizetype>("units");
    QTest::newRow("a book of 16.8 million units") << qsizetype{16'800'001};
    QTest::newRow("32 MiB, whole huge pages") << qsizetype{16 << 20};
    QTest::newRow("32 MiB and one unit") << qsizetype{(16 << 20) + 1};
    QTest::newRow("a huge page less one unit") << qsizetype{kHugePageBytes / 2 - 1};
    QTest::newRow("a huge page and three units") << qsizetype{kHugePageBytes / 2 + 3};
    QTest::newRow("a page and one unit") << qsizetype{2049};
  }
  void givenBackWhole() {
    QFETCH(qsizetype, units);
    HugePageAllocator<char16_t> allocator;
    const auto n = std::size_t(units), bytes = n * 2;
    const bool huge = bytes >= kHugePageBytes;
    {
      // All of it there, and on a huge page from one up.
      char* pages = MapPages(bytes);
      QVERIFY(!huge || reinterpret_cast<std::uintptr_t>(pages) % kHugePageBytes == 0);
      pages[0] = pages[bytes - 1] = 'x';
      UnmapPages(pages, bytes);
      char16_t* block = allocator.allocate(n);
      block[0] = block[n - 1] = u'x';
      allocator.deallocate(block, n);
    }
    // Not written to in the loop: a huge page's first write costs as much
    // as zeroing it.
    const auto cycle = [&] {
      UnmapPages(MapPages(bytes), bytes);
      if (bytes >= hanhex::ui::kMappedBlockBytes) allocator.deallocate(allocator.allocate(n), n);
    };
    cycle();
    const Mappings before = Now();
    for (int i = 0; i < 100'000; ++i) cycle();
    const Mappings after = Now();
    QCOMPARE(after.count, before.count);
    // A tail left behind by each cycle would be gigabytes.
    QVERIFY2(after.vm_size_kib - before.vm_size_kib < 1024,
             qPrintable(QStringLiteral("VmSize %1 KiB -> %2 KiB").arg(before.vm_size_kib).arg(after.vm_size_kib)));
  }
};

QTEST_GUILESS_MAIN(HugePagesTest)

#include "huge_pages_test.moc"
