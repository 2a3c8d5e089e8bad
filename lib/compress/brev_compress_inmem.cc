// Whole-buffer compression: the one writer of framed streams and bare blocks, behind every
// whole-buffer entry point (brev_compress_inmem, _mt, _ex and _jobs).
//
// A buffer is cut into 65,536-byte blocks, each compressed with the whole previous block as
// history (the prefix, if any, for the first), and framed: a header, one frame per block, a
// footer. A block that does not compress is stored raw. A bare block is the only block of its
// buffer, with nothing around it.
//
// Why blocks can be shared out: a block's compressed form depends only on its bytes, its history
// (the previous block of the input, never of the output), the options and the room; nothing
// carries over from one block to the next inside a context. So the blocks of all the buffers of
// one call are numbered in order, buffer after buffer, and taken in that order by the threads,
// each with a context of its own, into the slots of a small ring (the ring bounds the memory in
// flight: a block is taken only when its slot is free again). The caller's thread places the
// slots in the outputs in order, framing them, and compresses blocks itself while the next one
// to place is not ready. With one thread there is no ring: each block is compressed straight at
// its final place in the output.
//
// Room. A buffer's walk gives each block min(left - 2 frames, 65,536) bytes of room (a bare
// block min(left, 65,542): its literal-only form takes up to 6 bytes more than the block), and
// the room changes nothing but the writer's checks: the parse is
// the same whatever the room. The writer checks, before each command, that the command's size in
// bits rounded up to whole bytes fits; what it then appends falls short of that by one byte at
// most (a nibble that fills the low half of a byte opened earlier). So no check ever asks for
// more than one byte past the end of the block as finally written, and a slot compressed with
// the room of a whole block tells the outcome with the exact room:
//   - failed, or larger than the room: it fails there too (the checks only get stricter);
//   - at least one byte under the room: the very same bytes, copied from the slot;
//   - exactly the room: it may fit or not, so it is compressed again at its final place.
// With an output of the bound's size a block's room is at least its own length, so only a block
// that does not compress at all meets the last case. A compressed block larger than the block
// itself is stored raw whatever the room: otherwise a room of 5 bytes more than the bound would
// hold it compressed, 5 bytes larger, and the stream would depend on the room. A bare block has
// no such slack (its end marker is checked exactly), but one that does not fit may still fit as
// the literal-only block, so every bare block that failed in its slot, or came out larger than
// its room, is compressed again.
//
// Statistics. Each block is compressed on counters set back to their initial values, and the
// counters of the blocks stored compressed are added up in block order: the summary does not
// depend on which thread did what, nor on attempts given up for lack of room.
//
// Each thread compresses a private copy of the block and its history: reverse mode reverses a
// block in place while it is matched, and those bytes are the history of the next block, which
// another thread may be reading. Only brev_compress_inmem, forward, on one thread and without a
// prefix, works in the caller's buffer, so that it allocates nothing beyond its context: forward,
// the block compressor only reads what it is given, so the caller's const input stays unwritten.
//
// Block walk and room counts are 32-bit, hence the 2^31 limit on each input. The output
// capacity is not limited: rooms handed to 32-bit callees are clamped instead, so the bound stays
// valid for every accepted input.
#include <algorithm>
#include <cassert>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <system_error>
#include <thread>
#include <vector>

#include "brev.h"
#include "common/brev_results_internal.h"
#include "compress/brev_compress_internal.h"
#include "compress/brev_stats_internal.h"

