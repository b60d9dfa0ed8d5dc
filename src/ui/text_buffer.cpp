#include "text_buffer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>

#include <sys/mman.h>

#include "huge_pages.h"

namespace hanhex::ui {
namespace {

using hanhex::UnitRun;

// Allocations are rounded up to this, which bounds the room a chunk keeps
// without being asked to.
constexpr qsizetype kGrainBytes = 64;
// The room a chunk rebuilt by an insert keeps for the next few keystrokes.
constexpr qsizetype kRoomBytes = 1024;
// Spare chunks kept between edits: as many as an insert of a few units can
// need (a one-byte chunk rebuilt around a wider unit: one-byte, two-byte,
// one-byte), and one more.
constexpr std::size_t kKeptSpares = 4;
// A text built from more than this many units is a whole text (set, pasted,
// a click's result), whose chunks are mapped on their own.
constexpr qsizetype kMappedUnits = 4 * TextBuffer::kChunkBytes;

qsizetype Rounded(qsizetype bytes) { return (bytes + kGrainBytes - 1) / kGrainBytes * kGrainBytes; }
// Chunks mapped side by side each take whole pages, so that each can be
// unmapped alone.
constexpr qsizetype kPageBytes = 4096;
qsizetype PageRounded(qsizetype bytes) {
  return (std::max<qsizetype>(bytes, 1) + kPageBytes - 1) / kPageBytes * kPageBytes;
}

// Looked at a block at a time: a chunk of Chinese answers at its first
// block, and the loop over one is one the compiler vectorises.
constexpr qsizetype kScanUnits = 256;

bool AnyWide(const char16_t* units, qsizetype count) {
  for (qsizetype at = 0; at < count; at += kScanUnits) {
    char16_t all = 0;
    const qsizetype end = std::min(count, at + kScanUnits);
    for (qsizetype i = at; i < end; ++i) all |= units[i];
    if (all >= 0x100) return true;
  }
  return false;
}

// Copies `from` into storage at one byte a unit (its units all below
// U+0100) or two.
void CopyRun(UnitRun from, void* to, bool wide) {
  const qsizetype n = qsizetype(from.size());
  if (n == 0) return;
  if (wide) {
    auto* const out = static_cast<char16_t*>(to);
    if (!from.OneByte()) {
      std::memcpy(out, from.Wide().data(), size_t(n) * 2);
    } else {
      const auto* const in = reinterpret_cast<const unsigned char*>(from.Latin1().data());
      for (qsizetype i = 0; i < n; ++i) out[i] = in[i];
    }
  } else {
    auto* const out = static_cast<unsigned char*>(to);
    if (from.OneByte()) {
      std::memcpy(out, from.Latin1().data(), size_t(n));
    } else {
      const char16_t* const in = from.Wide().data();
      for (qsizetype i = 0; i < n; ++i) out[i] = static_cast<unsigned char>(in[i]);
    }
  }
}

// The most chunks `units` make: each at least a quarter of a chunk's units
// but the last two.
std::size_t MostChunks(qsizetype units) { return std::size_t(units / (TextBuffer::kChunkBytes / 4) + 2); }

}  // namespace

// Up to three runs read as one text: what an edit rebuilds a chunk from.
class TextBuffer::Pieces {
 public:
  Pieces(std::initializer_list<UnitRun> runs) {
    for (const UnitRun& r : runs) {
      if (r.empty()) continue;
      runs_[n_++] = r;
      size_ += qsizetype(r.size());
    }
  }
  qsizetype size() const { return size_; }
  // The first unit at or above U+0100 in [from, to), or `to`.
  qsizetype FirstWide(qsizetype from, qsizetype to) const {
    qsizetype start = 0;
    for (std::size_t k = 0; k < n_ && start < to; start += qsizetype(runs_[k++].size())) {
      const UnitRun& r = runs_[k];
      const qsizetype end = start + qsizetype(r.size());
      if (end <= from || r.OneByte()) continue;
      const char16_t* const units = r.Wide().data();
      for (qsizetype i = std::max(from, start); i < std::min(end, to); ++i) {
        if (units[i - start] >= 0x100) return i;
      }
    }
    return to;
  }
  // Copies [from, from + count) into `to` at its width.
  void CopyOut(qsizetype from, qsizetype count, const Chunk& to) const {
    qsizetype start = 0, done = 0;
    for (std::size_t k = 0; k < n_ && done < count; start += qsizetype(runs_[k++].size())) {
      const UnitRun& r = runs_[k];
      const qsizetype end = start + qsizetype(r.size());
      if (end <= from + done) continue;
      const qsizetype at = from + done - start, n = std::min(end - start - at, count - done);
      CopyRun(r.substr(size_t(at), size_t(n)),
              to.wide ? static_cast<void*>(to.Wide() + done) : static_cast<void*>(to.Narrow() + done), to.wide);
      done += n;
    }
  }

