// The calling contract between the archiver component and the archiver libraries it loads by
// file name: entry signatures, the records the libraries fill, modes and result codes. The
// component and our own libraries (dlls/) both include this header, so the two sides cannot
// drift apart. Every entry is an extern "C" symbol named prefix + suffix ("Zip", "UnZipFindFirst").
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/FileTime.h"
#include "platform/WindowMessages.h"

namespace archiver::dllapi {

using HARC = void*;  // an open archive, as OpenArchive returns it; null = failure
using BOOL = std::int32_t;

inline constexpr std::size_t kFileNameMax = 512;  // the name fields hold 512 bytes and a NUL

#pragma pack(push, 1)

// One archive member, as FindFirst/FindNext describe it. The library fills bytes 0-557; the
// component fills the 64-bit tail from the time and size entries (or from the 32-bit fields).
struct TMemberInfo {
  std::uint32_t OriginalSize;
  std::uint32_t CompressedSize;
  std::uint32_t Crc;
  std::uint32_t Flag;
  std::uint32_t OsType;
  std::uint16_t Ratio;  // compressed size per mille of the original size
  std::uint16_t Date;   // packed DOS date, local time
  std::uint16_t Time;   // packed DOS time, local time
  char FileName[kFileNameMax + 1];
  char Reserved[3];
  char AttributeText[8];
  char MethodText[8];
  // Filled by the component.
  platform::TFileTime WriteTime;
  platform::TFileTime AccessTime;
  platform::TFileTime CreateTime;
  std::uint64_t OriginalSize64;
  std::uint64_t CompressedSize64;
};

// One member as the enumeration procedure receives it while a command runs; its size is the
// number passed with SetEnumMembersProc64.
struct TEnumMemberInfo64 {
  std::uint32_t StructSize;
  std::uint32_t Crc;
  std::uint64_t OriginalSize;
  std::uint64_t CompressedSize;
  platform::TFileTime WriteTime;
  platform::TFileTime CreateTime;
  platform::TFileTime AccessTime;
  std::uint32_t Attribute;
  std::uint16_t Ratio;
  char FileName[1024];
  char MethodText[8];
  char AttributeText[8];
};

// The progress record a library passes (by address, as lParam) with each "wm_arcextract"
// message it sends to the owner window.
struct TExtractingInfoEx {
  std::uint32_t FileSize;
  std::uint32_t WriteSize;
  char SourceFileName[kFileNameMax + 1];
  char Reserved1[3];
  char DestFileName[kFileNameMax + 1];
  char Reserved2[3];
  std::uint32_t CompressedSize;
  std::uint32_t Crc;
  std::uint32_t OsType;
  std::uint16_t Ratio;
  std::uint16_t Date;
  std::uint16_t Time;
  char AttributeText[8];
  char MethodText[8];
};
using LPEXTRACTINGINFOEX = TExtractingInfoEx*;

#pragma pack(pop)

static_assert(sizeof(TMemberInfo) == 598);
static_assert(offsetof(TMemberInfo, OriginalSize) == 0);
static_assert(offsetof(TMemberInfo, CompressedSize) == 4);
static_assert(offsetof(TMemberInfo, Crc) == 8);
static_assert(offsetof(TMemberInfo, Flag) == 12);
static_assert(offsetof(TMemberInfo, OsType) == 16);
static_assert(offsetof(TMemberInfo, Ratio) == 20);
static_assert(offsetof(TMemberInfo, Date) == 22);
static_assert(offsetof(TMemberInfo, Time) == 24);
static_assert(offsetof(TMemberInfo, FileName) == 26);
static_assert(offsetof(TMemberInfo, Reserved) == 539);
static_assert(offsetof(TMemberInfo, AttributeText) == 542);
static_assert(offsetof(TMemberInfo, MethodText) == 550);
static_assert(offsetof(TMemberInfo, WriteTime) == 558);
static_assert(offsetof(TMemberInfo, AccessTime) == 566);
static_assert(offsetof(TMemberInfo, CreateTime) == 574);
static_assert(offsetof(TMemberInfo, OriginalSize64) == 582);
static_assert(offsetof(TMemberInfo, CompressedSize64) == 590);

inline constexpr std::uint32_t kEnumMemberInfoSize = 1094;  // passed with SetEnumMembersProc64
static_assert(sizeof(TEnumMemberInfo64) == kEnumMemberInfoSize);
static_assert(offsetof(TEnumMemberInfo64, FileName) == 54);

inline constexpr std::size_t kExtractingInfoExSize = 1074;
static_assert(sizeof(TExtractingInfoEx) == kExtractingInfoExSize);
static_assert(offsetof(TExtractingInfoEx, SourceFileName) == 8);
static_assert(offsetof(TExtractingInfoEx, DestFileName) == 524);
static_assert(offsetof(TExtractingInfoEx, CompressedSize) == 1040);

// The registered window message that carries progress; wParam is one of the states below,
// lParam the address of a TExtractingInfoEx. A non-zero answer asks the library to stop.
inline constexpr const char* kProgressMessageName = "wm_arcextract";
enum TProgressState : std::int32_t {
  kProgressBegin = 0,       // a member is about to be processed
  kProgressInProcess = 1,   // part of a member has been processed
  kProgressEnd = 2,         // the command is done
  kProgressOpen = 3,        // the archive has been opened
  kProgressCopy = 4,        // the archive is being written in place
  kProgressSearch = 0x805,  // the component found a file to pack (its own search)
};

// Modes.
inline constexpr std::uint32_t kOpenArchiveMode = 0x00800002;
enum TCheckArchiveMode : std::int32_t {
  kCheckRapid = 0,
  kCheckBasic = 1,
  kCheckFullCrc = 2,  // read every member and compare its CRC
  kCheckSfx = 8,      // accept an archive behind a self-extractor stub
  kCheckAll = 16,     // look at every header, not only the first
};
inline constexpr std::int32_t kCheckArchiveModeZip = kCheckSfx | kCheckAll;  // 24
inline constexpr std::int32_t kCheckArchiveModeLha = kCheckAll;              // 16

// Result codes. 0 is success; every failure is one of these.
enum TArchiverResult : std::int32_t {
  kResultOk = 0,
  kErrorDiskSpace = 0x8001,      // the disk is full
  kErrorCannotWrite = 0x8002,    // the archive or a file cannot be created or written
  kErrorUnknownType = 0x8004,    // not an archive this library reads
  kErrorMethod = 0x8005,         // a compression method the library does not know
  kErrorCannotRead = 0x8006,     // a file to pack cannot be read (missing, vanished, unreadable)
  kErrorFileCrc = 0x8008,        // a member's data does not match its CRC
  kErrorFileOpen = 0x8009,       // a file cannot be opened
  kErrorPassword = 0x800A,       // a member is encrypted and the password is missing or wrong
  kErrorUnsafePath = 0x800B,     // a member would be written outside the destination folder
  kErrorFileExists = 0x800C,     // a file exists and overwriting was not asked for
  kErrorNoFiles = 0x800D,        // no file or member matched the names given
  kErrorBrokenArchive = 0x8010,  // the archive is truncated or damaged
  kErrorCommandLine = 0x8011,    // the command line cannot be understood
  kErrorOutOfMemory = 0x8012,
  kErrorTooLarge = 0x8013,        // a size does not fit where it must go
  kErrorBufferTooSmall = 0x8014,  // the memory given to ExtractMem is too small
  kErrorInternal = 0x8015,
  kErrorNotSupported = 0x8016,  // this library cannot do that (a read-only one asked to write)
  kErrorUserCancel = 0x8020,    // the owner window asked to stop
};

using TEnumMembersProc = BOOL (*)(TEnumMemberInfo64* info);
using TArchiverProc = BOOL (*)(HWND window, platform::UINT message, platform::UINT state,
                               void* info);

// Entry signatures; the names are the prefix followed by the suffix in the comment.
using TCommandEntry = std::int32_t (*)(HWND window, const char* commandLine, char* output,
                                       std::uint32_t outputSize);  // prefix alone
using TOpenArchiveEntry = HARC (*)(HWND window, const char* archive,
                                   std::uint32_t mode);     // OpenArchive
using TCloseArchiveEntry = std::int32_t (*)(HARC archive);  // CloseArchive
using TFindFirstEntry = std::int32_t (*)(HARC archive, const char* wildName,
                                         TMemberInfo* info);                   // FindFirst
using TFindNextEntry = std::int32_t (*)(HARC archive, TMemberInfo* info);      // FindNext
using TCheckArchiveEntry = BOOL (*)(const char* archive, std::int32_t mode);   // CheckArchive
using TSetOwnerWindowExEntry = BOOL (*)(HWND window, TArchiverProc callback);  // SetOwnerWindowEx
using TKillOwnerWindowExEntry = BOOL (*)(HWND window);                         // KillOwnerWindowEx
using TExtractMemEntry = std::int32_t (*)(HWND window, const char* commandLine,
                                          std::uint8_t* buffer, std::uint32_t size, void* time,
                                          std::uint16_t* attribute,
                                          std::uint32_t* written);  // ExtractMem
using TGetTimeExEntry = BOOL (*)(HARC archive,
                                 platform::TFileTime* time);  // Get{Write,Create,Access}TimeEx
using TGetSizeExEntry = BOOL (*)(HARC archive,
                                 std::uint64_t* size);  // Get{Original,Compressed}SizeEx
using TGetArchiveTypeEntry = std::int32_t (*)(const char* archive);  // GetArchiveType
using TSetEnumMembersProc64Entry = BOOL (*)(TEnumMembersProc proc,
                                            std::uint32_t number);  // SetEnumMembersProc64
using TClearEnumMembersProc64Entry = BOOL (*)();                    // ClearEnumMembersProc64

// A short Japanese description of a result code, for the user.
inline const char* DescribeResult(std::int32_t result) {
  switch (result) {
    case kResultOk:
      return "正常に終了しました";
    case kErrorDiskSpace:
      return "ディスクの空き容量が足りません";
    case kErrorCannotWrite:
      return "ファイルを書き込めません";
    case kErrorUnknownType:
      return "書庫の形式が違います";
    case kErrorMethod:
      return "対応していない圧縮方法です";
    case kErrorCannotRead:
      return "読み込めないファイルがあります";
    case kErrorFileCrc:
      return "CRC が一致しません";
    case kErrorFileOpen:
      return "ファイルを開けません";
    case kErrorPassword:
      return "パスワードが違います";
    case kErrorUnsafePath:
      return "展開先の外に書き出すファイルがあります";
    case kErrorFileExists:
      return "同じ名前のファイルがあります";
    case kErrorNoFiles:
      return "対象のファイルがありません";
    case kErrorBrokenArchive:
      return "書庫が壊れています";
    case kErrorCommandLine:
      return "コマンドラインが正しくありません";
    case kErrorOutOfMemory:
      return "メモリが足りません";
    case kErrorTooLarge:
      return "サイズが大きすぎます";
    case kErrorBufferTooSmall:
      return "バッファが小さすぎます";
    case kErrorInternal:
      return "内部エラーです";
    case kErrorNotSupported:
      return "この形式ではその操作はできません";
    case kErrorUserCancel:
      return "中断しました";
    default:
      return "不明なエラーです";
  }
}

}  // namespace archiver::dllapi