namespace {

constexpr size_t kFail = static_cast<size_t>(-1);
constexpr size_t kMaxInputSize = static_cast<size_t>(INT_MAX);
constexpr size_t kBlock = BREV_BLOCK_SIZE;
// The most that a room check of the framed writer asks beyond the block's final size.
constexpr int kWriterRoomSlack = 1;

// What brev_compressor_shrink_block returns when the suffix sorting could not get memory: the
// call fails, since storing the block raw would make the output depend on memory pressure.
constexpr int kOutOfMemory = -BREV_ERROR_MEMORY;

// Room for a 32-bit callee: what is left of the output, never negative, never past INT_MAX.
int clamp_room(size_t capacity, size_t used) {
  if (used >= capacity) return 0;
  return static_cast<int>(std::min(capacity - used, static_cast<size_t>(INT_MAX)));
}

brev_summary empty_summary() {
  brev_summary summary{};
  summary.stats = kBrevInitialStats;
  return summary;
}

// One block compressed: its size (or -1) and the counters of that one compression.
struct block_outcome {
  int packed = -1;
  brev_stats stats = kBrevInitialStats;
  int32_t command_count = 0;
  int32_t safe_distance = 0;
};

// Checked and defaulted options.
struct settings {
  uint32_t flags = 0;
  int min_match_size = 3;
  int format_version = BREV_FORMAT_VERSION;
  int threads = 1;
  int max_offset = 0;
  // The caller's prefix, and the history that it gives the first block (brev_get_prefix_history
  // says which of its bytes are in reach, and in which order).
  const unsigned char *prefix = nullptr;
  size_t prefix_given = 0;
  int prefix_size = 0;
  brev_progress_fn progress = nullptr;
  void *progress_opaque = nullptr;

  bool bare() const { return (flags & BREV_FLAG_BARE_BLOCK) != 0; }
};

// Everything that the threads of one call share. Fields below `lock` are guarded by it.
class frame_writer {
 public:
  frame_writer(brev_job *jobs, size_t job_count, const settings &options, unsigned char *in_place)
      : jobs_(jobs), job_count_(job_count), opt_(options), in_place_(in_place) {}

  void run();

 private:
  struct job_walk {
    size_t first_unit = 0;  // index of the buffer's first block among all blocks
    size_t block_count = 0;
    size_t written = 0;
    bool failed = false;
    int error = 0;  // the first cause of failure, a BREV_ERROR_* value
  };

  static void fail(job_walk &walk, int error) {
    if (!walk.failed) walk.error = error;
    walk.failed = true;
  }

  // Whether a block may be handed out now (with `lock_` held).
  bool can_take() const {
    return !stop_ && next_unit_ < unit_count_ && next_unit_ < placed_ + slot_count_;
  }
  unsigned char *slot(size_t unit) { return slot_bytes_.get() + (unit % slot_count_) * kBlock; }

  size_t job_of(size_t unit) const;
  int block_length(size_t job, size_t block) const {
    return static_cast<int>(std::min(jobs_[job].input_size - block * kBlock, kBlock));
  }
  int history_length(size_t block) const {
    return block == 0 ? opt_.prefix_size : static_cast<int>(kBlock);
  }
  int context_window() const;
  bool set_up_context(brev_compressor &context) const;
  block_outcome compress(brev_compressor *context, size_t job, size_t block, unsigned char *window,
                         unsigned char *out, int room) const;
  void compress_into_slot(brev_compressor *context, unsigned char *window,
                          std::unique_lock<std::mutex> &guard);
  void run_worker(brev_compressor *context, unsigned char *window);
  void start_job(size_t job);
  void place(size_t job, size_t block, const block_outcome *slot_outcome,
             const unsigned char *slot_bytes, brev_compressor *context, unsigned char *window);
  void finish_job(size_t job);

  brev_job *jobs_;
  size_t job_count_;
  const settings &opt_;
  unsigned char *in_place_;  // brev_compress_inmem's own input, or null
  std::vector<job_walk> walks_;
  size_t unit_count_ = 0;
  size_t bytes_total_ = 0;
  size_t bytes_done_ = 0;
  size_t slot_count_ = 0;
  std::unique_ptr<unsigned char[]> slot_bytes_;
  std::unique_ptr<block_outcome[]> slot_outcome_;
  std::unique_ptr<size_t[]> slot_unit_;  // unit + 1 once the slot is filled

