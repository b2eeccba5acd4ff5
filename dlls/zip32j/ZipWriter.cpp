#include "dlls/zip32j/ZipWriter.h"

#include <fcntl.h>
#include <libdeflate.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <deque>
#include <memory>

#include "dlls/common/BackgroundWriter.h"
#include "dlls/common/ByteBuffer.h"
#include "dlls/common/FileUtil.h"
#include "dlls/common/Result.h"
#include "dlls/deflate/DeflatePool.h"
#include "dlls/zip/ZipFormat.h"
#include "platform/FolderCache.h"

namespace dlls {
namespace {

constexpr std::size_t kChunkSize = 4u << 20;
constexpr std::size_t kMaxInFlightBytes = 16u << 20;  // chunks read but not yet written
constexpr std::size_t kMaxInFlightJobs = 512;
constexpr std::size_t kStoreReadSize = 256u << 10;
constexpr std::size_t kSampleSize = 32u << 10;
constexpr std::size_t kSampleFrom = 128u << 10;  // smaller members are simply deflated
constexpr std::size_t kDictionarySize = 32u << 10;
constexpr std::size_t kWriteBufferSize = 256u << 10;
constexpr std::size_t kDirectWriteSize = 128u << 10;  // pieces this large are never copied
// Written data the pack runs ahead of: enough to keep the writing thread busy, little memory.
constexpr std::size_t kMaxQueuedWriteBytes = 2u << 20;
// Sizes from here on get ZIP64 sizes in the local header: deflate may grow data a little.
constexpr std::uint64_t kLocalZip64From = 0xFF000000u;

// The output file, written on a thread of its own: headers and small members gather in a
// staging buffer, so that they do not each cost a system call, and large pieces are handed over
// as they are. Patches of earlier bytes go to the staging buffer or the file, wherever they are.
class TOutput {
 public:
  explicit TOutput(int fd) : writer_(fd, kMaxQueuedWriteBytes) {}
  std::uint64_t Offset() const { return handed_ + stagedSize_; }
  int Error() const { return writer_.Error(); }

  void Write(const std::uint8_t* data, std::size_t size) {
    if (stagedSize_ + size > kWriteBufferSize) HandOverStaged();
    if (size > kWriteBufferSize) {
      TByteBuffer copy = std::make_unique_for_overwrite<std::uint8_t[]>(size);
      std::memcpy(copy.get(), data, size);
      writer_.Append(std::move(copy), size, nullptr);
      handed_ += size;
      return;
    }
    if (!staged_) staged_ = staging_.Take();
    std::memcpy(staged_.get() + stagedSize_, data, size);
    stagedSize_ += size;
  }

  // Takes a buffer of the caller's: large pieces (stored data, deflated chunks) are written
  // from where they are instead of being copied first. The buffer goes back to home (null:
  // freed) once written.
  void Write(TByteBuffer data, std::size_t size, TBufferPool* home) {
    if (size < kDirectWriteSize) {
      Write(data.get(), size);
      if (home != nullptr) home->Give(std::move(data));
      return;
    }
    HandOverStaged();
    writer_.Append(std::move(data), size, home);
    handed_ += size;
  }

  void Patch(std::uint64_t offset, const std::vector<std::uint8_t>& bytes) {
    std::size_t handedPart = bytes.size();
    if (offset + bytes.size() > handed_) {
      handedPart = offset >= handed_ ? 0 : static_cast<std::size_t>(handed_ - offset);
      std::memcpy(staged_.get() + (offset + handedPart - handed_), bytes.data() + handedPart,
                  bytes.size() - handedPart);
    }
    if (handedPart > 0) writer_.WriteAt(offset, bytes.data(), handedPart);
  }

  // Writes everything out: 0 or the errno of the first failure.
  int Finish() {
    HandOverStaged();
    return writer_.Finish();
  }