 private:
  std::array<UnitRun, 3> runs_;
  std::size_t n_ = 0;
  qsizetype size_ = 0;
};

UnitRun TextBuffer::Chunk::Run() const {
  if (wide) return UnitRun(std::u16string_view(Wide(), size_t(size)));
  return UnitRun(std::string_view(reinterpret_cast<const char*>(Narrow()), size_t(size)));
}

// Below this a chunk is the heap's even in a whole text: a mapping has a
// page or two of waste at most in a chunk this large.
constexpr qsizetype kMappedBytes = qsizetype{16} * 1024;

TextBuffer::Storage TextBuffer::NewStorage(qsizetype bytes, bool mapped) {
  if (!mapped || bytes < kMappedBytes) return Storage(new char16_t[size_t(bytes / 2)], ChunkStorageRelease{bytes});
  void* const at = mmap(nullptr, size_t(bytes), PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (at == MAP_FAILED) throw std::bad_alloc();
  return Storage(static_cast<char16_t*>(at), ChunkStorageRelease{bytes, true});
}

char* TextBuffer::MapChunks(qsizetype bytes) {
  // Huge pages where the chunks fill one: a first click onto a book pays
  // for every byte of its result written for the first time.
  return MapPages(std::size_t(bytes));
}

void ChunkStorageRelease::operator()(char16_t* storage) const noexcept {
  if (!mapped) {
    delete[] storage;
  } else {
    Unmap(storage, WholePages(size_t(bytes)));
  }
}

TextBuffer::Storage TextBuffer::Allocate(qsizetype bytes, bool mapped, qsizetype& got) {
  got = Rounded(std::max<qsizetype>(bytes, 1));
  try {
    return NewStorage(got, mapped);
  } catch (const std::bad_alloc&) {
    if (bytes > kChunkBytes || spare_.empty()) throw;
    got = kChunkBytes;
    auto storage = std::move(spare_.back());
    spare_.pop_back();
    return storage;
  }
}

// Each chunk takes one byte a unit where its units allow: a stretch of the
// text that is all below U+0100 for at least a quarter of a chunk becomes a
// one-byte chunk, and the rest two-byte ones. What fits in one chunk stays
// one. The chunk that holds `room_at` (a position in `pieces`) keeps room
// for the next few keystrokes.
std::vector<TextBuffer::Chunk> TextBuffer::Build(const Pieces& pieces, bool narrowest, qsizetype room_at,
                                                 std::vector<Chunk>* list) {
  std::vector<Chunk> made;
  if (list != nullptr) {
    made.swap(*list);
    made.clear();
  }
  const qsizetype total = pieces.size();
  made.reserve(MostChunks(total));
  // A whole text's chunks lie side by side in one mapping with huge pages
  // (MapChunks), each a whole number of pages, and what they leave of it goes
  // back at the end. Where that mapping cannot be had each chunk is
  // allocated alone, which is what Reserve's spares make sure of.
  char* region = nullptr;
  qsizetype region_bytes = 0, used = 0;
  if (total > kMappedUnits) {
    region_bytes = PageRounded(2 * total + kRoomBytes) + qsizetype(made.capacity()) * kPageBytes;
    try {
      region = MapChunks(region_bytes);
    } catch (const std::bad_alloc&) {
      region = nullptr;
    }
  }
  for (qsizetype at = 0; at < total;) {
    const qsizetype rest = total - at;
    Chunk chunk;
    if (!narrowest) {
      chunk.wide = true;
      chunk.size = std::min(rest, kChunkBytes / 2);
    } else if (rest <= kChunkBytes / 2) {
      chunk.wide = pieces.FirstWide(at, total) != total;
      chunk.size = rest;
    } else {
      const qsizetype look = std::min(rest, kChunkBytes);
      const qsizetype wide_at = pieces.FirstWide(at, at + look);
      if (wide_at - at == look || wide_at - at >= kChunkBytes / 4) {
        chunk.size = wide_at - at;
      } else {
        chunk.wide = true;
        chunk.size = std::min(rest, kChunkBytes / 2);
      }
    }
    qsizetype bytes = chunk.size * (chunk.wide ? 2 : 1);
    if (room_at >= at && room_at <= at + chunk.size) bytes = std::min(kChunkBytes, bytes + kRoomBytes);
    if (region != nullptr) {
      chunk.bytes = PageRounded(bytes);
      chunk.storage = Storage(reinterpret_cast<char16_t*>(region + used), ChunkStorageRelease{chunk.bytes, true});
      used += chunk.bytes;
    } else {
      chunk.storage = Allocate(bytes, total > kMappedUnits, chunk.bytes);
    }
    pieces.CopyOut(at, chunk.size, chunk);
    at += chunk.size;
    made.push_back(std::move(chunk));
  }
  if (region != nullptr && used < region_bytes) Unmap(region + used, std::size_t(region_bytes - used));
  return made;
}

void TextBuffer::Renumber(qsizetype from) {
  qsizetype start = from > 0 ? chunks_[size_t(from - 1)].start + chunks_[size_t(from - 1)].size : 0;
  for (auto c = chunks_.begin() + from; c != chunks_.end(); ++c) {
    c->start = start;
    start += c->size;
  }
}

void TextBuffer::Replace(qsizetype first, qsizetype last, std::vector<Chunk>&& made) {
  chunks_.reserve(chunks_.size() + made.size());
  const auto at = chunks_.erase(chunks_.begin() + first, chunks_.begin() + last);
  chunks_.insert(at, std::make_move_iterator(made.begin()), std::make_move_iterator(made.end()));
  Renumber(first);
  Changed();
}

void TextBuffer::Changed() {
  last_read_ = nullptr;
  contiguous_ = QString();
}

qsizetype TextBuffer::IndexAt(qsizetype position) const {
  const auto after = std::upper_bound(chunks_.begin(), chunks_.end(), position,
                                      [](qsizetype p, const Chunk& c) { return p < c.start; });
  return std::max<qsizetype>(0, qsizetype(after - chunks_.begin()) - 1);
}

const TextBuffer::Chunk& TextBuffer::ChunkAt(qsizetype position) const { return chunks_[size_t(IndexAt(position))]; }

void TextBuffer::Assign(QStringView text) {
  const UnitRun units(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), size_t(text.size())));
  std::vector<Chunk> made = Build(Pieces{units}, true, -1);
  chunks_ = std::move(made);
  size_ = text.size();
  hot_ = nullptr;
  Renumber(0);
  Changed();
}