  std::mutex lock_;
  std::condition_variable changed_;
  size_t next_unit_ = 0;  // next block to hand out
  size_t placed_ = 0;     // blocks already placed in the outputs
  bool stop_ = false;
};

size_t frame_writer::job_of(size_t unit) const {
  // Blocks are numbered buffer after buffer; the walk is in order, so a binary search is plenty.
  const auto after = std::upper_bound(walks_.begin(), walks_.end(), unit,
                                      [](size_t u, const job_walk &w) { return u < w.first_unit; });
  return static_cast<size_t>(after - walks_.begin()) - 1;
}

// A context holds the most history and block that any block of the call brings: a block's
// history is the prefix or the block before it, both within the buffer and the prefix, so the
// largest buffer and the prefix bound it. A small input gets small tables (a context for
// BREV_WINDOW_SIZE is about 74 MiB), and the same output: a block's compressed form does not
// depend on the size of the context that holds it.
int frame_writer::context_window() const {
  size_t largest = 0;
  for (size_t j = 0; j < job_count_; j++) largest = std::max(largest, jobs_[j].input_size);
  const size_t reach = static_cast<size_t>(opt_.prefix_size) + largest;
  return static_cast<int>(std::clamp<size_t>(reach, 1, BREV_WINDOW_SIZE));
}

bool frame_writer::set_up_context(brev_compressor &context) const {
  if (brev_compressor_init(&context, context_window(), opt_.min_match_size, opt_.format_version,
                           opt_.flags) != 0) {
    return false;  // init has released everything already
  }
  if (opt_.max_offset > 0) brev_compressor_set_max_offset(&context, opt_.max_offset);
  return true;
}

// Compresses one block on `context`, from the caller's buffer in place when allowed, otherwise
// from a copy of its history and its bytes in `window` (BREV_WINDOW_SIZE bytes).
block_outcome frame_writer::compress(brev_compressor *context, size_t job, size_t block,
                                     unsigned char *window, unsigned char *out, int room) const {
  const int history = history_length(block);
  const int length = block_length(job, block);
  const unsigned char *input = jobs_[job].input;
  unsigned char *at = nullptr;
  if (in_place_ != nullptr && (block > 0 || history == 0)) {
    at = in_place_ + block * kBlock - static_cast<size_t>(history);
  } else {
    at = window;
    if (block > 0) {
      std::memcpy(at, input + (block - 1) * kBlock, static_cast<size_t>(history));
    } else {
      brev_get_prefix_history(opt_.prefix, opt_.prefix_given, opt_.flags, at,
                              static_cast<size_t>(history));
    }
    if (length > 0) std::memcpy(at + history, input + block * kBlock, static_cast<size_t>(length));
  }
  context->stats = kBrevInitialStats;
  context->command_count = 0;
  context->safe_distance = 0;
  block_outcome outcome;
  outcome.packed = brev_compressor_shrink_block(context, at, history, length, out, room);
  outcome.stats = context->stats;
  outcome.command_count = context->command_count;
  outcome.safe_distance = context->safe_distance;
  return outcome;
}

// Compresses the block just taken into its slot and publishes it (called with `guard` held;
// releases it while compressing).
void frame_writer::compress_into_slot(brev_compressor *context, unsigned char *window,
                                      std::unique_lock<std::mutex> &guard) {
  const size_t unit = next_unit_++;
  guard.unlock();
  const size_t job = job_of(unit);
  const size_t block = unit - walks_[job].first_unit;
  const block_outcome outcome =
      compress(context, job, block, window, slot(unit), static_cast<int>(kBlock));
  guard.lock();
  slot_outcome_[unit % slot_count_] = outcome;
  slot_unit_[unit % slot_count_] = unit + 1;
  changed_.notify_all();
}

void frame_writer::run_worker(brev_compressor *context, unsigned char *window) {
  std::unique_lock<std::mutex> guard(lock_);
  for (;;) {
    changed_.wait(guard, [&] { return can_take() || stop_ || next_unit_ >= unit_count_; });
    if (!can_take()) break;
    compress_into_slot(context, window, guard);
  }
}

void frame_writer::start_job(size_t job) {
  job_walk &walk = walks_[job];
  if (walk.failed || opt_.bare()) return;
  const int header = brev_encode_header(
      jobs_[job].output, clamp_room(jobs_[job].output_capacity, 0), opt_.format_version);
  if (header < 0) {
    fail(walk, BREV_ERROR_ROOM);  // the version was checked before
  } else {
    walk.written = static_cast<size_t>(header);
  }
}

// Puts one block in its buffer's output: from its slot (slot_outcome not null) or compressed
// now, at its final place, on the caller's context.
void frame_writer::place(size_t job, size_t block, const block_outcome *slot_outcome,
                         const unsigned char *slot_bytes, brev_compressor *context,
                         unsigned char *window) {
  brev_job &out = jobs_[job];
  job_walk &walk = walks_[job];
  const int length = block_length(job, block);
  if (walk.failed) return;

  block_outcome outcome;
  if (opt_.bare()) {
    // Up to the literal-only block of 65,535 bytes (or a block of 65,536 that a match splits),
    // 6 bytes over a block's length; a slot only has a block's room, so a block that did not
    // fit there is compressed again with the whole room.
    const int room =
        std::min(clamp_room(out.output_capacity, walk.written), BREV_BARE_BOUND(BREV_BLOCK_SIZE));
    unsigned char *at = out.output + walk.written;
    if (slot_outcome == nullptr || slot_outcome->packed == -1 || slot_outcome->packed > room) {
      outcome = compress(context, job, block, window, at, room);
    } else {
      outcome = *slot_outcome;
      if (outcome.packed > 0) std::memcpy(at, slot_bytes, static_cast<size_t>(outcome.packed));
    }
    if (outcome.packed == kOutOfMemory) {
      fail(walk, BREV_ERROR_MEMORY);
      return;
    }
    if (outcome.packed < 0) {
      // With the room of the bound only a block of 65,536 bytes fails, one that no match
      // splits within that room: the format cannot count its literals as one run.
      const bool bound = room >= BREV_BARE_BOUND(length);
      fail(walk, length == BREV_BLOCK_SIZE && bound ? BREV_ERROR_BARE_LIMIT : BREV_ERROR_ROOM);
      return;
    }
    walk.written += static_cast<size_t>(outcome.packed);
  } else {
    const auto frame_size = static_cast<size_t>(brev_get_frame_size());
    const int left = clamp_room(out.output_capacity, walk.written);
    // Two frames stay free behind the block: its own and the footer.
    const int room = std::clamp(left - 2 * static_cast<int>(frame_size), 0, BREV_BLOCK_SIZE);
    unsigned char *frame_at = out.output + walk.written;
    if (slot_outcome == nullptr) {
      outcome = compress(context, job, block, window, frame_at + frame_size, room);
    } else if (slot_outcome->packed == kOutOfMemory) {
      outcome = *slot_outcome;
    } else if (slot_outcome->packed > room) {
      outcome.packed = -1;
    } else if (slot_outcome->packed >= 0 && slot_outcome->packed > room - kWriterRoomSlack) {
      outcome = compress(context, job, block, window, frame_at + frame_size, room);
    } else {
      outcome = *slot_outcome;
      if (outcome.packed > 0) {
        std::memcpy(frame_at + frame_size, slot_bytes, static_cast<size_t>(outcome.packed));
      }
    }

    if (outcome.packed == kOutOfMemory) {
      fail(walk, BREV_ERROR_MEMORY);
      return;
    }
    // Larger than the block itself: stored raw, as it is when only the raw block fits, so that
    // the stream is the same at every room that holds it.
    if (outcome.packed > length) outcome.packed = -1;
    if (outcome.packed >= 0) {
      const int frame = brev_encode_compressed_block_frame(frame_at, left, outcome.packed);
      if (frame < 0) {
        fail(walk, BREV_ERROR_ROOM);
        return;
      }
      assert(static_cast<size_t>(frame) == frame_size);  // the block already stands behind it
      walk.written += static_cast<size_t>(frame) + static_cast<size_t>(outcome.packed);
    } else {
      const int frame = brev_encode_uncompressed_block_frame(frame_at, left, length);
      if (frame < 0 || static_cast<size_t>(length) + walk.written + static_cast<size_t>(frame) >
                           out.output_capacity) {
        fail(walk, BREV_ERROR_ROOM);
        return;
      }
      std::memcpy(frame_at + frame, out.input + block * kBlock, static_cast<size_t>(length));
      walk.written += static_cast<size_t>(frame) + static_cast<size_t>(length);
      out.summary.raw_blocks++;
    }
  }

  if (outcome.packed >= 0) {
    brev_stats_add(out.summary.stats, outcome.stats);
    brev_stat_add(out.summary.command_count, outcome.command_count);
    out.summary.safe_distance = std::max(out.summary.safe_distance, outcome.safe_distance);
    out.summary.compressed_blocks++;
  }
  bytes_done_ += static_cast<size_t>(length);
  if (opt_.progress != nullptr) opt_.progress(opt_.progress_opaque, bytes_done_, bytes_total_);
}

void frame_writer::finish_job(size_t job) {
  brev_job &out = jobs_[job];
  job_walk &walk = walks_[job];
  if (!walk.failed && !opt_.bare()) {
    const int footer = brev_encode_footer_frame(out.output + walk.written,
                                                clamp_room(out.output_capacity, walk.written));
    if (footer < 0) {
      fail(walk, BREV_ERROR_ROOM);
    } else {
      walk.written += static_cast<size_t>(footer);
    }
  }
  out.result = walk.failed ? kFail : walk.written;
  if (walk.failed) {
    out.summary = empty_summary();
    out.summary.error = walk.error;
  }
}

void frame_writer::run() {
  walks_.resize(job_count_);
  for (size_t j = 0; j < job_count_; j++) {
    brev_job &job = jobs_[j];
    job.summary = empty_summary();
    job.result = kFail;
    job_walk &walk = walks_[j];
    walk.first_unit = unit_count_;
    if (job.input_size > kMaxInputSize || (job.input == nullptr && job.input_size != 0) ||
        (job.output == nullptr && job.output_capacity != 0) ||
        (opt_.bare() && job.input_size > kBlock)) {
      fail(walk, BREV_ERROR_ARGUMENT);
      continue;
    }
    walk.block_count = (job.input_size + kBlock - 1) / kBlock;
    unit_count_ += walk.block_count;
    bytes_total_ += job.input_size;
  }

  if (unit_count_ == 0) {  // nothing to compress: headers and footers only, no context
    for (size_t j = 0; j < job_count_; j++) {
      start_job(j);
      finish_job(j);
    }
    if (opt_.progress != nullptr) opt_.progress(opt_.progress_opaque, 0, 0);
    return;
  }

  const size_t wanted = static_cast<size_t>(
      opt_.threads > 0 ? opt_.threads
                       : static_cast<int>(std::max(1u, std::thread::hardware_concurrency())));
  const size_t workers = std::min(wanted, std::max<size_t>(unit_count_, 1)) - 1;

  std::vector<std::unique_ptr<unsigned char[]>> windows;
  std::vector<brev_compressor> contexts;
  std::vector<std::thread> pool;
  try {
    // The caller's thread needs a window unless every block is read in place.
    const bool own_window = in_place_ == nullptr || opt_.prefix_size > 0 || workers > 0;
    if (own_window) windows.push_back(std::make_unique<unsigned char[]>(BREV_WINDOW_SIZE));
    if (workers > 0) {
      slot_count_ = 2 * (workers + 1) + 1;
      slot_bytes_ = std::make_unique<unsigned char[]>(slot_count_ * kBlock);
      slot_outcome_ = std::make_unique<block_outcome[]>(slot_count_);
      slot_unit_ = std::make_unique<size_t[]>(slot_count_);
      for (size_t i = 0; i < workers; i++) {
        windows.push_back(std::make_unique<unsigned char[]>(BREV_WINDOW_SIZE));
      }
      contexts.resize(workers);
      pool.reserve(workers);
    }
  } catch (const std::bad_alloc &) {
    for (size_t j = 0; j < job_count_; j++) fail(walks_[j], BREV_ERROR_MEMORY);
    for (size_t j = 0; j < job_count_; j++) finish_job(j);
    return;
  }
  unsigned char *own_window = windows.empty() ? nullptr : windows[0].get();

  brev_compressor own;
  if (!set_up_context(own)) {
    for (size_t j = 0; j < job_count_; j++) fail(walks_[j], BREV_ERROR_MEMORY);
    for (size_t j = 0; j < job_count_; j++) finish_job(j);
    return;
  }
  for (size_t i = 0; i < contexts.size(); i++) {
    if (!set_up_context(contexts[i])) {
      contexts.resize(i);  // fewer workers; the caller's thread takes up the slack
      break;
    }
  }
  for (size_t i = 0; i < contexts.size(); i++) {
    try {
      pool.emplace_back(&frame_writer::run_worker, this, &contexts[i], windows[i + 1].get());
    } catch (const std::system_error &) {
      break;  // fewer threads than asked, same output
    }
  }

  std::unique_lock<std::mutex> guard(lock_, std::defer_lock);
  for (size_t j = 0; j < job_count_; j++) {
    start_job(j);
    for (size_t block = 0; block < walks_[j].block_count; block++) {
      const size_t unit = walks_[j].first_unit + block;
      if (pool.empty()) {
        place(j, block, nullptr, nullptr, &own, own_window);
        continue;
      }
      guard.lock();
      const size_t slot_index = unit % slot_count_;
      while (slot_unit_[slot_index] != unit + 1) {
        if (can_take()) {
          compress_into_slot(&own, own_window, guard);
        } else {
          changed_.wait(guard);
        }
      }
      const block_outcome outcome = slot_outcome_[slot_index];
      guard.unlock();
      place(j, block, &outcome, slot(unit), &own, own_window);
      guard.lock();
      placed_ = unit + 1;
      changed_.notify_all();
      guard.unlock();
    }
    finish_job(j);
  }
  guard.lock();
  stop_ = true;
  changed_.notify_all();
  guard.unlock();
  for (std::thread &worker : pool) worker.join();
  for (brev_compressor &context : contexts) brev_compressor_destroy(&context);
  brev_compressor_destroy(&own);
}

// Options checked and defaulted; false for options that no call can honour.
bool read_options(const brev_options *options, settings &out) {
  if (options == nullptr) return true;
  out.flags = options->flags;
  const int level = brev_level_of(options->flags);
  if (level == 0) return false;
  out.min_match_size =
      options->min_match_size == 0 ? brev_default_min_match(level) : options->min_match_size;
  out.format_version = options->format_version == 0 ? BREV_FORMAT_VERSION : options->format_version;
  out.threads = options->threads == 0 ? 1 : options->threads;
  if (options->max_offset != 0 && !brev_is_offset_limit(options->max_offset)) return false;
  out.max_offset = options->max_offset;
  const size_t reach =
      brev_get_prefix_history(options->prefix, options->prefix_size, options->flags, nullptr, 0);
  if (reach == (size_t)-1) return false;
  out.prefix = options->prefix;
  out.prefix_given = options->prefix_size;
  out.prefix_size = static_cast<int>(reach);
  out.progress = options->progress;
  out.progress_opaque = options->progress_opaque;
  return true;
}

size_t compress_jobs(brev_job *jobs, size_t job_count, const settings &options,
                     unsigned char *in_place) {
  // Format 2 is the only block format with a compressor here; a stream of another version would
  // hold raw blocks only. A level out of range is refused here for the calls without options.
  if (!brev_format_is_built(options.format_version) || brev_level_of(options.flags) == 0) {
    for (size_t j = 0; j < job_count; j++) {
      jobs[j].result = kFail;
      jobs[j].summary = empty_summary();
      jobs[j].summary.error = BREV_ERROR_ARGUMENT;
    }
    return job_count;
  }
  frame_writer writer(jobs, job_count, options, in_place);
  writer.run();
  size_t failed = 0;
  for (size_t j = 0; j < job_count; j++) failed += jobs[j].result == kFail ? 1 : 0;
  return failed;
}

size_t compress_one(const unsigned char *input, unsigned char *output, size_t input_size,
                    size_t output_capacity, const settings &options, unsigned char *in_place,
                    brev_summary *summary) {
  brev_job job{input, input_size, output, output_capacity, kFail, {}};
  compress_jobs(&job, 1, options, in_place);
  if (summary != nullptr) *summary = job.summary;
  return job.result;
}

}  // namespace

