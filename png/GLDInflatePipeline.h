// Inflating on a second thread, ahead of the rows the caller's thread unfilters and converts,
// so that on two cores a large image takes about as long as inflating it alone.
#pragma once

#include <array>
#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "png/GLDZLIB.h"

namespace gldpng {

// Rows of one length, Count of them in a row; an image's rows are a list of these.
struct TGLDRowRun {
  std::size_t Length;
  std::int64_t Count;
};

// The inflating thread makes exactly the stage reads TGLDInflater::Read would make for the
// planned rows, each into a slot of a small ring. The caller's thread takes rows from the
// slots and, before it uses a slot, replays on its own stream the input fills that the slot
// took, so the stream's position and flags move row for row as they do on one thread.
class TGLDInflatePipeline {
 public:
  static constexpr std::size_t kSlots = 4;
  static constexpr std::size_t kSlotSize = TGLDInflater::kStageSize;
  // One input fill on the caller's stream, its data unused; non-zero fails the read.
  using TReplay = std::function<int()>;

  // Allocates the slots; throws std::bad_alloc.
  TGLDInflatePipeline();
  // Stops the thread and waits for it.
  ~TGLDInflatePipeline();
  TGLDInflatePipeline(const TGLDInflatePipeline&) = delete;
  TGLDInflatePipeline& operator=(const TGLDInflatePipeline&) = delete;

  // Whether plan suits the pipeline: no row as long as a slot (those bypass the stage).
  static bool Fits(const std::vector<TGLDRowRun>& plan);
  // Starts inflating plan with inflater, whose fill runs on the new thread from then on and
  // must touch nothing the caller's thread uses; throws std::system_error without a thread.
  void Start(TGLDInflater& inflater, std::vector<TGLDRowRun> plan);
  // Takes the next n bytes as TGLDInflater::Read would: 0, or the same failure codes.
  int Read(std::uint8_t* dest, std::size_t n, const TReplay& replay);

 private:
  struct TSlot {
    TAlignedBytes Data;
    std::size_t Produced = 0;
    int Result = 0;
    std::uint64_t Fills = 0;
  };

  // The thread's body: InflatePlan, then the end (and any exception) made known.
  void Produce(TGLDInflater& inflater, const std::vector<TGLDRowRun>& plan);
  void InflatePlan(TGLDInflater& inflater, const std::vector<TGLDRowRun>& plan);
  // The slot to inflate into next, or none once stopped.
  TSlot* AwaitFree();
  void Publish();
  // The next inflated slot (handing back the one read before), or none when the thread ended.
  TSlot* AwaitFilled();
  void Stop();

  std::array<TSlot, kSlots> slots_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::condition_variable filled_;
  std::atomic<std::size_t> published_ = 0;  // slots inflated so far; read unlocked to spin
  std::size_t released_ = 0;   // slots the caller's thread has finished with
  bool stop_ = false;
  bool finished_ = false;
  std::exception_ptr failure_;
  std::thread thread_;

  // The caller's thread only.
  std::size_t taken_ = 0;
  const std::uint8_t* staged_ = nullptr;
  std::size_t stagedCount_ = 0;
};

}  // namespace gldpng
