/*
 * Producers hand over pieces through Append and WriteAt, which Push them onto a deque guarded by
 * mutex_ and wake the thread running Run. Run takes either a single WriteAt piece or a run of up
 * to kMaxBatch appends and writes it outside the lock. It then sends each buffer back to its pool
 * and lowers the unwritten counts, waking Push and Finish through space_. Once a write fails,
 * later batches are still taken and accounted for but not written, so Finish can return the first
 * errno.
 */
#include "dlls/common/BackgroundWriter.h"

#include <sys/uio.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include "dlls/common/FileUtil.h"

namespace dlls {
namespace {

// Appends that wait together go out in one call.
constexpr std::size_t kMaxBatch = 64;

// Writes the pieces in full; 0 or the errno of the failure.
int WriteVector(int fd, iovec* at, int count) {
  // writev may write only part of the pieces, so each round skips the pieces written in full and
  // trims the first partly written one: with pieces of 10 and 20 bytes and 15 written, the first
  // is dropped (left 5) and the second starts 5 bytes in with 15 left.
  while (count > 0) {
    const ssize_t written = ::writev(fd, at, count);
    // An interrupted call wrote nothing and is simply retried.
    if (written < 0 && errno == EINTR) continue;
    if (written < 0) return errno;
    // Writing nothing while pieces remain would loop forever, so it counts as an I/O error.
    if (written == 0) return EIO;
    auto left = static_cast<std::size_t>(written);
    while (count > 0 && left >= at->iov_len) {
      left -= at->iov_len;
      ++at;
      --count;
    }
    if (count > 0) {
      at->iov_base = static_cast<std::uint8_t*>(at->iov_base) + left;
      at->iov_len -= left;
    }
  }
  return 0;
}

}  // namespace

// thread_ is the last member, so Run starts only after the fields it uses are built.
TBackgroundWriter::TBackgroundWriter(int fd, std::size_t maxQueuedBytes)
    : fd_(fd), maxQueuedBytes_(maxQueuedBytes), thread_([this] { Run(); }) {}

TBackgroundWriter::~TBackgroundWriter() {
  {
    std::lock_guard lock(mutex_);
    stopping_ = true;
  }
  ready_.notify_all();
  thread_.join();
}

void TBackgroundWriter::Append(TByteBuffer data, std::size_t size, TBufferPool* home) {
  Push({std::move(data), size, home, -1});
}

void TBackgroundWriter::WriteAt(std::uint64_t offset, const std::uint8_t* bytes, std::size_t size) {
  // The caller's bytes are copied because they are written later, on the thread; a null home means
  // the copy is freed afterwards.
  TByteBuffer copy = std::make_unique_for_overwrite<std::uint8_t[]>(size);
  std::memcpy(copy.get(), bytes, size);
  Push({std::move(copy), size, nullptr, static_cast<std::int64_t>(offset)});
}

void TBackgroundWriter::Push(TPiece piece) {
  {
    std::unique_lock lock(mutex_);
    // A piece is accepted whenever the unwritten total is at most the limit, so one large piece
    // can take the total past it. Waiting also ends after an error, so producers are not blocked
    // while nothing is being written.
    space_.wait(lock, [this] { return unwrittenBytes_ <= maxQueuedBytes_ || Error() != 0; });
    unwrittenBytes_ += piece.Size;
    ++unwrittenPieces_;
    queue_.push_back(std::move(piece));
  }
  ready_.notify_one();
}

int TBackgroundWriter::Finish() {
  std::unique_lock lock(mutex_);
  // Counting pieces rather than checking the queue also covers a batch that has been taken off the
  // queue and is still being written.
  space_.wait(lock, [this] { return unwrittenPieces_ == 0; });
  return Error();
}

void TBackgroundWriter::Run() {
  std::vector<TPiece> batch;
  batch.reserve(kMaxBatch);
  for (;;) {
    {
      std::unique_lock lock(mutex_);
      ready_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      if (stopping_) {
        // Nothing more is written; the buffers still go home, while their pools exist.
        for (TPiece& piece : queue_) {
          if (piece.Home != nullptr) piece.Home->Give(std::move(piece.Data));
        }
        queue_.clear();
        return;
      }
      // The first piece is always taken. More are added only while both it and the next piece are
      // appends, so a WriteAt always goes alone and keeps its place in the order.
      do {
        batch.push_back(std::move(queue_.front()));
        queue_.pop_front();
      } while (batch.front().At < 0 && batch.size() < kMaxBatch && !queue_.empty() &&
               queue_.front().At < 0);
    }
    // After the first error the batch is dropped unwritten, but its counts are still released
    // below so that Finish returns.
    const int error = Error() == 0 ? WriteBatch(batch) : 0;
    std::size_t bytes = 0;
    for (TPiece& piece : batch) {
      bytes += piece.Size;
      if (piece.Home != nullptr) piece.Home->Give(std::move(piece.Data));
    }
    const std::size_t pieces = batch.size();
    batch.clear();
    {
      std::lock_guard lock(mutex_);
      // Only the first failure is kept.
      if (error != 0 && Error() == 0) error_.store(error, std::memory_order_relaxed);
      unwrittenBytes_ -= bytes;
      unwrittenPieces_ -= pieces;
    }
    // Both Push and Finish wait on space_, so all waiters are woken.
    space_.notify_all();
  }
}

int TBackgroundWriter::WriteBatch(std::vector<TPiece>& batch) const {
  // A positioned piece is always alone in its batch.
  if (batch.front().At >= 0) {
    const TPiece& patch = batch.front();
    return PWriteAll(fd_, patch.Data.get(), patch.Size, static_cast<std::uint64_t>(patch.At));
  }
  iovec pieces[kMaxBatch];
  int count = 0;
  for (const TPiece& piece : batch) {
    // Empty appends are left out; a batch of only empty pieces gives count 0, which WriteVector
    // returns as success.
    if (piece.Size > 0) pieces[count++] = {piece.Data.get(), piece.Size};
  }
  return WriteVector(fd_, pieces, count);
}

}  // namespace dlls