size_t brev_get_max_compressed_size_inmem(size_t input_size) {
  if (input_size > kMaxInputSize) return kFail;
  const size_t blocks = (input_size + BREV_BLOCK_SIZE - 1) / BREV_BLOCK_SIZE;
  const auto frame = static_cast<size_t>(brev_get_frame_size());
  return static_cast<size_t>(brev_get_header_size()) + blocks * frame + frame + input_size;
}

size_t brev_compress_inmem(const unsigned char *input, unsigned char *output, size_t input_size,
                           size_t output_capacity, uint32_t flags, int min_match_size,
                           int format_version) try {
  settings options;
  options.flags = flags;
  options.min_match_size = min_match_size;
  options.format_version = format_version;
  unsigned char *in_place =
      (flags & BREV_FLAG_REVERSE) != 0 ? nullptr : const_cast<unsigned char *>(input);
  return compress_one(input, output, input_size, output_capacity, options, in_place, nullptr);
}
BREV_C_ENTRY_GUARD([](int) { return kFail; })

size_t brev_compress_inmem_mt(const unsigned char *input, unsigned char *output, size_t input_size,
                              size_t output_capacity, uint32_t flags, int min_match_size,
                              int format_version, int threads, brev_progress_fn progress,
                              void *progress_opaque) try {
  settings options;
  options.flags = flags;
  options.min_match_size = min_match_size;
  options.format_version = format_version;
  options.threads = threads;
  options.progress = progress;
  options.progress_opaque = progress_opaque;
  return compress_one(input, output, input_size, output_capacity, options, nullptr, nullptr);
}
BREV_C_ENTRY_GUARD([](int) { return kFail; })

