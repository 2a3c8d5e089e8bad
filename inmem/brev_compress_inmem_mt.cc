// Whole-buffer compression on several threads, writing exactly the stream that
// brev_compress_inmem writes.
//
// Why it can: a block's compressed form depends only on its bytes, its history (the whole
// previous block of the input, never of the output) and the flags; nothing carries over from one
// block to the next inside a context. So blocks can be compressed out of order on separate
// contexts and placed in order afterwards.
//
// Outline. The caller's thread and threads - 1 workers each own a context. They take blocks in
// order from a shared counter and compress each into a slot of a small ring, with the room of a
// whole block. The caller's thread also places the slots in the output in block order, framing
// them just as the single-threaded walk does; while the next block to place is not ready it
// compresses blocks itself. The ring bounds the memory in flight: a block is taken only when its
// slot has been placed.
//
// Each thread compresses a private copy of the block and its history. Reverse mode reverses a
// block in place while it is matched, and the same input bytes are the history of the next block,
// which another thread may be reading at that moment; with private copies the caller's input is
// never written at all.
//
// Room. The single-threaded walk gives each block min(left - 2 frames, 65,536) bytes of room, and
// the room changes nothing but the writer's checks: the parse is the same whatever the room. The
// writer checks, before each command, that the command's size in bits rounded up to whole bytes
// fits; what it then appends falls short of that by one byte at most (a nibble that fills the
// low half of a byte opened earlier). So no check ever asks for more than one byte past the end of
// the block as finally written, and a slot's result tells the outcome with the exact room:
//   - failed, or larger than the room: it fails there too (the checks only get stricter);
//   - at least one byte under the room: the very same bytes, copied from the slot;
//   - exactly the room: it may fit or not, so it is compressed again at its final place.
// With an output of the bound's size a block's room is at least its own length, so only a block
// that does not compress at all ever meets the last case.
#include <algorithm>
#include <cassert>
#include <climits>
#include <condition_variable>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>
#include <vector>

#include "brev.h"

namespace {

constexpr size_t kFailure = static_cast<size_t>(-1);
constexpr size_t kBlock = BREV_BLOCK_SIZE;
// The most that a room check of the framed writer asks beyond the block's final size (see Room).
constexpr int kWriterRoomSlack = 1;

int clamp_room(size_t capacity, size_t used) {
  if (used >= capacity) return 0;
  return static_cast<int>(std::min(capacity - used, static_cast<size_t>(INT_MAX)));
}

// Work shared by the threads of one call. Fields below `lock` are guarded by it.
struct mt_job {
  const unsigned char *input;
  size_t input_size;
  size_t block_count;
  size_t slot_count;
  std::unique_ptr<unsigned char[]> slot_bytes;  // slot_count blocks of room
  std::unique_ptr<int[]> slot_result;           // compressed size, or -1
  std::unique_ptr<size_t[]> slot_block;         // block index + 1 once the slot is filled

  std::mutex lock;
  std::condition_variable changed;
  size_t next_block = 0;  // next block to hand out
  size_t placed = 0;      // blocks already placed in the output
  bool stop = false;

  int block_length(size_t block) const {
    return static_cast<int>(std::min(input_size - block * kBlock, kBlock));
  }
  int history_length(size_t block) const { return block == 0 ? 0 : static_cast<int>(kBlock); }
  unsigned char *slot(size_t block) { return slot_bytes.get() + (block % slot_count) * kBlock; }

  // Whether a block may be handed out now (with `lock` held).
  bool can_take() const {
    return !stop && next_block < block_count && next_block < placed + slot_count;
  }
};

// Copies a block and its history into `window` (BREV_WINDOW_SIZE bytes) and compresses it.
int compress_copy(brev_compressor *context, const mt_job &job, size_t block, unsigned char *window,
                  unsigned char *out, int room) {
  const int history = job.history_length(block);
  const int length = job.block_length(block);
  std::memcpy(window, job.input + block * kBlock - static_cast<size_t>(history),
              static_cast<size_t>(history + length));
  return brev_compressor_shrink_block(context, window, history, length, out, room);
}

// Compresses the block just taken into its slot and publishes it (called with `guard` held;
// releases it while compressing).
void compress_into_slot(mt_job &job, brev_compressor *context, unsigned char *window,
                        std::unique_lock<std::mutex> &guard) {
  const size_t block = job.next_block++;
  guard.unlock();
  const int packed =
      compress_copy(context, job, block, window, job.slot(block), static_cast<int>(kBlock));
  guard.lock();
  job.slot_result[block % job.slot_count] = packed;
  job.slot_block[block % job.slot_count] = block + 1;
  job.changed.notify_all();
}

void run_worker(mt_job &job, brev_compressor *context, unsigned char *window) {
  std::unique_lock<std::mutex> guard(job.lock);
  for (;;) {
    job.changed.wait(
        guard, [&] { return job.can_take() || job.stop || job.next_block >= job.block_count; });
    if (!job.can_take()) break;
    compress_into_slot(job, context, window, guard);
  }
}

}  // namespace

