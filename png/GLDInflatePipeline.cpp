#include "png/GLDInflatePipeline.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace gldpng {

namespace {

// The most image data the free-running thread hands zlib at once.
constexpr std::size_t kStretchSize = 262144;
// Slots the free-running thread must have inflated past the one the caller's thread takes:
// more than one thread inflates ahead of a row (a stage).
constexpr std::size_t kLagSlots = 1 + TGLDInflater::kStageSize / TGLDInflatePipeline::kSlotSize;

// Whole fills of image data handed zlib together.
struct TStretch {
  const std::uint8_t* Data = nullptr;
  std::size_t Size = 0;
  std::uint64_t Fills = 0;
};

// Takes whole fills from cursor while they fit budget (at least one): in place while they
// lie back to back, else copied into buffer (kStretchSize bytes). Empty when the data ends.
TStretch Gather(TGLDIdatCursor& cursor, std::size_t budget, std::uint8_t* buffer) {
  TStretch stretch;
  bool copied = false;
  for (;;) {
    TGLDIdatCursor probe = cursor;
    const std::uint8_t* data = nullptr;
    unsigned size = 0;
    if (probe.Next(data, size) != 0) break;
    if (stretch.Fills > 0 && stretch.Size + size > budget) break;
    cursor = probe;
    if (stretch.Fills == 0) {
      stretch.Data = data;
    } else if (!copied && data != stretch.Data + stretch.Size) {
      std::memcpy(buffer, stretch.Data, stretch.Size);
      stretch.Data = buffer;
      copied = true;
    }
    if (copied) std::memcpy(buffer + stretch.Size, data, size);
    stretch.Size += size;
    ++stretch.Fills;
  }
  return stretch;
}

// Input to take next: a quarter of what the ratio so far says the rest needs, so that the
// last stretch, which is inflated twice, is short.
std::size_t StretchBudget(std::uint64_t produced, std::uint64_t consumed, std::uint64_t total) {
  if (produced == 0 || consumed == 0) return kStretchSize;
  const double needed = static_cast<double>(total - produced) * static_cast<double>(consumed) /
                        static_cast<double>(produced);
  return std::clamp<std::size_t>(static_cast<std::size_t>(needed / 4), 1, kStretchSize);
}

}  // namespace

TGLDInflatePipeline::TGLDInflatePipeline() : slots_(kSlots) {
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
  thread_ = std::thread(
      [this, &inflater, rows = std::move(plan)] { Produce([&] { InflatePlan(inflater, rows); }); });
}

void TGLDInflatePipeline::StartFree(const TGLDIdatCursor& cursor, std::uint64_t total) {
  free_ = true;
  start_ = cursor;
  total_ = total;
  thread_ = std::thread([this] {
    Produce([this] {
      const std::optional<std::uint64_t> fills = InflateFree(start_);
      const std::lock_guard lock(mutex_);
      fills_ = fills;
    });
  });
}