void TextBuffer::Reserve(qsizetype length) {
  const qsizetype growth = std::max<qsizetype>(0, length - size_);
  const std::size_t needed = size_t((2 * growth + kChunkBytes - 1) / kChunkBytes) + kKeptSpares - 1;
  spare_.reserve(needed);
  // The chunks may move, and the one last read with them.
  last_read_ = nullptr;
  chunks_.reserve(chunks_.size() + needed + 2);
  // An insert rebuilds the chunk it goes into, at most a chunk's units,
  // with what it inserts.
  insert_list_.reserve(MostChunks(growth + kChunkBytes));
  while (spare_.size() < needed) spare_.push_back(NewStorage(kChunkBytes, growth > kMappedUnits));
}

void TextBuffer::Insert(qsizetype position, QStringView text) {
  position = std::clamp<qsizetype>(position, 0, size_);
  const qsizetype count = text.size();
  if (count == 0) return;
  const auto* const units = reinterpret_cast<const char16_t*>(text.utf16());
  const UnitRun inserted(std::u16string_view(units, size_t(count)));
  if (chunks_.empty()) {
    Replace(0, 0, Build(Pieces{inserted}, true, count, &insert_list_));
    size_ = count;
    Renumber(0);
    Tidy(ChunkCount() - 1, 0, ChunkCount() - 1);
    return;
  }
  qsizetype index = IndexAt(position);
  // At the boundary of two chunks, the end of the first: where typing goes on.
  if (index > 0 && position == chunks_[size_t(index)].start) --index;
  Chunk& chunk = chunks_[size_t(index)];
  const qsizetype offset = position - chunk.start;
  qsizetype first = 0, last = 0;  // the chunks the insert went into
  if (chunk.size + count <= chunk.Capacity() && (chunk.wide || !AnyWide(units, count))) {
    const qsizetype width = chunk.wide ? 2 : 1;
    auto* const base = reinterpret_cast<unsigned char*>(chunk.storage.get());
    std::memmove(base + (offset + count) * width, base + offset * width, size_t((chunk.size - offset) * width));
    CopyRun(inserted, base + offset * width, chunk.wide);
    chunk.size += count;
    size_ += count;
    Renumber(index + 1);
    Changed();
    first = last = index;
  } else {
    const UnitRun old = chunk.Run();
    std::vector<Chunk> made = Build(Pieces{old.substr(0, size_t(offset)), inserted, old.substr(size_t(offset))}, true,
                                    offset + count, &insert_list_);
    // The chunk the insert ends in is the one typing goes on in.
    qsizetype end_chunk = index, end = offset + count;
    for (const Chunk& c : made) {
      if (end <= c.size) break;
      end -= c.size;
      ++end_chunk;
    }
    first = index;
    last = index + qsizetype(made.size()) - 1;
    Replace(index, index + 1, std::move(made));
    size_ += count;
    index = std::min(end_chunk, ChunkCount() - 1);
  }
  if (spare_.size() > kKeptSpares) spare_.resize(kKeptSpares);
  Tidy(index, first, last);
}