 private:
  void HandOverStaged() {
    if (stagedSize_ == 0) return;
    writer_.Append(std::move(staged_), stagedSize_, &staging_);
    handed_ += stagedSize_;
    stagedSize_ = 0;
  }

  // Declared before the writer, which gives buffers back to it until it stops.
  TBufferPool staging_{kWriteBufferSize, kMaxQueuedWriteBytes / kWriteBufferSize + 2};
  TBackgroundWriter writer_;
  TByteBuffer staged_;
  std::size_t stagedSize_ = 0;
  std::uint64_t handed_ = 0;  // bytes handed to the writer
};

// What a member's headers hold beyond what its item gives (name, times, attributes): the
// central directory is written from these at the end, so that hundreds of thousands of members
// cost little memory.
struct TMemberRecord {
  std::uint64_t CompressedSize = 0;
  std::uint64_t Size = 0;
  std::uint64_t LocalOffset = 0;
  std::uint32_t Crc = 0;
  std::uint32_t HeaderSize = 0;  // of the local header, which is written again once complete
  std::uint16_t Method = kMethodStore;
  std::uint16_t DosDate = 0;  // worked out once: the local clock's rules take a while to apply
  std::uint16_t DosTime = 0;
  bool LocalZip64 = false;
};

TMemberHeader HeaderOf(const TMemberRecord& record, const TPackItem& item) {
  TMemberHeader header;
  header.Name = ArchiveNameFromAnsi(item.ArchiveName, header.Utf8);
  header.Method = record.Method;
  header.DosDate = record.DosDate;
  header.DosTime = record.DosTime;
  if (item.Stat.st_mtim.tv_sec >= INT32_MIN && item.Stat.st_mtim.tv_sec <= INT32_MAX &&
      item.Stat.st_atim.tv_sec >= INT32_MIN && item.Stat.st_atim.tv_sec <= INT32_MAX) {
    header.Mtime = static_cast<std::int32_t>(item.Stat.st_mtim.tv_sec);
    header.Atime = static_cast<std::int32_t>(item.Stat.st_atim.tv_sec);
  }
  header.ExternalAttributes = ExternalAttributesOf(item.Stat.st_mode, item.ArchiveName);
  header.Crc = record.Crc;
  header.CompressedSize = record.CompressedSize;
  header.Size = record.Size;
  header.LocalOffset = record.LocalOffset;
  header.LocalZip64 = record.LocalZip64;
  return header;
}

// One step of the ordered output: a member's local header, a chunk of its data, or its end.
struct TOutputStep {
  enum class TKind { Header, Chunk, End };
  TKind Kind;
  std::size_t Member;
  std::unique_ptr<TChunkJob> Job;
  TBufferPool* InputHome = nullptr;  // where the job's input buffer goes back to
};

class TArchiveWriter {
 public:
  TArchiveWriter(int fd, const TWriteOptions& options, const TProgress& progress, TReport& report)
      : output_(fd),
        options_(options),
        progress_(progress),
        report_(report),
        pool_(options.Level > 0 ? options.Threads : 0) {}

  std::int32_t Write(const std::vector<TPackItem>& items) {
    items_ = &items;
    members_.reserve(items.size());
    for (const TPackItem& item : items) {
      if (progress_.Window() != nullptr &&
          progress_.Send(kProgressBegin,
                         MakeExtractingInfo(item.DiskPath, item.ArchiveName,
                                            static_cast<std::uint64_t>(item.Stat.st_size)))) {
        report_.Error("zip: cancelled");
        return kErrorUserCancel;
      }
      if (const std::int32_t result = AddItem(item); result != kResultOk) return result;
      if (output_.Error() != 0) return WriteFailure();
    }
    if (const std::int32_t result = Drain(0, 0); result != kResultOk) return result;
    // The central directory goes out record by record through the write buffer: it is never
    // whole in memory.
    const std::uint64_t centralOffset = output_.Offset();
    std::vector<std::uint8_t> record;
    for (std::size_t i = 0; i < members_.size() && output_.Error() == 0; ++i) {
      record.clear();
      AppendCentralHeader(record, HeaderOf(members_[i], items[i]));
      output_.Write(record.data(), record.size());
    }
    const std::uint64_t centralSize = output_.Offset() - centralOffset;
    record.clear();
    AppendEndRecords(record, members_.size(), centralOffset, centralSize);
    output_.Write(record.data(), record.size());
    return output_.Finish() != 0 ? WriteFailure() : kResultOk;
  }

