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
constexpr std::size_t kWindowSize = 32 * 1024;
// Magic, deflate, no flags, no time, no extra flags, made on Unix.
constexpr std::uint8_t kHeader[10] = {0x1f, 0x8b, 8, 0, 0, 0, 0, 0, 0, 3};

void PutU32(std::uint8_t* out, std::uint32_t value) {
  for (int i = 0; i < 4; ++i) out[i] = static_cast<std::uint8_t>(value >> (8 * i));
}

}  // namespace

int TParallelGzip::WorkerThreads() {
  const unsigned processors = std::thread::hardware_concurrency();
  return processors <= 1 ? 0 : static_cast<int>(std::min(processors, 4u));
}

TParallelGzip::TParallelGzip(int fd, int level, int threads)
    : fd_(fd),
      level_(std::clamp(level, 0, 9)),
      maxInFlight_(static_cast<std::size_t>(std::max(threads, 1)) * 2),
      current_(std::make_unique_for_overwrite<std::uint8_t[]>(kChunkSize)),
      pool_(threads) {}

TParallelGzip::~TParallelGzip() {
  // Unfinished: wait for the workers' jobs before they are freed.
  for (const auto& job : inFlight_) pool_.Wait(job.get());
}

int TParallelGzip::Write(const std::uint8_t* data, std::size_t size) {
  if (total_ == 0 && currentSize_ == 0 && inFlight_.empty() && size > 0) {
    if (const int error = WriteAll(fd_, kHeader, sizeof kHeader); error != 0) return error;
  }
  crc_ = static_cast<std::uint32_t>(::crc32_z(crc_, data, size));
  total_ += size;
  while (size > 0) {
    const std::size_t take = std::min(size, kChunkSize - currentSize_);
    std::memcpy(current_.get() + currentSize_, data, take);
    currentSize_ += take;
    data += take;
    size -= take;
    if (currentSize_ == kChunkSize) {
      if (const int error = Submit(false); error != 0) return error;
    }
  }
  return 0;
}

int TParallelGzip::Submit(bool last) {
  auto job = std::make_unique<TChunkJob>();
  job->Mode = TChunkJob::TMode::DeflateChunk;
  job->Level = level_;
  job->Last = last;
  job->Dictionary = window_;
  // The next chunk's dictionary: the end of this one (and of the window before, if short).
  const std::size_t fromChunk = std::min(currentSize_, kWindowSize);
  const std::size_t fromWindow = std::min(window_.size(), kWindowSize - fromChunk);
  std::vector<std::uint8_t> next(window_.end() - static_cast<std::ptrdiff_t>(fromWindow),
                                 window_.end());
  next.insert(next.end(), current_.get() + currentSize_ - fromChunk, current_.get() + currentSize_);
  window_ = std::move(next);
  job->Input = std::move(current_);
  job->InputSize = currentSize_;
  current_ = std::make_unique_for_overwrite<std::uint8_t[]>(kChunkSize);
  currentSize_ = 0;
  pool_.Submit(job.get());
  inFlight_.push_back(std::move(job));
  return Drain(maxInFlight_);
}

int TParallelGzip::Drain(std::size_t keep) {
  while (inFlight_.size() > keep) {
    TChunkJob* job = inFlight_.front().get();
    pool_.Wait(job);
    if (job->Failed) return EIO;
    if (const int error = WriteAll(fd_, job->Output.get(), job->OutputSize); error != 0) {
      return error;
    }
    inFlight_.pop_front();
  }
  return 0;
}

int TParallelGzip::Finish() {
  if (total_ == 0 && inFlight_.empty()) {
    if (const int error = WriteAll(fd_, kHeader, sizeof kHeader); error != 0) return error;
  }
  if (const int error = Submit(true); error != 0) return error;
  if (const int error = Drain(0); error != 0) return error;
  std::uint8_t trailer[8];
  PutU32(trailer, crc_);
  PutU32(trailer + 4, static_cast<std::uint32_t>(total_));
  return WriteAll(fd_, trailer, sizeof trailer);
}

}  // namespace dlls::la