void TextBuffer::Remove(qsizetype position, qsizetype count) {
  position = std::clamp<qsizetype>(position, 0, size_);
  count = std::clamp<qsizetype>(count, 0, size_ - position);
  if (count == 0) return;
  const qsizetype end = position + count;
  const qsizetype first = IndexAt(position), last = IndexAt(end - 1);
  const auto cut = [](Chunk& c, qsizetype from, qsizetype to) {  // removes [from, to) of the chunk's units
    const qsizetype width = c.wide ? 2 : 1;
    auto* const base = reinterpret_cast<unsigned char*>(c.storage.get());
    std::memmove(base + from * width, base + to * width, size_t((c.size - to) * width));
    c.size -= to - from;
  };
  Chunk& a = chunks_[size_t(first)];
  if (first == last) {
    cut(a, position - a.start, end - a.start);
  } else {
    Chunk& b = chunks_[size_t(last)];
    cut(b, 0, end - b.start);
    a.size = position - a.start;
  }
  const bool keep_last = chunks_[size_t(last)].size != 0 && last != first;
  const bool keep_first = chunks_[size_t(first)].size != 0;
  chunks_.erase(chunks_.begin() + (keep_first ? first + 1 : first), chunks_.begin() + (keep_last ? last : last + 1));
  size_ -= count;
  Renumber(first);
  Changed();
  if (chunks_.empty()) return;
  // The second of two chunks cut; Tidy looks after the first.
  const bool two_cut = keep_first && keep_last;
  if (two_cut) NarrowIfItFits(first + 1);
  const qsizetype at = std::min(first, ChunkCount() - 1);
  Tidy(at, at, two_cut ? at + 1 : at);
}