 private:
  std::int32_t WriteFailure() {
    report_.Error(std::string("zip error: cannot write the archive: ") +
                  std::strerror(output_.Error()));
    return WriteErrorResult(output_.Error());
  }

  std::int32_t AddItem(const TPackItem& item) {
    const std::size_t index = members_.size();
    TMemberRecord& header = members_.emplace_back();
    bool utf8 = false;
    if (ArchiveNameFromAnsi(item.ArchiveName, utf8).size() > 0xFFFF) {
      report_.Error("zip error: name too long: " + item.ArchiveName);
      return kErrorTooLarge;
    }
    UnixTimeToDos(item.Stat.st_mtim.tv_sec, header.DosDate, header.DosTime);
    Enqueue({TOutputStep::TKind::Header, index, nullptr});
    switch (item.Kind) {
      case TPackItem::TKind::Directory:
        break;
      case TPackItem::TKind::Link: {
        auto job = std::make_unique<TChunkJob>();
        const std::string& target = item.LinkTarget.Text();
        job->InputSize = target.size();
        job->Input = smallBuffers_.Take();  // a link target is far shorter than a piece
        std::memcpy(job->Input.get(), target.data(), job->InputSize);
        header.Crc = libdeflate_crc32(0, job->Input.get(), job->InputSize);
        header.Size = job->InputSize;
        job->Done = true;
        Enqueue({TOutputStep::TKind::Chunk, index, std::move(job), &smallBuffers_});
        break;
      }
      case TPackItem::TKind::File:
        if (const std::int32_t result = AddFileData(item, index); result != kResultOk)
          return result;
        break;
    }
    Enqueue({TOutputStep::TKind::End, index, nullptr});
    return Drain(kMaxInFlightBytes, kMaxInFlightJobs);
  }

  std::int32_t ReadFailure(const TPackItem& item, int error) {
    report_.Error("zip error: cannot read " + item.DiskPath + ": " + std::strerror(error));
    return kErrorCannotRead;
  }

  // Reads up to limit bytes into a buffer of the pool; false with errno on a read failure.
  static bool ReadChunk(int fd, std::size_t limit, TBufferPool& pool, TByteBuffer& buffer,
                        std::size_t& size) {
    buffer = pool.Take();
    int error = ReadAll(fd, buffer.get(), limit, size);
    if (error == EAGAIN || error == EWOULDBLOCK) {
      // Opened not to block; some file systems (FUSE, network ones) honour that for files too
      // and may have nothing ready yet: the rest is read blocking. Only they pay the call.
      ::fcntl(fd, F_SETFL, 0);
      std::size_t more = 0;
      error = ReadAll(fd, buffer.get() + size, limit - size, more);
      size += more;
    }
    if (error != 0) errno = error;
    return error == 0;
  }

