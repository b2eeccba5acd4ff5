/*
 * Runs chunk jobs on worker threads fed from one queue, or inline in Submit when the pool has no
 * threads. Each job is stored as is, compressed whole with libdeflate, or compressed as one raw
 * zlib deflate chunk. Submit queues a job under the mutex and wakes one worker. The worker runs
 * the job, sets Done under the same mutex and wakes every waiter; Wait blocks until that job's
 * flag is set.
 */
#include "dlls/deflate/DeflatePool.h"

#include <libdeflate.h>
#include <zlib.h>

#include <algorithm>
#include <array>

namespace dlls {
namespace {

struct TCompressorFree {
  void operator()(libdeflate_compressor* compressor) const {
    libdeflate_free_compressor(compressor);
  }
};
using TCompressorPtr = std::unique_ptr<libdeflate_compressor, TCompressorFree>;

}  // namespace

libdeflate_compressor* ThreadCompressor(int level) {
  // One slot per libdeflate level 0 to 12; at() throws std::out_of_range for any other level.
  thread_local std::array<TCompressorPtr, 13> compressors;
  TCompressorPtr& slot = compressors.at(static_cast<std::size_t>(level));
  if (!slot) slot.reset(libdeflate_alloc_compressor(level));
  return slot.get();
}

namespace {

// libdeflate's levels compress better than zlib's (and zip's) of the same number; these give
// archives no larger than zip's at that level, measured on source code and documentation, at
// the lowest cost (9 included: libdeflate 8 already beats zip -9).
int LibdeflateLevel(int zipLevel) {
  // Indexed by zip level, after clamping to 0..9: zip 9 and zip 7 both map to libdeflate 8, and
  // zip 3 maps to 2.
  constexpr int kLevels[] = {0, 1, 1, 2, 4, 6, 7, 8, 8, 8};
  return kLevels[std::clamp(zipLevel, 0, 9)];
}

void DeflateWhole(TChunkJob& job) {
  libdeflate_compressor* compressor = ThreadCompressor(LibdeflateLevel(job.Level));
  if (compressor == nullptr) {
    job.Failed = true;
    return;
  }
  // Output of at least the input's size is useless: such members are stored instead.
  const std::size_t capacity = job.InputSize;
  job.Output = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  const std::size_t size = libdeflate_deflate_compress(compressor, job.Input.get(), job.InputSize,
                                                       job.Output.get(), capacity);
  // libdeflate returns 0 when the result does not fit in capacity. This also covers empty input,
  // whose capacity is 0.
  if (size == 0 || size >= job.InputSize) {
    job.StoredInstead = true;
    job.Output.reset();
    return;
  }
  job.OutputSize = size;
}

void DeflateChunk(TChunkJob& job) {
  z_stream stream{};
  // Negative window bits give raw deflate with no zlib header or trailer, so chunks can be joined
  // into one stream.
  if (deflateInit2(&stream, job.Level, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) {
    job.Failed = true;
    return;
  }
  if (!job.Dictionary.empty()) {
    deflateSetDictionary(&stream, job.Dictionary.data(), static_cast<uInt>(job.Dictionary.size()));
  }
  // deflateBound plus a margin, so that one deflate call can take the whole chunk.
  const std::size_t capacity = deflateBound(&stream, static_cast<uLong>(job.InputSize)) + 64;
  job.Output = std::make_unique_for_overwrite<std::uint8_t[]>(capacity);
  stream.next_in = job.Input.get();
  stream.avail_in = static_cast<uInt>(job.InputSize);
  stream.next_out = job.Output.get();
  stream.avail_out = static_cast<uInt>(capacity);
  // Z_SYNC_FLUSH ends a middle chunk on a byte boundary without a final block; only the last chunk
  // finishes the stream.
  const int status = deflate(&stream, job.Last ? Z_FINISH : Z_SYNC_FLUSH);
  const bool complete =
      job.Last ? status == Z_STREAM_END : (status == Z_OK && stream.avail_in == 0);
  job.OutputSize = stream.total_out;
  deflateEnd(&stream);
  if (!complete) job.Failed = true;
}

}  // namespace

void RunChunkJob(TChunkJob& job) {
  switch (job.Mode) {
    case TChunkJob::TMode::Store:
      break;
    case TChunkJob::TMode::DeflateWhole:
      DeflateWhole(job);
      break;
    case TChunkJob::TMode::DeflateChunk:
      DeflateChunk(job);
      break;
  }
}

TDeflatePool::TDeflatePool(int threads) {
  for (int i = 0; i < threads; ++i) {
    threads_.emplace_back([this](std::stop_token stop) { Run(stop); });
  }
}

TDeflatePool::~TDeflatePool() {
  // The jthread members then join as the object is destroyed, after each worker leaves its wait.
  for (std::jthread& thread : threads_) thread.request_stop();
  work_.notify_all();
}

void TDeflatePool::Submit(TChunkJob* job) {
  if (threads_.empty()) {
    RunChunkJob(*job);
    job->Done = true;
    return;
  }
  {
    std::lock_guard lock(mutex_);
    pending_.push_back(job);
  }
  work_.notify_one();
}

void TDeflatePool::Wait(TChunkJob* job) {
  std::unique_lock lock(mutex_);
  // A job Submit ran inline already has Done set, so the wait returns at once.
  done_.wait(lock, [job] { return job->Done.load(); });
}

void TDeflatePool::Run(std::stop_token stop) {
  for (;;) {
    TChunkJob* job = nullptr;
    {
      std::unique_lock lock(mutex_);
      if (!work_.wait(lock, stop, [this] { return !pending_.empty(); })) return;
      job = pending_.front();
      pending_.pop_front();
    }
    RunChunkJob(*job);
    {
      std::lock_guard lock(mutex_);
      // Set under the mutex so that a Wait testing the flag cannot miss the notification below.
      job->Done = true;
    }
    done_.notify_all();
  }
}

}  // namespace dlls
