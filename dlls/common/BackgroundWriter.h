// Writes one file on a thread of its own, in the order the pieces are handed over, so that the
// caller reads and checks its next input while the last is being written: on two processors
// packing stored data then takes about as long as reading it alone. The queue is bounded:
// handing over waits while more than the limit waits to be written.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

#include "dlls/common/ByteBuffer.h"

namespace dlls {

class TBackgroundWriter {
 public:
  TBackgroundWriter(int fd, std::size_t maxQueuedBytes);
  // Drops what is not written yet and stops the thread: on a failed or cancelled pack.
  ~TBackgroundWriter();
  TBackgroundWriter(const TBackgroundWriter&) = delete;
  TBackgroundWriter& operator=(const TBackgroundWriter&) = delete;

  // Appends the first size bytes of data to the file. Once written (or dropped) the buffer goes
  // back to home, or is freed when home is null; home must outlive this writer.
  void Append(TByteBuffer data, std::size_t size, TBufferPool* home);
  // Writes bytes over earlier ones, after everything handed over before.
  void WriteAt(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size);
  // Waits until everything handed over is written: 0, or the errno of the first failed write.
  int Finish();
  // The errno of the first failed write so far, 0 while none failed; after one, nothing more is
  // written.
  int Error() const { return error_.load(std::memory_order_relaxed); }

 private:
  struct TPiece {
    TByteBuffer Data;
    std::size_t Size = 0;
    TBufferPool* Home = nullptr;
    std::int64_t At = -1;  // where a WriteAt goes; -1 for an append
  };

  void Push(TPiece piece);
  void Run();
  int WriteBatch(std::vector<TPiece>& batch) const;

  const int fd_;
  const std::size_t maxQueuedBytes_;
  std::mutex mutex_;
  std::condition_variable ready_;  // pieces to write, or stopping
  std::condition_variable space_;  // room in the queue, or everything written
  std::deque<TPiece> queue_;
  std::size_t unwrittenBytes_ = 0;   // queued or being written
  std::size_t unwrittenPieces_ = 0;  // the same, counted in pieces
  bool stopping_ = false;
  std::atomic<int> error_ = 0;
  std::thread thread_;  // last: started once everything above is ready
};

}  // namespace dlls