void TextBuffer::NarrowIfItFits(qsizetype index) {
  const Chunk& c = chunks_[size_t(index)];
  if (!c.wide || AnyWide(c.Wide(), c.size)) return;
  const bool hot = c.storage.get() == hot_;
  try {
    // A chunk at two bytes holds at most half a chunk's units, so this is
    // one chunk, at one byte; the one being edited keeps room to go on.
    std::vector<Chunk> made = BuildOnHeap(Pieces{c.Run()}, hot ? 0 : -1);
    if (hot) hot_ = made.front().storage.get();
    Replace(index, index + 1, std::move(made));
  } catch (const std::bad_alloc&) {
    // Two bytes a unit hold the text as well; the next edit tries again.
  }
}

void TextBuffer::Tidy(qsizetype index, qsizetype first, qsizetype last) {
  try {
    const char16_t* const edited = chunks_[size_t(index)].storage.get();
    const char16_t* const before = hot_ != edited ? hot_ : nullptr;
    hot_ = edited;
    NarrowIfItFits(index);
    MergeAround(first, last);
    // The chunk last edited gives back its room once another one is edited,
    // rebuilt at its size and at the narrower width that holds it, which a
    // write may have changed; so it may now fit with a neighbour too. (One
    // merged away above is not found, or is found under a new chunk's
    // storage at the same address, which has no room to give back.)
    if (before == nullptr) return;
    const auto hot =
        std::find_if(chunks_.begin(), chunks_.end(), [before](const Chunk& c) { return c.storage.get() == before; });
    if (hot != chunks_.end() && hot->storage.get() != hot_ && hot->bytes > Rounded(hot->size * (hot->wide ? 2 : 1))) {
      const qsizetype at = qsizetype(hot - chunks_.begin());
      std::vector<Chunk> made = BuildOnHeap(Pieces{hot->Run()});
      Replace(at, at + 1, std::move(made));
      MergeAround(at, at);
    }
  } catch (const std::bad_alloc&) {
    // The text is right as it is; only its tidiness waits for the next edit.
  }
}

void TextBuffer::MergeAround(qsizetype first, qsizetype last) {
  for (qsizetype i = std::max<qsizetype>(0, first - 1); i <= last && i + 1 < ChunkCount();) {
    const Chunk &a = chunks_[size_t(i)], &b = chunks_[size_t(i + 1)];
    const qsizetype width = a.wide || b.wide ? 2 : 1;
    if ((a.size + b.size) * width > kChunkBytes) {
      ++i;
      continue;
    }
    const bool was_hot = a.storage.get() == hot_ || b.storage.get() == hot_;
    std::vector<Chunk> made = BuildOnHeap(Pieces{a.Run(), b.Run()});
    if (was_hot) hot_ = made.front().storage.get();
    Replace(i, i + 2, std::move(made));
    // The merged chunk may be narrower than either was (one that a
    // widening left at two bytes), and so fit with a neighbour on either
    // side that it did not fit with before: both are tried.
    last = std::max(i, last - 1);
    if (i > 0) --i;
  }
}

// As Build, from the heap alone: tidying leaves the spare chunks to the
// edits that Reserve promised them to.
std::vector<TextBuffer::Chunk> TextBuffer::BuildOnHeap(const Pieces& pieces, qsizetype room_at) {
  std::vector<Storage> spare;
  spare.swap(spare_);
  try {
    std::vector<Chunk> made = Build(pieces, true, room_at);
    spare.swap(spare_);
    return made;
  } catch (...) {
    spare.swap(spare_);
    throw;
  }
}

