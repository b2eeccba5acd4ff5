// Worker threads that deflate chunks: whole small members with libdeflate, the chunks of large
// members with zlib (each primed with the 32 KiB before it and ended on a byte boundary, so the
// pieces form one deflate stream).
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "dlls/common/ByteBuffer.h"

struct libdeflate_compressor;

namespace dlls {

struct TChunkJob {
  enum class TMode { Store, DeflateWhole, DeflateChunk };
  TMode Mode = TMode::Store;
  int Level = 6;
  bool Last = true;  // the member's last chunk
  TByteBuffer Input;
  std::size_t InputSize = 0;
  std::vector<std::uint8_t> Dictionary;  // DeflateChunk: the input just before this chunk
  // Allocated without being filled: only the pages the compressor writes become resident.
  TByteBuffer Output;
  std::size_t OutputSize = 0;
  bool StoredInstead = false;  // DeflateWhole that did not shrink
  bool Failed = false;
  std::atomic<bool> Done = false;  // set by the worker, read by the writer
};

class TDeflatePool {
 public:
  explicit TDeflatePool(int threads);
  ~TDeflatePool();
  TDeflatePool(const TDeflatePool&) = delete;
  TDeflatePool& operator=(const TDeflatePool&) = delete;

  // The job must stay alive until Wait has returned for it.
  void Submit(TChunkJob* job);
  void Wait(TChunkJob* job);

 private:
  void Run(std::stop_token stop);

  std::mutex mutex_;
  std::condition_variable_any work_;
  std::condition_variable done_;
  std::deque<TChunkJob*> pending_;
  std::vector<std::jthread> threads_;
};

// Compresses one job on the calling thread.
void RunChunkJob(TChunkJob& job);

// The calling thread's libdeflate compressor of a level (0 to 12), made on first use and freed
// with the thread; null when it cannot be made.
libdeflate_compressor* ThreadCompressor(int level);

}  // namespace dlls
