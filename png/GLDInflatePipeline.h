// Inflating on a second thread, ahead of the rows the caller's thread unfilters and converts,
// so that on two cores a large image takes about as long as inflating it alone.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "png/GLDFillCount.h"
#include "png/GLDIdatCursor.h"
#include "png/GLDZLIB.h"

namespace gldpng {

// Rows of one length, Count of them in a row; an image's rows are a list of these.
struct TGLDRowRun {
  std::size_t Length;
  std::int64_t Count;
};

// Two ways to run:
// - Exact: the inflating thread makes exactly the stage reads TGLDInflater::Read would make
//   for the planned rows, each into a slot of a small ring. The caller's thread takes rows
//   from the slots and, before it uses a slot, replays on its own stream the input fills the
//   slot took, so the stream's position and flags move row for row as on one thread. For
//   when something may look at the stream between rows (a row hook).
// - Free: the inflating thread hands zlib long stretches of image data at once, which spares
//   it a return at every IDAT chunk (about a sixth of its time). The caller's thread moves its
//   stream on only at the end, by FillsFor the rows it took; it takes a slot only once the
//   thread has inflated past it without fault by more than one thread inflates ahead, so it
//   never sees a row one thread would not have got to. Any fault, and the caller reads the
//   image again on one thread, which gives its errors exactly.
class TGLDInflatePipeline {
 public:
  static constexpr std::size_t kSlots = 6;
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
  // Exact: starts inflating plan with inflater, whose fill runs on the new thread from then on
  // and must touch nothing the caller's thread uses; throws std::system_error without a thread.
  void Start(TGLDInflater& inflater, std::vector<TGLDRowRun> plan);
  // Free: starts inflating total bytes of rows from the image data at cursor (intact).
  void StartFree(const TGLDIdatCursor& cursor, std::uint64_t total);
  bool FreeRunning() const { return free_; }
  // Takes the next n bytes as TGLDInflater::Read would: 0, or the same failure codes (free
  // running, any failure means reading again on one thread).
  int Read(std::uint8_t* dest, std::size_t n, const TReplay& replay);
  // Free: the input fills one thread would have made to give the first consumed bytes; none
  // when they cannot be told (the image is then read again on one thread).
  std::optional<std::uint64_t> FillsFor(std::uint64_t consumed);

 private:
  struct TSlot {
    TAlignedBytes Data;
    std::size_t Produced = 0;
    int Result = 0;
    std::uint64_t Fills = 0;
  };

  // The thread's body: the run, then the end (and any exception) made known.
  void Produce(const std::function<void()>& run);
  void InflatePlan(TGLDInflater& inflater, const std::vector<TGLDRowRun>& plan);
  // Free: inflates all total bytes into the slots; the fills one thread would have made for
  // them, or none on any fault.
  std::optional<std::uint64_t> InflateFree(TGLDIdatCursor cursor);
  enum class TStretchEnd { UsedUp, Total, Failed };
  // Free: inflates the input zlib holds into slot and the slots after it (publishing each
  // one filled) until the input is used up or produced reaches the total.
  TStretchEnd InflateStretch(TGLDZStream& zlib, TSlot*& slot, std::uint64_t& produced);
  // The slot to inflate into next, emptied, or none once stopped.
  TSlot* AwaitFree();
  void Publish();
  enum class TSlotState { Ready, Pending, Ended };
  // Whether the caller's thread may take slot index now; mutex_ held.
  TSlotState StateOf(std::size_t index) const;
  // The next inflated slot (handing back the one read before), or none when the thread ended.
  TSlot* AwaitFilled();
  void Stop();

  std::vector<TSlot> slots_;
  std::mutex mutex_;
  std::condition_variable freed_;
  std::condition_variable filled_;
  std::size_t published_ = 0;  // slots inflated so far
  std::size_t released_ = 0;   // slots the caller's thread has finished with
  bool stop_ = false;
  std::atomic<bool> finished_ = false;  // read unlocked to spin
  std::exception_ptr failure_;
  std::thread thread_;

  // Free running.
  bool free_ = false;
  TGLDIdatCursor start_;
  std::uint64_t total_ = 0;
  std::optional<std::uint64_t> fills_;  // the thread's verdict, set before finished_

  // The caller's thread only.
  std::size_t taken_ = 0;
  TGLDStaged staged_;
};

}  // namespace gldpng