void TextBuffer::CopyTo(qsizetype position, qsizetype count, char16_t* out) const {
  if (count <= 0) return;
  for (qsizetype i = IndexAt(position); count > 0; ++i) {
    const Chunk& c = chunks_[size_t(i)];
    const qsizetype at = position - c.start, n = std::min(c.size - at, count);
    CopyRun(c.Run().substr(size_t(at), size_t(n)), out, true);
    out += n;
    position += n;
    count -= n;
  }
}

QString TextBuffer::Mid(qsizetype position, qsizetype count) const {
  position = std::clamp<qsizetype>(position, 0, size());
  count = std::clamp<qsizetype>(count, 0, size() - position);
  QString result(count, Qt::Uninitialized);
  CopyTo(position, count, reinterpret_cast<char16_t*>(result.data()));
  return result;
}

bool TextBuffer::Equals(qsizetype position, UnitRun units) const {
  qsizetype done = 0;
  const auto count = qsizetype(units.size());
  for (qsizetype i = IndexAt(position); done < count; ++i) {
    const Chunk& c = chunks_[size_t(i)];
    const qsizetype at = position + done - c.start, n = std::min(c.size - at, count - done);
    const UnitRun mine = c.Run().substr(size_t(at), size_t(n)), theirs = units.substr(size_t(done), size_t(n));
    if (mine.OneByte() == theirs.OneByte()) {
      const std::size_t bytes = size_t(n) * (mine.OneByte() ? 1 : 2);
      const void* const p = mine.OneByte() ? static_cast<const void*>(mine.Latin1().data()) : mine.Wide().data();
      const void* const q = theirs.OneByte() ? static_cast<const void*>(theirs.Latin1().data()) : theirs.Wide().data();
      if (std::memcmp(p, q, bytes) != 0) return false;
    } else {
      for (qsizetype k = 0; k < n; ++k) {
        if (mine[size_t(k)] != theirs[size_t(k)]) return false;
      }
    }
    done += n;
  }
  return true;
}

bool TextBuffer::Equals(QStringView text) const {
  return text.size() == size_ &&
         Equals(0, UnitRun(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()), size_t(size_))));
}

QStringView TextBuffer::Contiguous() const {
  if (contiguous_.size() != size_) contiguous_ = ToString();
  return contiguous_;
}

std::vector<UnitRun> TextBuffer::Spans() const {
  std::vector<UnitRun> runs;
  runs.reserve(chunks_.size());
  for (const Chunk& c : chunks_) runs.push_back(c.Run());
  return runs;
}

TextBuffer::OverwritePlan TextBuffer::PlanOverwrite(qsizetype length, bool one_byte) {
  const qsizetype per = one_byte ? kChunkBytes : kChunkBytes / 2;
  const qsizetype width = one_byte ? 1 : 2;
  // Old storage that can hold a chunk, whatever it held; new storage only
  // for the rest, allocated before anything changes.
  std::vector<Storage*> reusable;
  std::vector<qsizetype> reusable_bytes;
  for (Chunk& c : chunks_) {
    reusable.push_back(&c.storage);
    reusable_bytes.push_back(c.bytes);
  }
  for (auto& s : spare_) {
    reusable.push_back(&s);
    reusable_bytes.push_back(kChunkBytes);
  }
  OverwritePlan plan;
  plan.length = length;
  std::vector<Chunk>& made = plan.made;
  made.reserve(size_t((length + per - 1) / per));
  plan.taken.reserve(made.capacity());
  std::size_t next_reusable = 0;
  qsizetype fresh_bytes = 0;
  for (qsizetype at = 0; at < length; at += per) {
    Chunk chunk;
    chunk.wide = !one_byte;
    chunk.start = at;
    chunk.size = std::min(per, length - at);
    const qsizetype bytes = chunk.size * width;
    while (next_reusable < reusable.size() && reusable_bytes[next_reusable] < bytes) ++next_reusable;
    if (next_reusable < reusable.size()) {
      plan.taken.push_back(reusable[next_reusable]);
      chunk.bytes = reusable_bytes[next_reusable++];
    } else {
      plan.taken.push_back(nullptr);
      chunk.bytes = bytes;
      fresh_bytes += PageRounded(bytes);
    }
    made.push_back(std::move(chunk));
  }
  // The new chunks lie side by side in one mapping, each a whole number of
  // pages and let go of on its own; a result smaller than a mapped chunk is
  // the heap's. Either way all are allocated before any old one is taken.
  const bool one_mapping = fresh_bytes >= kMappedBytes;
  char* fresh = one_mapping ? MapChunks(fresh_bytes) : nullptr;
  for (std::size_t k = 0; k < made.size(); ++k) {
    if (plan.taken[k] != nullptr) continue;
    if (one_mapping) {
      made[k].bytes = PageRounded(made[k].bytes);
      made[k].storage = Storage(reinterpret_cast<char16_t*>(fresh), ChunkStorageRelease{made[k].bytes, true});
      fresh += made[k].bytes;
    } else {
      made[k].bytes = Rounded(made[k].bytes);
      made[k].storage = NewStorage(made[k].bytes, true);
    }
  }
  return plan;
}