  std::int32_t AddFileData(const TPackItem& item, std::size_t index) {
    // Never blocks, and never follows a link that replaced the file since it was listed: a FIFO
    // or a device put in its place is not read.
    TFd fd = folders_.Open(item.DiskPath,
                           O_RDONLY | O_NOCTTY | O_NONBLOCK | (item.ThroughLink ? 0 : O_NOFOLLOW));
    if (!fd.Valid()) return ReadFailure(item, errno);
    struct stat info {};
    if (::fstat(fd.Get(), &info) != 0) return ReadFailure(item, errno);
    if (!S_ISREG(info.st_mode)) {
      report_.Error("zip error: cannot read " + item.DiskPath + ": not a regular file");
      return kErrorCannotRead;
    }
    TMemberRecord& header = members_[index];
    header.LocalZip64 = static_cast<std::uint64_t>(info.st_size) >= kLocalZip64From;

    // Stored data goes through in small pieces that stay in the CPU cache between the read, the
    // CRC and the write; data to deflate in whole chunks. With a level, two samples read ahead
    // decide, so that a member found incompressible is never read in large chunks.
    const bool store = options_.Level <= 0 || SamplesSayStore(fd.Get(), info.st_size);
    const std::size_t limit = store ? kStoreReadSize : kChunkSize;
    if (static_cast<std::uint64_t>(info.st_size) > limit) {
      ::posix_fadvise(fd.Get(), 0, 0, POSIX_FADV_SEQUENTIAL);
    }
    // Reading stops at the size the file had when it was opened, without a read that finds the
    // end: the check after the data tells a file that grew. A file that calls itself empty is
    // read to its end (files in /proc do), and that check then refuses it if it was not.
    const std::uint64_t expected = static_cast<std::uint64_t>(std::max<off_t>(info.st_size, 0));
    const auto wanted = [&](std::uint64_t done) -> std::size_t {
      if (expected == 0) return limit;
      if (done >= expected) return 0;
      return static_cast<std::size_t>(std::min<std::uint64_t>(limit, expected - done));
    };
    TBufferPool& buffers =
        (expected == 0 ? limit : std::min<std::uint64_t>(limit, expected)) <= kStoreReadSize
            ? smallBuffers_
            : chunkBuffers_;
    std::size_t currentLimit = wanted(0);
    TByteBuffer current;
    std::size_t currentSize = 0;
    if (!ReadChunk(fd.Get(), currentLimit, buffers, current, currentSize)) {
      return ReadFailure(item, errno);
    }
    TChunkJob::TMode mode = TChunkJob::TMode::Store;
    if (!store && currentSize > 0) {
      mode = currentSize < kChunkSize ? TChunkJob::TMode::DeflateWhole
                                      : TChunkJob::TMode::DeflateChunk;
    }
    // Set before any chunk is written: writing a whole-member chunk that did not shrink turns
    // the method back to store.
    header.Method = mode == TChunkJob::TMode::Store ? kMethodStore : kMethodDeflate;
    std::uint32_t crc = 0;
    std::uint64_t total = 0;
    std::vector<std::uint8_t> dictionary;
    while (currentSize > 0) {
      TByteBuffer next;
      std::size_t nextSize = 0;
      const std::size_t nextLimit = currentSize == currentLimit ? wanted(total + currentSize) : 0;
      if (nextLimit > 0) {
        if (progress_.Window() != nullptr) {
          TExtractingInfoEx report = MakeExtractingInfo(item.DiskPath, item.ArchiveName,
                                                        static_cast<std::uint64_t>(info.st_size));
          const std::uint64_t done = total + currentSize;
          report.WriteSize = done > UINT32_MAX ? UINT32_MAX : static_cast<std::uint32_t>(done);
          if (progress_.Send(kProgressInProcess, report)) {
            report_.Error("zip: cancelled");
            return kErrorUserCancel;
          }
        }
        if (!ReadChunk(fd.Get(), nextLimit, buffers, next, nextSize)) {
          return ReadFailure(item, errno);
        }
      }
      currentLimit = nextLimit;
      crc = libdeflate_crc32(crc, current.get(), currentSize);
      total += currentSize;
      auto job = std::make_unique<TChunkJob>();
      job->Mode = mode;
      job->Level = options_.Level;
      job->Last = nextSize == 0;
      job->InputSize = currentSize;
      if (mode == TChunkJob::TMode::DeflateChunk) {
        job->Dictionary = std::move(dictionary);
        if (!job->Last) {
          const std::size_t keep = std::min(kDictionarySize, currentSize);
          dictionary.assign(current.get() + currentSize - keep, current.get() + currentSize);
        }
      }
      job->Input = std::move(current);
      TChunkJob* raw = job.get();
      Enqueue({TOutputStep::TKind::Chunk, index, std::move(job), &buffers});
      if (mode == TChunkJob::TMode::Store) {
        raw->Done = true;
      } else {
        pool_.Submit(raw);
      }
      if (const std::int32_t result = Drain(kMaxInFlightBytes, kMaxInFlightJobs);
          result != kResultOk) {
        return result;
      }
      current = std::move(next);
      currentSize = nextSize;
    }
    buffers.Give(std::move(current));
    if (const std::int32_t result = CheckUnchanged(item, fd.Get(), info, total);
        result != kResultOk) {
      return result;
    }
    header.Crc = crc;
    header.Size = total;
    if (!header.LocalZip64 && total >= kLocalZip64From) {
      report_.Error("zip error: " + item.DiskPath + " grew while it was packed");
      return kErrorCannotRead;
    }
    return kResultOk;
  }