void TGLDInflatePipeline::Produce(const std::function<void()>& run) {
  try {
    run();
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

void TGLDInflatePipeline::InflatePlan(TGLDInflater& inflater, const std::vector<TGLDRowRun>& plan) {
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

std::optional<std::uint64_t> TGLDInflatePipeline::InflateFree(TGLDIdatCursor cursor) {
  TGLDZStream zlib;
  if (!zlib.Init()) return std::nullopt;
  const TAlignedBytes buffer = AllocateAligned(kStretchSize);
  std::uint64_t produced = 0;
  std::uint64_t consumed = 0;
  std::uint64_t fills = 0;
  TSlot* slot = nullptr;
  for (;;) {
    // Kept to tell afterwards which of the stretch's fills one thread would have stopped at.
    TGLDZStream before;
    if (!before.CopyFrom(zlib)) return std::nullopt;
    const TGLDIdatCursor stretchStart = cursor;
    const std::uint64_t producedBefore = produced;
    const TStretch stretch =
        Gather(cursor, StretchBudget(produced, consumed, total_), buffer.get());
    if (stretch.Fills == 0) return std::nullopt;  // the image data ends before the image
    zlib.SetInput(stretch.Data, static_cast<unsigned>(stretch.Size));
    switch (InflateStretch(zlib, slot, produced)) {
      case TStretchEnd::Failed:
        return std::nullopt;
      case TStretchEnd::Total: {
        const std::optional<std::uint64_t> last =
            CountFills(before, stretchStart, producedBefore, total_, true);
        if (!last) return std::nullopt;
        return fills + *last;
      }
      case TStretchEnd::UsedUp:
        break;
    }
    fills += stretch.Fills;
    consumed += stretch.Size;
  }
}

TGLDInflatePipeline::TStretchEnd TGLDInflatePipeline::InflateStretch(TGLDZStream& zlib,
                                                                     TSlot*& slot,
                                                                     std::uint64_t& produced) {
  bool full = false;
  do {
    if (!slot || slot->Produced == kSlotSize) {
      if (slot) Publish();
      slot = AwaitFree();
      if (!slot) return TStretchEnd::Failed;
    }
    const auto room = static_cast<std::size_t>(
        std::min<std::uint64_t>(kSlotSize - slot->Produced, total_ - produced));
    std::size_t got = 0;
    const int result = zlib.Inflate(slot->Data.get() + slot->Produced, room, got);
    slot->Produced += got;
    produced += got;
    if (produced == total_) {
      Publish();
      return TStretchEnd::Total;
    }
    if (InflateFailed(result) || result == Z_STREAM_END) return TStretchEnd::Failed;
    full = got == room;  // zlib may hold more for the next slot
  } while (zlib.InputLeft() > 0 || full);
  return TStretchEnd::UsedUp;
}

TGLDInflatePipeline::TSlot* TGLDInflatePipeline::AwaitFree() {
  std::unique_lock lock(mutex_);
  freed_.wait(lock, [this] { return stop_ || published_ - released_ < kSlots; });
  if (stop_) return nullptr;
  TSlot& slot = slots_[published_ % kSlots];
  slot.Produced = 0;
  slot.Result = 0;
  slot.Fills = 0;
  return &slot;
}

void TGLDInflatePipeline::Publish() {
  {
    const std::lock_guard lock(mutex_);
    ++published_;
  }
  filled_.notify_one();
}

TGLDInflatePipeline::TSlotState TGLDInflatePipeline::StateOf(std::size_t index) const {
  const bool inflated = published_ > index;
  if (!free_) {
    return inflated ? TSlotState::Ready : finished_ ? TSlotState::Ended : TSlotState::Pending;
  }
  // All but the last slot are full.
  if (published_ >= index + 1 + kLagSlots) return TSlotState::Ready;
  if (!finished_) return TSlotState::Pending;
  return inflated && fills_ ? TSlotState::Ready : TSlotState::Ended;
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
  for (int spin = 0;; ++spin) {
    std::unique_lock lock(mutex_);
    switch (StateOf(taken_)) {
      case TSlotState::Ready:
        return &slots_[taken_++ % kSlots];
      case TSlotState::Ended:
        if (failure_ && !free_) std::rethrow_exception(failure_);
        return nullptr;
      case TSlotState::Pending:
        break;
    }
    if (spin < 4000) {
      lock.unlock();
      std::this_thread::yield();
    } else {
      filled_.wait(lock);  // Publish and the thread's end wake it
    }
  }
}

int TGLDInflatePipeline::Read(std::uint8_t* dest, std::size_t n, const TReplay& replay) {
  while (n > 0) {
    if (!staged_.Empty()) {
      staged_.TakeInto(dest, n);
      continue;
    }
    const TSlot* slot = AwaitFilled();
    if (!slot) return Z_DATA_ERROR;  // more asked for than planned, or a free run's fault
    for (std::uint64_t fill = 0; fill < slot->Fills; ++fill) {
      if (const int result = replay(); result != 0) return result;
    }
    staged_.Set(slot->Data.get(), slot->Produced);
    if (slot->Result != 0) return slot->Result;
  }
  return 0;
}

std::optional<std::uint64_t> TGLDInflatePipeline::FillsFor(std::uint64_t consumed) {
  if (consumed == total_) {
    // Every row taken: the thread has given its verdict.
    std::unique_lock lock(mutex_);
    filled_.wait(lock, [this] { return finished_.load(); });
    return fills_;
  }
  Stop();  // the rest is not wanted
  TGLDZStream zlib;
  if (!zlib.Init()) return std::nullopt;
  return CountFills(zlib, start_, 0, consumed, false);
}

}  // namespace gldpng
