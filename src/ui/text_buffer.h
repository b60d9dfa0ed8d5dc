#pragma once

#include <hanhex/hanhex.h>

#include <QString>
#include <QStringView>
#include <memory>
#include <string_view>
#include <vector>

namespace hanhex::ui {

/// Gives back the storage of a TextBuffer's chunk of `bytes`: mapped on its
/// own (`mapped`) for the chunks of a whole text, so that they go back to the
/// system when the text lets go of them rather than staying in the heap; the
/// heap's for the few an edit makes, which it hands out again at once.
struct ChunkStorageRelease {
  qsizetype bytes = 0;
  bool mapped = false;
  void operator()(char16_t* storage) const noexcept;
};

/// The text of an edit box: UTF-16 code units in bounded chunks of at most
/// kChunkBytes each, so that an edit anywhere moves at most a chunk and
/// costs the same at any length. A chunk whose units are all below U+0100
/// holds them at one byte a unit (Latin-1, as notation and plain ASCII
/// are); it widens to two on the first wider insert. Every chunk that
/// Assign, Insert or Remove builds or changes is left at the narrower width
/// that holds it: a removal that takes a chunk's last unit at or above
/// U+0100 rebuilds that chunk at one byte, which costs a look over it and a
/// copy of it, never more than the chunks the edit touched. Only Widen and
/// a Replace at two bytes (till it is done) make chunks wider than their
/// units need, so that any unit may be written over any other; Write
/// never changes a chunk's width, and such a chunk stays at two bytes until
/// an edit touches it. An edit also merges the chunks it made or cut with
/// their neighbours where two fit in one: edits never add two neighbours
/// that would fit in one chunk (Widen may leave some), so a text has about
/// two chunks at most for each kChunkBytes it fills, however it is edited,
/// never a chunk a keystroke. Chunks are allocated at their size; only the
/// chunk last edited may keep room to grow, so the text is held at one or
/// two bytes a unit plus at most about kChunkBytes times four.
///
/// Positions and counts are in code units. Out-of-range arguments are
/// clamped to the text; an allocation that fails throws std::bad_alloc and
/// leaves the text as it was.
class TextBuffer {
 public:
#ifndef HANHEX_CHUNK_BYTES
#define HANHEX_CHUNK_BYTES 65536
#endif
  /// 64 KiB: an edit of a book costs a copy of a chunk or two, a few
  /// microseconds. A build may choose another (the fuzz build takes 4 KiB,
  /// so that texts of several chunks are short inputs), at least a page and
  /// a few times the room an edited chunk keeps.
  static constexpr qsizetype kChunkBytes = HANHEX_CHUNK_BYTES;
  static_assert(kChunkBytes >= 4096 && kChunkBytes % 4096 == 0);

  TextBuffer() = default;
  TextBuffer(const TextBuffer&) = delete;
  TextBuffer& operator=(const TextBuffer&) = delete;

  qsizetype size() const { return size_; }
  bool isEmpty() const { return size_ == 0; }
  /// The unit at `position`, which must be in [0, size()). The chunk last
  /// read is kept, so reading a unit at a time costs no search.
  char16_t at(qsizetype position) const {
    const Chunk* c = last_read_;
    if (c == nullptr || position < c->start || position - c->start >= c->size) c = last_read_ = &ChunkAt(position);
    const qsizetype i = position - c->start;
    return c->wide ? c->Wide()[i] : char16_t{c->Narrow()[i]};
  }

  /// Replaces the whole text: one copy of `text`.
  void Assign(QStringView text);
  void Insert(qsizetype position, QStringView text);
  /// Makes room for a text of `length` units, so that one insert up to that
  /// length allocates nothing that can fail; the only step of an edit that
  /// can fail.
  void Reserve(qsizetype length);
  void Remove(qsizetype position, qsizetype count);