size_t brev_compress_inmem_mt(const unsigned char *input, unsigned char *output, size_t input_size,
                              size_t output_capacity, uint32_t flags, int min_match_size,
                              int format_version, int threads, brev_progress_fn progress,
                              void *progress_opaque) {
  if (input_size > static_cast<size_t>(INT_MAX) || format_version != 2) return kFailure;
  if (threads <= 0) threads = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));

  if ((flags & BREV_FLAG_BARE_BLOCK) != 0) {
    // One block: nothing to share out. A private copy keeps the caller's input untouched.
    if (input_size > kBlock) return kFailure;
    std::unique_ptr<unsigned char[]> copy(new (std::nothrow) unsigned char[input_size + 1]);
    if (!copy) return kFailure;
    if (input_size > 0) std::memcpy(copy.get(), input, input_size);
    const size_t written = brev_compress_inmem(copy.get(), output, input_size, output_capacity,
                                               flags, min_match_size, format_version);
    if (written != kFailure && progress != nullptr)
      progress(progress_opaque, input_size, input_size);
    return written;
  }

  mt_job job;
  job.input = input;
  job.input_size = input_size;
  job.block_count = (input_size + kBlock - 1) / kBlock;
  const size_t workers =
      std::min(static_cast<size_t>(threads), std::max<size_t>(job.block_count, 1)) - 1;
  job.slot_count = 2 * (workers + 1) + 1;

  std::vector<std::unique_ptr<unsigned char[]>> windows;
  std::vector<brev_compressor> contexts;
  std::vector<std::thread> pool;
  try {
    job.slot_bytes = std::make_unique<unsigned char[]>(job.slot_count * kBlock);
    job.slot_result = std::make_unique<int[]>(job.slot_count);
    job.slot_block = std::make_unique<size_t[]>(job.slot_count);
    for (size_t i = 0; i <= workers; i++) {
      windows.push_back(std::make_unique<unsigned char[]>(BREV_WINDOW_SIZE));
    }
    contexts.resize(workers);
    pool.reserve(workers);
  } catch (const std::bad_alloc &) {
    return kFailure;
  }

  brev_compressor own;
  if (brev_compressor_init(&own, BREV_WINDOW_SIZE, min_match_size, format_version, flags) != 0) {
    return kFailure;
  }
  for (size_t i = 0; i < workers; i++) {
    if (brev_compressor_init(&contexts[i], BREV_WINDOW_SIZE, min_match_size, format_version,
                             flags) != 0) {
      contexts.resize(i);  // fewer workers; the caller's thread takes up the slack
      break;
    }
  }
  for (size_t i = 0; i < contexts.size(); i++) {
    try {
      pool.emplace_back(run_worker, std::ref(job), &contexts[i], windows[i + 1].get());
    } catch (const std::system_error &) {
      break;  // fewer threads than asked, same output
    }
  }

  bool failed = false;
  size_t written = 0;
  const int header = brev_encode_header(output, clamp_room(output_capacity, 0), format_version);
  if (header < 0) {
    failed = true;
  } else {
    written = static_cast<size_t>(header);
  }

  const auto frame_size = static_cast<size_t>(brev_get_frame_size());
  std::unique_lock<std::mutex> guard(job.lock);
  for (size_t block = 0; !failed && block < job.block_count; block++) {
    const size_t slot = block % job.slot_count;
    while (job.slot_block[slot] != block + 1) {
      if (job.can_take()) {
        compress_into_slot(job, &own, windows[0].get(), guard);
      } else {
        job.changed.wait(guard);
      }
    }
    int packed = job.slot_result[slot];
    guard.unlock();

    const int length = job.block_length(block);
    const int left = clamp_room(output_capacity, written);
    const int room = std::clamp(left - 2 * static_cast<int>(frame_size), 0, BREV_BLOCK_SIZE);
    unsigned char *frame_at = output + written;
    if (packed > room) {
      packed = -1;
    } else if (packed >= 0 && packed > room - kWriterRoomSlack) {
      packed = compress_copy(&own, job, block, windows[0].get(), frame_at + frame_size, room);
    } else if (packed >= 0) {
      std::memcpy(frame_at + frame_size, job.slot(block), static_cast<size_t>(packed));
    }

    if (packed >= 0) {
      const int frame = brev_encode_compressed_block_frame(frame_at, left, packed);
      if (frame < 0) {
        failed = true;
      } else {
        assert(static_cast<size_t>(frame) == frame_size);
        written += static_cast<size_t>(frame) + static_cast<size_t>(packed);
      }
    } else {
      const int frame = brev_encode_uncompressed_block_frame(frame_at, left, length);
      if (frame < 0 ||
          static_cast<size_t>(length) + written + static_cast<size_t>(frame) > output_capacity) {
        failed = true;
      } else {
        std::memcpy(frame_at + frame, input + block * kBlock, static_cast<size_t>(length));
        written += static_cast<size_t>(frame) + static_cast<size_t>(length);
      }
    }

    if (!failed && progress != nullptr) {
      progress(progress_opaque, block * kBlock + static_cast<size_t>(length), input_size);
    }
    guard.lock();
    job.placed = block + 1;
    job.changed.notify_all();
  }
  job.stop = true;
  job.changed.notify_all();
  guard.unlock();
  for (std::thread &worker : pool) worker.join();
  for (brev_compressor &context : contexts) brev_compressor_destroy(&context);
  brev_compressor_destroy(&own);

  if (!failed) {
    const int footer =
        brev_encode_footer_frame(output + written, clamp_room(output_capacity, written));
    if (footer < 0) {
      failed = true;
    } else {
      written += static_cast<size_t>(footer);
    }
  }
  if (!failed && job.block_count == 0 && progress != nullptr) progress(progress_opaque, 0, 0);
  return failed ? kFailure : written;
}