void TextBuffer::Overwrite(OverwritePlan& plan) noexcept {
  for (std::size_t k = 0; k < plan.made.size(); ++k) {
    if (plan.taken[k] != nullptr) plan.made[k].storage = std::move(*plan.taken[k]);
  }
  std::erase_if(spare_, [](const auto& s) { return s == nullptr; });
  chunks_ = std::move(plan.made);
  size_ = plan.length;
  hot_ = nullptr;
  Changed();
}

namespace {

// Units of a result compared at a time: written and read again while they
// are in the first-level cache, which a repeated click of notation on a book
// shows (64 Ki units cost it a third more, 16 Ki a few per cent).
constexpr qsizetype kStagedUnits = 8 * 1024;

}  // namespace

TextBuffer::Replacement TextBuffer::Replace(const hanhex::PreparedConversion& result) {
  Replacement r(*this);
  r.one_byte_ = result.OneByte();
  // A result that may be as long as the text is compared with it before it
  // is counted (as notation is): a repeated click then costs no count.
  r.in_place_ = qsizetype(result.AtMost()) == size_ || qsizetype(result.Length()) == size_;
  if (!r.in_place_) {
    r.plan_ = PlanOverwrite(qsizetype(result.Length()), r.one_byte_);
    r.room_.reserve(r.plan_.made.size());
    return r;
  }
  const qsizetype length = size_;
  if (length == 0) return r;
  r.staged_ = std::make_unique_for_overwrite<char16_t[]>(size_t(std::min(length, kStagedUnits)));
  // Widening splits a chunk in two at most.
  r.room_.reserve(2 * chunks_.size());
  // Compared in place: a unit that differs may need two bytes anywhere.
  // The last step that can fail, and it leaves the text as it was if it
  // does.
  if (!r.one_byte_) Widen();
  return r;
}

hanhex::UnitRun TextBuffer::Replacement::Staged() const {
  const auto n = size_t(staged_units_);
  if (one_byte_) return hanhex::UnitRun(std::string_view(reinterpret_cast<const char*>(staged_.get()), n));
  return hanhex::UnitRun(std::u16string_view(staged_.get(), n));
}

bool TextBuffer::Replacement::FindChange(hanhex::PreparedConversion& result) noexcept {
  if (!in_place_) return true;
  TextBuffer& text = *text_;
  for (qsizetype at = 0; at < text.size_; at += staged_units_) {
    staged_at_ = at;
    staged_units_ = std::min(kStagedUnits, text.size_ - at);
    const auto n = size_t(staged_units_);
    const std::size_t wrote =
        one_byte_ ? result.Fill(hanhex::UnitStretch(std::span<char>(reinterpret_cast<char*>(staged_.get()), n)))
                  : result.Fill(hanhex::UnitStretch(std::span<char16_t>(staged_.get(), n)));
    if (wrote != n || !text.Equals(at, Staged())) return true;
  }
  // Chunks widened to be written over go back to one byte where they fit.
  if (!text.AllOneByte()) text.Narrow();
  return false;
}

