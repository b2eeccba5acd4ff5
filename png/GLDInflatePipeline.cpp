#include "png/GLDInflatePipeline.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace gldpng {

TGLDInflatePipeline::TGLDInflatePipeline() {
  for (TSlot& slot : slots_) slot.Data = AllocateAligned(kSlotSize);
}

TGLDInflatePipeline::~TGLDInflatePipeline() {
  Stop();
}

void TGLDInflatePipeline::Stop() {
  {
    const std::lock_guard lock(mutex_);
    stop_ = true;
  }
  freed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

bool TGLDInflatePipeline::Fits(const std::vector<TGLDRowRun>& plan) {
  return std::all_of(plan.begin(), plan.end(),
                     [](const TGLDRowRun& run) { return run.Length < kSlotSize; });
}

void TGLDInflatePipeline::Start(TGLDInflater& inflater, std::vector<TGLDRowRun> plan) {
  thread_ = std::thread([this, &inflater, rows = std::move(plan)] { Produce(inflater, rows); });
}

void TGLDInflatePipeline::Produce(TGLDInflater& inflater, const std::vector<TGLDRowRun>& plan) {
  try {
    InflatePlan(inflater, plan);
  } catch (...) {
    const std::lock_guard lock(mutex_);
    failure_ = std::current_exception();
  }
  {
    const std::lock_guard lock(mutex_);
    finished_ = true;
  }
  filled_.notify_one();
}

void TGLDInflatePipeline::InflatePlan(TGLDInflater& inflater,
                                      const std::vector<TGLDRowRun>& plan) {
  // The same walk as TGLDInflater::Read over the planned rows, so zlib and the fill see the
  // very calls they would see on one thread.
  std::size_t staged = 0;
  for (const TGLDRowRun& run : plan) {
    for (std::int64_t row = 0; row < run.Count; ++row) {
      std::size_t remaining = run.Length;
      while (remaining > 0) {
        if (staged > 0) {
          const std::size_t take = std::min(staged, remaining);
          staged -= take;
          remaining -= take;
          continue;
        }
        TSlot* slot = AwaitFree();
        if (!slot) return;
        const std::uint64_t fillsBefore = inflater.FillCount();
        slot->Result = inflater.InflateInto(slot->Data.get(), kSlotSize, remaining, staged);
        slot->Produced = staged;
        slot->Fills = inflater.FillCount() - fillsBefore;
        const bool failed = slot->Result != 0;
        Publish();
        if (failed) return;  // on one thread the image would end here too
      }
    }
  }
}

TGLDInflatePipeline::TSlot* TGLDInflatePipeline::AwaitFree() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [this] { return stop_ || published_ - released_ < kSlots; });
  if (stop_) return nullptr;
  return &slots_[published_ % kSlots];
}

void TGLDInflatePipeline::Publish() {
  {
    const std::lock_guard lock(mutex_);
    published_.fetch_add(1, std::memory_order_release);
  }
  filled_.notify_one();
}

TGLDInflatePipeline::TSlot* TGLDInflatePipeline::AwaitFilled() {
  if (taken_ > released_) {
    {
      const std::lock_guard lock(mutex_);
      released_ = taken_;
    }
    freed_.notify_one();
  }
  // A short spin before sleeping: waking a sleeper costs the inflating thread, which sets the
  // pace, a system call on every slot.
  for (int spin = 0; spin < 4000 && published_.load(std::memory_order_acquire) <= taken_; ++spin) {
    std::this_thread::yield();
  }
  std::unique_lock lock(mutex_);
  filled_.wait(lock, [this] { return finished_ || published_ > taken_; });
  if (published_ > taken_) return &slots_[taken_++ % kSlots];
  if (failure_) std::rethrow_exception(failure_);
  return nullptr;
}

int TGLDInflatePipeline::Read(std::uint8_t* dest, std::size_t n, const TReplay& replay) {
  while (n > 0) {
    if (stagedCount_ > 0) {
      const std::size_t take = std::min(stagedCount_, n);
      std::memcpy(dest, staged_, take);
      staged_ += take;
      stagedCount_ -= take;
      dest += take;
      n -= take;
      continue;
    }
    const TSlot* slot = AwaitFilled();
    if (!slot) return Z_DATA_ERROR;  // more asked for than planned
    for (std::uint64_t fill = 0; fill < slot->Fills; ++fill) {
      if (const int result = replay(); result != 0) return result;
    }
    staged_ = slot->Data.get();
    stagedCount_ = slot->Produced;
    if (slot->Result != 0) return slot->Result;
  }
  return 0;
}

}  // namespace gldpng
