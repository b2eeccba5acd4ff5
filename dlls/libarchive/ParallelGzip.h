// A gzip stream compressed on several processors: the data is cut into 1 MiB chunks that worker
// threads deflate at once with libdeflate, each written as a gzip member of its own; the members
// in order form one gzip file, which every gzip reader reads whole. libdeflate at the level the
// zip writer maps to compresses enough better than zlib to make up for the 32 KiB of history
// each chunk starts without, at little more than half zlib's cost.
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>

#include "dlls/deflate/DeflatePool.h"

namespace dlls::la {

class TParallelGzip {
 public:
  // Writes to fd (left open) at a zlib level 0-9 with that many worker threads (0: inline).
  TParallelGzip(int fd, int level, int threads);
  TParallelGzip(const TParallelGzip&) = delete;
  TParallelGzip& operator=(const TParallelGzip&) = delete;
  ~TParallelGzip();

  // 0 or the errno of a failed write (a compression failure counts as EIO).
  int Write(const std::uint8_t* data, std::size_t size);
  // Compresses what is left and writes the trailer; the stream is complete only then.
  int Finish();

  // The worker threads worth starting: one per processor, at most four; none on one processor,
  // where they would only take turns with the caller.
  static int WorkerThreads();

 private:
  struct TChunk {
    std::unique_ptr<TChunkJob> Job;
    std::uint32_t Crc = 0;
  };

  int Submit();
  // Writes finished chunks as gzip members, oldest first, until at most keep are in flight.
  int Drain(std::size_t keep);
  int WriteMember(const TChunk& chunk);

  int fd_;
  int level_;
  std::size_t maxInFlight_;
  std::deque<TChunk> inFlight_;
  TByteBuffer current_;
  std::size_t currentSize_ = 0;
  bool written_ = false;  // whether a member was written or is on its way
  // Declared last: destroyed first, so its threads stop before the jobs they hold are freed.
  TDeflatePool pool_;
};

}  // namespace dlls::la
