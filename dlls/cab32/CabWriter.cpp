#include "dlls/cab32/CabWriter.h"

#include <fcntl.h>
#include <gio/gio.h>
#include <libgcab.h>

#include <cerrno>
#include <memory>
#include <string>

#include "dlls/common/FileUtil.h"

namespace dlls::cab {
namespace {

struct TUnref {
  void operator()(gpointer object) const { g_object_unref(object); }
};
template <class T>
using TRef = std::unique_ptr<T, TUnref>;

TResult GcabFailure(const char* what, GError* error) {
  TResult result{kErrorCannotWrite,
                 std::string(what) + ": " + (error != nullptr ? error->message : "unknown error")};
  if (error != nullptr && error->domain == G_IO_ERROR && error->code == G_IO_ERROR_NO_SPACE)
    result.Code = kErrorDiskSpace;
  if (error != nullptr) g_error_free(error);
  return result;
}

// Reports each file as libgcab writes it; a stop asked for by the owner fails the write.
struct TProgressState {
  const TProgress* Progress;
  const std::string* Archive;
  bool Cancelled = false;
};

gboolean OnFile(GCabFile* file, gpointer data) {
  auto* state = static_cast<TProgressState*>(data);
  const char* name = gcab_file_get_name(file);
  if (state->Progress->Send(kProgressBegin,
                            MakeExtractingInfo(name != nullptr ? name : "", *state->Archive,
                                               gcab_file_get_size(file))))
    state->Cancelled = true;
  return !state->Cancelled;
}

}  // namespace

TResult CheckLimits(const std::vector<TPackItem>& files, const std::vector<TKeptFile>& kept) {
  const std::size_t count = files.size() + kept.size();
  if (count > kMaxFiles)
    return {kErrorTooLarge, "A cabinet holds at most 65535 files, not " + std::to_string(count)};
  std::uint64_t total = 0;
  for (const TPackItem& file : files) total += static_cast<std::uint64_t>(file.Stat.st_size);
  for (const TKeptFile& file : kept) total += file.Data.size();
  if (total > kMaxBytes)
    return {kErrorTooLarge,
            "A cabinet holds at most 2 GiB, not " + std::to_string(total) + " bytes"};
  return {};
}

TResult WriteCabinet(int fd, const std::vector<TKeptFile>& kept,
                     const std::vector<TPackItem>& files, const TProgress& progress,
                     const std::string& archive) {
  if (TResult limits = CheckLimits(files, kept); !limits.Ok()) return limits;
  const TRef<GCabCabinet> cabinet(gcab_cabinet_new());
  const TRef<GCabFolder> folder(gcab_folder_new(GCAB_COMPRESSION_MSZIP));
  for (const TKeptFile& member : kept) {
    GBytes* bytes = g_bytes_new(member.Data.data(), member.Data.size());
    const TRef<GCabFile> file(gcab_file_new_with_bytes(member.Name.c_str(), bytes));
    g_bytes_unref(bytes);
    // libgcab stores the wall-clock fields of the time it is given, as the DOS fields were.
    GDateTime* time = g_date_time_new_local(
        1980 + (member.DosDate >> 9), (member.DosDate >> 5) & 15, member.DosDate & 31,
        member.DosTime >> 11, (member.DosTime >> 5) & 63, (member.DosTime & 31) * 2);
    if (time != nullptr) {
      gcab_file_set_date_time(file.get(), time);
      g_date_time_unref(time);
    }
    gcab_file_set_attributes(file.get(), member.Attributes);
    GError* error = nullptr;
    if (!gcab_folder_add_file(folder.get(), file.get(), FALSE, nullptr, &error))
      return GcabFailure(member.Name.c_str(), error);
  }
  for (const TPackItem& item : files) {
    // libgcab reads the files only while writing, where a failure no longer says which one.
    const TFd readable(::open(item.DiskPath.c_str(), O_RDONLY | O_CLOEXEC));
    if (!readable.Valid()) return SystemFailure(kErrorCannotRead, item.DiskPath, errno);
    const TRef<GFile> source(g_file_new_for_path(item.DiskPath.c_str()));
    const TRef<GCabFile> file(gcab_file_new_with_file(item.ArchiveName.c_str(), source.get()));
    GError* error = nullptr;
    if (!gcab_folder_add_file(folder.get(), file.get(), FALSE, nullptr, &error)) {
      TResult result = GcabFailure(item.DiskPath.c_str(), error);
      result.Code = kErrorCannotRead;
      return result;
    }
  }
  GError* error = nullptr;
  if (!gcab_cabinet_add_folder(cabinet.get(), folder.get(), &error))
    return GcabFailure("Cannot make the cabinet", error);
  // libgcab seeks back to finish its headers: the file opened again read-write through its
  // descriptor gives GIO's seekable stream (an unnamed temporary file has no other name).
  const TRef<GFile> target(g_file_new_for_path(("/proc/self/fd/" + std::to_string(fd)).c_str()));
  const TRef<GFileIOStream> stream(g_file_open_readwrite(target.get(), nullptr, &error));
  if (!stream) return GcabFailure("Cannot write the cabinet", error);
  GOutputStream* out = g_io_stream_get_output_stream(G_IO_STREAM(stream.get()));
  TProgressState state{&progress, &archive};
  if (!gcab_cabinet_write_simple(cabinet.get(), out, &OnFile, &state, nullptr, &error)) {
    if (state.Cancelled) {
      if (error != nullptr) g_error_free(error);
      return {kErrorUserCancel, "Cancelled"};
    }
    // A file that cannot be read shows up here, when libgcab reads it.
    return GcabFailure("Cannot write the cabinet", error);
  }
  // libgcab closes the stream when it is done, which writes out what it held.
  return {};
}

}  // namespace dlls::cab