size_t brev_compress_inmem_ex(const unsigned char *input, unsigned char *output, size_t input_size,
                              size_t output_capacity, const brev_options *options,
                              brev_summary *summary) try {
  settings checked;
  if (!read_options(options, checked)) {
    if (summary != nullptr) {
      *summary = empty_summary();
      summary->error = BREV_ERROR_ARGUMENT;
    }
    return kFail;
  }
  return compress_one(input, output, input_size, output_capacity, checked, nullptr, summary);
}
BREV_C_ENTRY_GUARD([summary](int error) {
  if (summary != nullptr) {
    *summary = empty_summary();
    summary->error = error;
  }
  return kFail;
})

size_t brev_compress_inmem_jobs(brev_job *jobs, size_t job_count, const brev_options *options) try {
  if (jobs == nullptr) return job_count;  // nowhere to report: every job counts as failed
  settings checked;
  if (!read_options(options, checked)) {
    for (size_t j = 0; j < job_count; j++) {
      jobs[j].result = kFail;
      jobs[j].summary = empty_summary();
      jobs[j].summary.error = BREV_ERROR_ARGUMENT;
    }
    return job_count;
  }
  return compress_jobs(jobs, job_count, checked, nullptr);
}
BREV_C_ENTRY_GUARD([jobs, job_count](int error) {
  for (size_t j = 0; j < job_count; j++) {
    jobs[j].result = kFail;
    jobs[j].summary = empty_summary();
    jobs[j].summary.error = error;
  }
  return job_count;
})
