/*
 * Write fills a 1 MiB buffer, and Submit hands each full buffer to the pool together with its CRC.
 * Drain writes finished chunks strictly in submission order, each as its own gzip member, so the
 * output order never depends on which worker finishes first. Finish submits the partial last chunk
 * and drains everything.
 */
#include "dlls/libarchive/ParallelGzip.h"

#include <zlib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <thread>

#include "dlls/common/FileUtil.h"

namespace dlls::la {
namespace {

constexpr std::size_t kChunkSize = 1 << 20;
// The largest length a stored block's 16-bit LEN field can hold.
constexpr std::size_t kStoredBlock = 65535;
// Magic, deflate, no flags, no time, no extra flags, made on Unix.
constexpr std::uint8_t kHeader[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};

void PutU32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

// Data that did not shrink, as deflate's stored blocks (an empty final one for no data).
int WriteStored(int fd, const std::uint8_t* data, std::size_t size) {
  // Each block header is a byte with only the final bit (set on the last block) and stored type
  // 00, then LEN and its complement NLEN, low byte first. For example, 100000 bytes become a
  // 65535-byte block followed by a final 34465-byte block.
  do {
    const std::size_t take = std::min(size, kStoredBlock);
    const auto length = static_cast<std::uint16_t>(take);
    const auto inverse = static_cast<std::uint16_t>(~length);
    const std::uint8_t header[5] = {
        static_cast<std::uint8_t>(take == size ? 1 : 0), static_cast<std::uint8_t>(length),
        static_cast<std::uint8_t>(length >> 8), static_cast<std::uint8_t>(inverse),
        static_cast<std::uint8_t>(inverse >> 8)};
    if (const int error = WriteAll(fd, header, sizeof header); error != 0) return error;
    if (const int error = WriteAll(fd, data, take); error != 0) return error;
    data += take;
    size -= take;
  } while (size > 0);
  return 0;
}

}  // namespace

int TParallelGzip::WorkerThreads() {
  const unsigned processors = std::thread::hardware_concurrency();
  // 8 processors give 4 threads, 2 give 2, and 1 gives 0.
  return processors <= 1 ? 0 : static_cast<int>(std::min(processors, 4u));
}

// Twice the thread count (2 with no threads) bounds how many chunks wait in flight before Submit
// waits on the oldest.
TParallelGzip::TParallelGzip(int fd, int level, int threads)
    : fd_(fd),
      level_(std::clamp(level, 0, 9)),
      maxInFlight_(static_cast<std::size_t>(std::max(threads, 1)) * 2),
      current_(std::make_unique_for_overwrite<std::uint8_t[]>(kChunkSize)),
      pool_(threads) {}

TParallelGzip::~TParallelGzip() {
  // Unfinished: wait for the workers' jobs before they are freed.
  for (const TChunk& chunk : inFlight_) pool_.Wait(chunk.Job.get());
}

int TParallelGzip::Write(const std::uint8_t* data, std::size_t size) {
  while (size > 0) {
    const std::size_t take = std::min(size, kChunkSize - currentSize_);
    std::memcpy(current_.get() + currentSize_, data, take);
    currentSize_ += take;
    data += take;
    size -= take;
    if (currentSize_ == kChunkSize) {
      if (const int error = Submit(); error != 0) return error;
    }
  }
  return 0;
}

int TParallelGzip::Submit() {
  TChunk chunk;
  // The CRC is computed on this thread before the buffer moves into the job; zlib's crc32_z gives
  // the value the gzip trailer needs.
  chunk.Crc = static_cast<std::uint32_t>(::crc32_z(0, current_.get(), currentSize_));
  chunk.Job = std::make_unique<TChunkJob>();
  chunk.Job->Mode = TChunkJob::TMode::DeflateWhole;
  chunk.Job->Level = level_;
  chunk.Job->Input = std::move(current_);
  chunk.Job->InputSize = currentSize_;
  current_ = std::make_unique_for_overwrite<std::uint8_t[]>(kChunkSize);
  currentSize_ = 0;
  written_ = true;
  pool_.Submit(chunk.Job.get());
  inFlight_.push_back(std::move(chunk));
  // Keeps the backlog bounded: with 4 threads, a ninth chunk in flight makes the oldest one be
  // written out.
  return Drain(maxInFlight_);
}

int TParallelGzip::WriteMember(const TChunk& chunk) {
  const TChunkJob& job = *chunk.Job;
  if (const int error = WriteAll(fd_, kHeader, sizeof kHeader); error != 0) return error;
  // An empty chunk (Finish with no data) is written as one empty final stored block rather than
  // from the job's output.
  const int error = job.StoredInstead || job.InputSize == 0
                        ? WriteStored(fd_, job.Input.get(), job.InputSize)
                        : WriteAll(fd_, job.Output.get(), job.OutputSize);
  if (error != 0) return error;
  std::uint8_t trailer[8];
  PutU32(trailer, chunk.Crc);
  // The trailer length is the input size mod 2^32; a chunk is at most 1 MiB, so the value is
  // exact.
  PutU32(trailer + 4, static_cast<std::uint32_t>(job.InputSize));
  return WriteAll(fd_, trailer, sizeof trailer);
}

int TParallelGzip::Drain(std::size_t keep) {
  while (inFlight_.size() > keep) {
    TChunkJob* job = inFlight_.front().Job.get();
    pool_.Wait(job);
    // A failed compression ends the stream with EIO, and nothing after it is written.
    if (job->Failed) return EIO;
    if (const int error = WriteMember(inFlight_.front()); error != 0) return error;
    inFlight_.pop_front();
  }
  return 0;
}

int TParallelGzip::Finish() {
  // No data at all is still one (empty) member.
  if (currentSize_ > 0 || !written_) {
    if (const int error = Submit(); error != 0) return error;
  }
  return Drain(0);
}

}  // namespace dlls::la