  // What was read must be the whole file as it was when opened; otherwise the member would
  // hold a mixture of two versions, or a part of one.
  std::int32_t CheckUnchanged(const TPackItem& item, int fd, const struct stat& before,
                              std::uint64_t read) {
    struct stat after {};
    if (::fstat(fd, &after) != 0) return ReadFailure(item, errno);
    if (after.st_size != before.st_size || after.st_mtim.tv_sec != before.st_mtim.tv_sec ||
        after.st_mtim.tv_nsec != before.st_mtim.tv_nsec ||
        read != static_cast<std::uint64_t>(before.st_size)) {
      report_.Error("zip error: " + item.DiskPath + ": file changed as we read it");
      return kErrorCannotRead;
    }
    return kResultOk;
  }

  void Enqueue(TOutputStep step) {
    if (step.Job) inFlightBytes_ += step.Job->InputSize;
    steps_.push_back(std::move(step));
  }

  // Writes finished steps in order until the in-flight limits hold again.
  std::int32_t Drain(std::size_t maxBytes, std::size_t maxJobs) {
    while (!steps_.empty()) {
      TOutputStep& step = steps_.front();
      const bool over = inFlightBytes_ > maxBytes || steps_.size() > maxJobs;
      if (step.Job && !step.Job->Done.load()) {
        if (!over) return kResultOk;
        pool_.Wait(step.Job.get());
      }
      if (const std::int32_t result = WriteStep(step); result != kResultOk) return result;
      steps_.pop_front();
    }
    return kResultOk;
  }

  std::int32_t WriteStep(TOutputStep& step) {
    TMemberRecord& header = members_[step.Member];
    const TPackItem& item = (*items_)[step.Member];
    switch (step.Kind) {
      case TOutputStep::TKind::Header: {
        header.LocalOffset = output_.Offset();
        const std::vector<std::uint8_t> bytes = BuildLocalHeader(HeaderOf(header, item));
        header.HeaderSize = static_cast<std::uint32_t>(bytes.size());
        output_.Write(bytes.data(), bytes.size());
        break;
      }
      case TOutputStep::TKind::Chunk: {
        TChunkJob& job = *step.Job;
        inFlightBytes_ -= job.InputSize;
        if (job.Failed) {
          report_.Error("zip error: deflate failed for " + item.ArchiveName);
          return kErrorInternal;
        }
        const bool raw = job.Mode == TChunkJob::TMode::Store || job.StoredInstead;
        if (job.StoredInstead) header.Method = kMethodStore;
        if (raw) {
          header.CompressedSize += job.InputSize;
          output_.Write(std::move(job.Input), job.InputSize, step.InputHome);
        } else {
          header.CompressedSize += job.OutputSize;
          output_.Write(std::move(job.Output), job.OutputSize, nullptr);
          step.InputHome->Give(std::move(job.Input));
        }
        break;
      }
      case TOutputStep::TKind::End: {
        if (header.Method == kMethodStore) header.CompressedSize = header.Size;
        const std::vector<std::uint8_t> bytes = BuildLocalHeader(HeaderOf(header, item));
        if (bytes.size() != header.HeaderSize) return kErrorInternal;
        output_.Patch(header.LocalOffset, bytes);
        break;
      }
    }
    return output_.Error() != 0 ? WriteFailure() : kResultOk;
  }