  /// A copy of [position, position + count), clamped.
  QString Mid(qsizetype position, qsizetype count) const;
  QString ToString() const { return Mid(0, size()); }
  /// Copies [position, position + count), which must lie in the text.
  void CopyTo(qsizetype position, qsizetype count, char16_t* out) const;
  /// Whether the text is `text`, unit for unit.
  bool Equals(QStringView text) const;
  /// Whether [position, position + units.size()), which must lie in the
  /// text, holds `units`.
  bool Equals(qsizetype position, hanhex::UnitRun units) const;
  /// The whole text as one view, valid until the next change: a copy, made
  /// here and held until then, for tests. Nothing that runs on a keystroke
  /// or a click uses it.
  QStringView Contiguous() const;

  /// The text as its chunks hold it, in order, without a copy; valid until
  /// the next change.
  std::vector<hanhex::UnitRun> Spans() const;

  /// The text becoming a prepared conversion's result, `length` units at one
  /// byte a unit if `one_byte`, else two (see Replace).
  class Replacement;
  /// Gets all the memory for the text to become `result`, of
  /// result.Length() units, so that nothing after can fail; a failure
  /// throws std::bad_alloc with the text as it was. A result as long as the
  /// text is written beside it a stretch at a time and compared first, so
  /// that one that changes nothing costs no writes to the text; any other
  /// is written into the text's own storage where it is large enough, so
  /// into memory written before, new storage only for the rest. The text
  /// must not change until the Replacement is done with.
  Replacement Replace(const hanhex::PreparedConversion& result);
  /// Makes every chunk two bytes a unit, so that any unit may be written
  /// over any other; throws std::bad_alloc with the text as it was.
  void Widen();
  /// Writes `units` over [position, position + units.size()), which must lie
  /// in the text; a one-byte chunk takes only units below U+0100 (Widen
  /// makes sure of that). It leaves every chunk at its width, even one it
  /// leaves with no wider unit: a writer after Widen writes in several
  /// stretches, and a chunk narrowed between them could not take a wider
  /// unit of a later one.
  void Write(qsizetype position, hanhex::UnitRun units);
  /// Once the writing is done: every chunk whose units are all below U+0100
  /// goes to one byte a unit, a chunk at a time, each rebuilt at its size; a
  /// chunk whose copy cannot be allocated stays as it is.
  void Narrow();

  /// Bytes allocated for the text: its chunks, their room, the spare ones
  /// and the index of them.
  qsizetype CapacityBytes() const;
  /// Whether every unit is held at one byte.
  bool AllOneByte() const;
  /// Bytes the units take at their chunks' widths, without the room: size()
  /// where every chunk is at one byte a unit, twice that where all are at
  /// two.
  qsizetype UnitBytes() const;
  /// The number of chunks, for tests of the bounds.
  qsizetype ChunkCount() const { return qsizetype(chunks_.size()); }

 private:
  using Storage = std::unique_ptr<char16_t[], ChunkStorageRelease>;
  // The chunks of an Overwrite, their new storage allocated, and the
  // storage of the text's own chunks and spares each of the others takes.
  struct OverwritePlan;
  OverwritePlan PlanOverwrite(qsizetype length, bool one_byte);
  void Overwrite(OverwritePlan& plan) noexcept;
  static Storage NewStorage(qsizetype bytes, bool mapped);
  // A mapping of `bytes` (whole pages) for chunks side by side; throws
  // std::bad_alloc.
  static char* MapChunks(qsizetype bytes);

  struct Chunk {
    Storage storage;
    qsizetype bytes = 0;  // allocated
    qsizetype start = 0;  // position of its first unit
    qsizetype size = 0;   // units
    bool wide = false;
    char16_t* Wide() const { return storage.get(); }
    unsigned char* Narrow() const { return reinterpret_cast<unsigned char*>(storage.get()); }
    qsizetype Capacity() const { return wide ? bytes / 2 : bytes; }
    hanhex::UnitRun Run() const;
  };
  struct Piece;
  class Pieces;

