#include "app/ArchiveProgress.h"

#include <algorithm>
#include <cstring>

namespace app {

using archiver::dllapi::TExtractingInfoEx;

namespace {

bool IsFolderMember(const TExtractingInfoEx& info) {
  const std::size_t length = strnlen(info.DestFileName, sizeof info.DestFileName);
  return length > 0 &&
         (info.DestFileName[length - 1] == '/' || info.DestFileName[length - 1] == '\\');
}

}  // namespace

void TArchiveProgress::Start(std::uint64_t totalBytes, TClock::time_point now) {
  std::lock_guard lock(mutex_);
  total_ = totalBytes;
  finished_ = currentSize_ = done_ = 0;
  file_.clear();
  started_ = now;
}

void TArchiveProgress::Report(std::int32_t state, const TExtractingInfoEx& info) {
  std::lock_guard lock(mutex_);
  switch (state) {
    case archiver::dllapi::kProgressBegin:
      // A member begins: the one before it is done.
      finished_ += currentSize_;
      // A folder's member holds no bytes, whatever size its folder entry has on disk.
      currentSize_ = IsFolderMember(info) ? 0 : info.FileSize;
      file_.assign(info.SourceFileName, strnlen(info.SourceFileName, sizeof info.SourceFileName));
      done_ = finished_;
      break;
    case archiver::dllapi::kProgressInProcess:
      done_ = finished_ + std::min<std::uint64_t>(info.WriteSize, currentSize_);
      break;
    case archiver::dllapi::kProgressEnd:
      done_ = total_;
      break;
    default:
      return;  // the component's own search and the library's other reports move nothing
  }
  // Files that grew since they were listed must not push the bar past its end.
  done_ = std::min(done_, total_);
}

TArchiveProgress::TSnapshot TArchiveProgress::Snapshot(TClock::time_point now) const {
  std::lock_guard lock(mutex_);
  TSnapshot snapshot{done_, total_, file_, std::nullopt};
  const auto elapsed = now - started_;
  if (elapsed > kEstimateAfter && done_ > 0 && done_ < total_) {
    const double rate = static_cast<double>(done_) / std::chrono::duration<double>(elapsed).count();
    snapshot.Left = std::chrono::seconds(
        static_cast<std::int64_t>(static_cast<double>(total_ - done_) / rate + 0.5));
  }
  return snapshot;
}

}  // namespace app