void TextBuffer::Replacement::Complete(hanhex::PreparedConversion& result) {
  if (!in_place_ || qsizetype(result.Length()) == text_->size_) return;
  plan_ = text_->PlanOverwrite(qsizetype(result.Length()), one_byte_);
  room_.reserve(plan_.made.size());
  in_place_ = false;
  staged_.reset();
  result.Restart();
}

void TextBuffer::Replacement::Commit(hanhex::PreparedConversion& result) noexcept {
  TextBuffer& text = *text_;
  qsizetype from = 0;
  if (in_place_) {
    text.Write(staged_at_, Staged());
    from = staged_at_ + staged_units_;
  } else {
    text.Overwrite(plan_);
  }
  for (const Chunk& c : text.chunks_) {
    if (c.start + c.size <= from) continue;
    const qsizetype skip = std::max<qsizetype>(0, from - c.start);
    const auto n = size_t(c.size - skip);
    if (c.wide) {
      room_.emplace_back(std::span<char16_t>(c.Wide() + skip, n));
    } else {
      room_.emplace_back(std::span<char>(reinterpret_cast<char*>(c.Narrow()) + skip, n));
    }
  }
  result.Fill(room_);
  text.Changed();
  // A chunk with a wider unit answers at once, so a result of Chinese text
  // costs next to nothing here.
  if (!text.AllOneByte()) text.Narrow();
}

void TextBuffer::Widen() {
  std::vector<std::vector<Chunk>> widened(chunks_.size());
  qsizetype count = 0;
  for (std::size_t i = 0; i < chunks_.size(); ++i) {
    if (!chunks_[i].wide) widened[i] = Build(Pieces{chunks_[i].Run()}, false, -1);
    count += widened[i].empty() ? 1 : qsizetype(widened[i].size());
  }
  std::vector<Chunk> all;
  all.reserve(size_t(count));
  for (std::size_t i = 0; i < chunks_.size(); ++i) {
    if (widened[i].empty()) {
      all.push_back(std::move(chunks_[i]));
    } else {
      for (Chunk& c : widened[i]) all.push_back(std::move(c));
    }
  }
  chunks_ = std::move(all);
  hot_ = nullptr;
  Renumber(0);
  Changed();
}

void TextBuffer::Write(qsizetype position, UnitRun units) {
  qsizetype done = 0;
  const auto count = qsizetype(units.size());
  for (qsizetype i = IndexAt(position); done < count; ++i) {
    Chunk& c = chunks_[size_t(i)];
    const qsizetype at = position + done - c.start, n = std::min(c.size - at, count - done);
    CopyRun(units.substr(size_t(done), size_t(n)),
            c.wide ? static_cast<void*>(c.Wide() + at) : static_cast<void*>(c.Narrow() + at), c.wide);
    done += n;
  }
  Changed();
}

void TextBuffer::Narrow() {
  for (qsizetype i = 0; i < ChunkCount(); ++i) NarrowIfItFits(i);
}

qsizetype TextBuffer::CapacityBytes() const {
  qsizetype bytes = qsizetype(chunks_.capacity() * sizeof(Chunk) + spare_.capacity() * sizeof(spare_[0]));
  for (const Chunk& c : chunks_) bytes += c.bytes;
  return bytes + qsizetype(spare_.size()) * kChunkBytes + contiguous_.capacity() * 2;
}

bool TextBuffer::AllOneByte() const {
  return std::none_of(chunks_.begin(), chunks_.end(), [](const Chunk& c) { return c.wide; });
}

qsizetype TextBuffer::UnitBytes() const {
  qsizetype bytes = 0;
  for (const Chunk& c : chunks_) bytes += c.size * (c.wide ? 2 : 1);
  return bytes;
}

}  // namespace hanhex::ui