  const Chunk& ChunkAt(qsizetype position) const;
  qsizetype IndexAt(qsizetype position) const;
  // Storage of at least `bytes`, from the spare chunks if the heap has none.
  Storage Allocate(qsizetype bytes, bool mapped, qsizetype& got);
  // Chunks holding `pieces`, each at the narrower width that holds it
  // (`narrowest`) or all at two bytes a unit; the one holding position
  // `room_at` of them keeps room to grow.
  // `list`, where given, is emptied and its room used for the chunks made.
  std::vector<Chunk> Build(const Pieces& pieces, bool narrowest, qsizetype room_at, std::vector<Chunk>* list = nullptr);
  std::vector<Chunk> BuildOnHeap(const Pieces& pieces, qsizetype room_at = -1);
  // Replaces chunks [first, last) with `made`, then renumbers.
  void Replace(qsizetype first, qsizetype last, std::vector<Chunk>&& made);
  void Renumber(qsizetype from);
  // After an edit of chunk `index` that made or cut chunks [first, last]:
  // takes it to one byte a unit if it fits, merges neighbours among and
  // beside [first, last] that fit in one, and gives back the room of the
  // chunk edited before if that was another.
  void Tidy(qsizetype index, qsizetype first, qsizetype last);
  // Merges neighbours that fit in one chunk, among and beside chunks
  // [first, last] and beside what they merge into; throws std::bad_alloc.
  void MergeAround(qsizetype first, qsizetype last);
  // Rebuilds chunk `index` at one byte a unit if it is at two and holds no
  // unit at or above U+0100; leaves it as it is if memory runs out. Costs a
  // look over the chunk, and a copy of it where it narrows.
  void NarrowIfItFits(qsizetype index);
  void Changed();

  std::vector<Chunk> chunks_;
  qsizetype size_ = 0;
  // Spare full-size storage, which Reserve fills so that the next edit can
  // always have what it needs.
  std::vector<Storage> spare_;
  // Room for the list of chunks an insert makes, which Reserve sets aside
  // with the spares: without it an insert could fail after its edit had
  // removed a selection.
  std::vector<Chunk> insert_list_;
  // The storage of the chunk last edited, which alone may keep room.
  const char16_t* hot_ = nullptr;
  mutable const Chunk* last_read_ = nullptr;
  mutable QString contiguous_;
};

struct TextBuffer::OverwritePlan {
  std::vector<Chunk> made;
  std::vector<Storage*> taken;  // for each chunk made, the storage it takes, or null for its own
  qsizetype length = 0;
};

class TextBuffer::Replacement {
 public:
  Replacement(Replacement&&) noexcept = default;

  /// Has the result write its units beside the text as long as they are
  /// the text's own: true at the first stretch that differs (at once where
  /// the length does), with the text as it was still; false once the
  /// result is all written and the same as the text.
  bool FindChange(hanhex::PreparedConversion& result) noexcept;
  /// After FindChange said true: the memory for a result that was compared
  /// as one as long as the text and turned out shorter. Throws
  /// std::bad_alloc with the text as it was.
  void Complete(hanhex::PreparedConversion& result);
  /// After Complete: the result becomes the text.
  void Commit(hanhex::PreparedConversion& result) noexcept;

 private:
  friend class TextBuffer;
  explicit Replacement(TextBuffer& text) : text_(&text) {}

  TextBuffer* text_;
  bool in_place_ = false, one_byte_ = false;
  OverwritePlan plan_;
  // Room for each chunk the result is written into after the stretch that
  // differs, had before the text changes.
  std::vector<hanhex::UnitStretch> room_;
  // The stretch compared, at the result's width; its storage is never
  // cleared, which would cost as much as writing it.
  std::unique_ptr<char16_t[]> staged_;
  qsizetype staged_at_ = 0, staged_units_ = 0;
  hanhex::UnitRun Staged() const;
};

}  // namespace hanhex::ui