  // Read buffers: whole chunks to deflate, and pieces of stored data or of small members.
  // Declared before the output, whose writing thread gives buffers back until it stops.
  TBufferPool chunkBuffers_{kChunkSize, 4};
  TBufferPool smallBuffers_{kStoreReadSize, kMaxQueuedWriteBytes / kStoreReadSize + 8};
  TOutput output_;
  const TWriteOptions& options_;
  const TProgress& progress_;
  TReport& report_;
  const std::vector<TPackItem>* items_ = nullptr;
  std::vector<TMemberRecord> members_;  // one a written item, in the items' order
  platform::TFolderCache folders_;      // the members' folders, each opened once in a row
  std::deque<TOutputStep> steps_;
  std::size_t inFlightBytes_ = 0;
  // Declared last: destroyed first, so its threads stop before the jobs they hold are freed.
  TDeflatePool pool_;
};

}  // namespace

bool SamplesLookIncompressible(const std::uint8_t* first, const std::uint8_t* second) {
  libdeflate_compressor* compressor = ThreadCompressor(1);
  if (compressor == nullptr) return false;
  std::vector<std::uint8_t> out(libdeflate_deflate_compress_bound(compressor, kSampleSize));
  std::size_t total = 0;
  for (const std::uint8_t* sample : {first, second}) {
    const std::size_t packed =
        libdeflate_deflate_compress(compressor, sample, kSampleSize, out.data(), out.size());
    total += packed == 0 ? kSampleSize : packed;
  }
  return total * 100 >= 2 * kSampleSize * 97;
}

bool SamplesSayStore(int fd, std::int64_t fileSize) {
  // The middle and the end of the member's first chunk: the start often holds tags that
  // compress well even in a compressed file.
  const std::size_t span = static_cast<std::size_t>(
      std::min<std::int64_t>(std::max<std::int64_t>(fileSize, 0), kChunkSize));
  if (span < kSampleFrom) return false;  // small members are simply deflated
  std::vector<std::uint8_t> samples(2 * kSampleSize);
  const off_t offsets[] = {static_cast<off_t>(span / 2 - kSampleSize / 2),
                           static_cast<off_t>(span - kSampleSize)};
  for (int i = 0; i < 2; ++i) {
    if (PReadAll(fd, samples.data() + i * kSampleSize, kSampleSize,
                 static_cast<std::uint64_t>(offsets[i])) != 0) {
      return false;  // the file shrank: deflate, which stores it if it must
    }
  }
  return SamplesLookIncompressible(samples.data(), samples.data() + kSampleSize);
}

std::int32_t WriteNewArchive(const std::string& archivePath, TTempFile& temp,
                             const std::vector<TPackItem>& items, const TWriteOptions& options,
                             const TProgress& progress, TReport& report) {
  std::int32_t result = kResultOk;
  {
    TArchiveWriter writer(temp.Fd(), options, progress, report);
    result = writer.Write(items);
  }
  if (result != kResultOk) return result;
  if (const int error = temp.Commit(NewFileMode()); error != 0) {
    report.Error("zip error: cannot write the archive " + archivePath + ": " +
                 std::strerror(error));
    return WriteErrorResult(error);
  }
  return kResultOk;
}

}  // namespace dlls
