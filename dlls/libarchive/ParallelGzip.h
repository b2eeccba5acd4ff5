// A gzip stream compressed on several processors, as pigz does: the data is cut into chunks that
// worker threads deflate at once, each primed with the 32 KiB before it and ended on a byte
// boundary, so that the pieces, written in order, form one deflate stream in one gzip member
// (readable by every gzip reader, and as small as one thread's output but for a few bytes per
// chunk).
#pragma once

#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <vector>

#include "dlls/zip32j/DeflatePool.h"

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
  int Submit(bool last);
  // Writes finished chunks, oldest first, until at most keep are in flight.
  int Drain(std::size_t keep);

  int fd_;
  int level_;
  std::size_t maxInFlight_;
  std::deque<std::unique_ptr<TChunkJob>> inFlight_;
  TByteBuffer current_;
  std::size_t currentSize_ = 0;
  std::vector<std::uint8_t> window_;  // the last 32 KiB of input, the next chunk's dictionary
  std::uint32_t crc_ = 0;
  std::uint64_t total_ = 0;
  // Declared last: destroyed first, so its threads stop before the jobs they hold are freed.
  TDeflatePool pool_;
};

}  // namespace dlls::la
