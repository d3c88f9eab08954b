#include "patchmaker/archive.h"

#include <algorithm>
#include <cstring>
#include <memory>

#include "host/archive_lock.h"
#include "host/brief_holders.h"
#include "patchmaker/install_plan.h"

namespace patchmaker {
namespace {

constexpr char kCaptionInfo[] = "提示";
constexpr char kCaptionError[] = "c错误";
constexpr char kPatchOpenFailed[] = "打开补丁失败";
constexpr char kPatchDamaged[] = "补丁文件已损坏，未安装";
constexpr char kArchiveOpenFailed[] = "未能打开Data.vnt，请查看安装目录是否正确";
constexpr char kArchiveDamaged[] = "Data.vnt已损坏，未安装";
constexpr char kArchiveWriteFailed[] = "写入Data.vnt失败";

constexpr char kArchiveDenied[] = "没有写入Data.vnt的权限，请以管理员身份运行";
constexpr char kArchiveInUse[] = "Data.vnt正被其他程序使用，请关闭游戏后再安装";
constexpr char kArchiveReadOnly[] = "Data.vnt是只读文件，请取消只读属性后再安装";
constexpr char kArchiveWriteProtected[] = "Data.vnt所在的磁盘有写保护，请解除写保护后再安装";
constexpr char kArchiveFull[] = "Data.vnt已达到最大容量，无法安装";

constexpr char kOutOfMemory[] = "内存不足，补丁未安装";

}  // namespace

ByteString MakeNameField(const GbkText& name) {
  ByteString field = name;
  if (field.size() < kNameFieldSize) field.resize(kNameFieldSize, '\0');
  return field;
}

ByteString EncodeArchiveEntry(const ArchiveIndexEntry& entry) {
  ByteString out = MakeNameField(entry.name);
  out.resize(kArchiveEntrySize, '\0');
  PutInt32(&out[kDataOffsetInEntry], entry.data_offset);
  PutInt32(&out[kDataOffsetInEntry + 4], entry.compressed_size);
  PutInt32(&out[kDataOffsetInEntry + 8], entry.uncompressed_size);
  std::memcpy(&out[kDataOffsetInEntry + 12], entry.reserved.data(), std::min(entry.reserved.size(), kReservedSize));
  return out;
}

ArchiveIndexEntry DecodeArchiveEntry(const char* entry) {
  ArchiveIndexEntry out;
  out.name = GbkText(NameOfField(entry));
  out.data_offset = Int32At(entry + kDataOffsetInEntry);
  out.compressed_size = Int32At(entry + kDataOffsetInEntry + 4);
  out.uncompressed_size = Int32At(entry + kDataOffsetInEntry + 8);
  out.reserved.assign(entry + kDataOffsetInEntry + 12, kReservedSize);
  return out;
}

GbkText ArchivePath(const GbkText& install_directory) { return install_directory + "\\Data.vnt"; }

const char* OutOfMemoryText() { return kOutOfMemory; }

namespace {

// Entries of the index read per piece: a large archive's index is never held
// whole, and a piece stays in the processor's cache.
constexpr std::size_t kPieceEntries = 512;

// Zeros are written this many at a time.
constexpr std::size_t kZeroChunk = 1 << 20;

// The bytes of each write that are not in the plan itself: the moved streams
// (read before anything is written) and the zeros before a data block placed
// past the room for new entries.
struct WriteSources {
  ByteString moved;
  ByteString zeros;
};

bool ReadSources(host::File& archive, const InstallPlan& plan, WriteSources* sources) {
  for (const InstallWrite& w : plan.writes) {
    if (w.kind == InstallWrite::Kind::kZeros)
      sources->zeros.assign(static_cast<std::size_t>(std::min<std::uint64_t>(w.size, kZeroChunk)), '\0');
    if (w.kind == InstallWrite::Kind::kMovedStreams) sources->moved.resize(static_cast<std::size_t>(w.size));
  }
  std::size_t at = 0;
  for (const MovedStream& m : plan.moved) {
    const auto size = static_cast<std::size_t>(m.size);
    if (archive.ReadAt(static_cast<std::uint64_t>(m.from), &sources->moved[at], size) != size) return false;
    at += size;
  }
  return true;
}

void Fail(InstallAttempt* attempt, InstallOutcome outcome, const char* message, const char* caption) {
  attempt->result.outcome = outcome;
  attempt->message = message;
  attempt->caption = caption;
}

// An archive that cannot be opened for the install, said by its cause: a
// folder that is right must not be blamed for a file that is there.
void ArchiveRefused(InstallAttempt* attempt, host::OpenError why) {
  switch (why) {
    case host::OpenError::kAccessDenied:
      Fail(attempt, InstallOutcome::kArchiveNotOpened, kArchiveDenied, kCaptionError);
      return;
    case host::OpenError::kReadOnly:
      Fail(attempt, InstallOutcome::kArchiveNotOpened, kArchiveReadOnly, kCaptionError);
      return;
    case host::OpenError::kWriteProtected:
      Fail(attempt, InstallOutcome::kArchiveNotOpened, kArchiveWriteProtected, kCaptionError);
      return;
    case host::OpenError::kInUse:
      Fail(attempt, InstallOutcome::kArchiveNotOpened, kArchiveInUse, kCaptionError);
      return;
    default:
      Fail(attempt, InstallOutcome::kArchiveNotOpened, kArchiveOpenFailed, kCaptionError);
      return;
  }
}

void ShowProgress(host::Framework& ui, const InstallRequest& request, int position) {
  for (const GbkText& unit : request.progress_bars) ui.SetProgress(unit, position);
}

// An install decided and ready to write: the archive's turn, the patch, the
// open archive, the plan and every byte the writes take.
struct Prepared {
  std::unique_ptr<host::ArchiveTurn> turn;
  PatchFile patch;
  std::unique_ptr<host::File> archive;
  InstallPlan plan;
  WriteSources sources;
};

// Everything before the first write; false with the attempt failed. Shows the
// matches' progress last, when nothing can stop the writes but the disk.
bool Prepare(host::Framework& ui, host::Files& files, const InstallRequest& request, Prepared* p,
             InstallAttempt* attempt) {
  const GbkText archive_path = ArchivePath(request.install_directory);
  // One install into an archive at a time, in every process, however its
  // path is spelt: the turn is the file's. An archive that cannot be
  // identified, or whose turn the system cannot make, is said below, once the
  // patch has been checked, as any archive that cannot be opened.
  host::OpenError why = host::OpenError::kNone;
  if (request.locks != nullptr) {
    host::FileIdentity identity;
    why = host::IdentifyWaitingOutBriefHolders(files, archive_path, &identity);
    if (why == host::OpenError::kNone) {
      host::NoTurn no_turn = host::NoTurn::kUnavailable;
      p->turn = request.wait_for_turn ? request.locks->Take(identity) : request.locks->TryTake(identity, &no_turn);
      if (!p->turn && no_turn == host::NoTurn::kHeld) {
        Fail(attempt, InstallOutcome::kBusy, kInstallBusyText, kCaptionInfo);
        return false;
      }
      if (!p->turn) why = host::OpenError::kOther;
    }
  }

  // The whole patch is in memory and checked before the archive is touched.
  // It is only read: a patch on read-only media, or marked read-only, installs.
  {
    const std::unique_ptr<host::File> patch_file = files.OpenForReading(request.patch_path);
    switch (ReadPatchFile(patch_file.get(), request.version, request.key_stream, true, &p->patch)) {
      case PatchReadStatus::kBadBanner:
        Fail(attempt, InstallOutcome::kPatchUnusable, kPatchOpenFailed, kCaptionInfo);
        return false;
      case PatchReadStatus::kDamaged:
        Fail(attempt, InstallOutcome::kPatchUnusable, kPatchDamaged, kCaptionInfo);
        return false;
      case PatchReadStatus::kOk:
        break;
    }
  }

  // Others may read the archive meanwhile, but not write it: neither a
  // running game nor an install that missed the turn.
  if (why == host::OpenError::kNone)
    p->archive = host::OpenWaitingOutBriefHolders(files, archive_path, host::OpenMode::kReadWrite, &why);
  if (!p->archive) {
    ArchiveRefused(attempt, why);
    return false;
  }
  host::File& archive = *p->archive;
  const auto damaged = [attempt] {
    Fail(attempt, InstallOutcome::kArchiveDamaged, kArchiveDamaged, kCaptionError);
    return false;
  };

  const auto full = [attempt] {
    Fail(attempt, InstallOutcome::kArchiveFull, kArchiveFull, kCaptionError);
    return false;
  };

  // A: the length before any change. Offsets are signed 32-bit: an archive
  // that long is sound, and full.
  std::uint64_t archive_length = 0;
  if (!archive.Length(&archive_length)) return damaged();
  if (archive_length >= static_cast<std::uint64_t>(kLargestOffset)) return full();
  char count_bytes[4];
  if (archive.ReadAt(kArchiveCountAt, count_bytes, 4) != 4) return damaged();
  const std::int32_t entry_count = Int32At(count_bytes);
  if (entry_count < 0 || kArchiveIndexAt + kArchiveEntrySize * static_cast<std::uint64_t>(entry_count) > archive_length)
    return damaged();
  const auto entries = static_cast<std::size_t>(entry_count);

  // The index is read once, piece by piece; all of it must be there. Only
  // streams in the way of new entries make the planner ask for it again.
  InstallPlanner planner(p->patch, request.add_missing_names, static_cast<std::int64_t>(archive_length), entries);
  ByteString piece(std::min(entries, kPieceEntries) * kArchiveEntrySize, '\0');
  const auto scan = [&](void (InstallPlanner::*visit)(std::size_t, const char*)) {
    for (std::size_t first = 0; first < entries; first += kPieceEntries) {
      const std::size_t count = std::min(kPieceEntries, entries - first);
      const std::size_t size = count * kArchiveEntrySize;
      if (archive.ReadAt(kArchiveIndexAt + first * kArchiveEntrySize, &piece[0], size) != size) return false;
      for (std::size_t i = 0; i < count; ++i) (planner.*visit)(first + i, piece.data() + i * kArchiveEntrySize);
    }
    return true;
  };
  if (!scan(&InstallPlanner::Visit)) return damaged();
  if (planner.NeedsSecondPass() && !scan(&InstallPlanner::Revisit)) return damaged();
  piece = ByteString();
  switch (planner.Finish(&p->plan)) {
    case PlanStatus::kArchiveDamaged:
      return damaged();
    case PlanStatus::kArchiveFull:
      return full();
    case PlanStatus::kNameTooLong:
      Fail(attempt, InstallOutcome::kPatchUnusable, kPatchDamaged, kCaptionInfo);
      return false;
    case PlanStatus::kOk:
      break;
  }
  if (!ReadSources(archive, p->plan, &p->sources)) return damaged();

  attempt->result.found = static_cast<int>(p->plan.found);
  attempt->result.entry_count = p->patch.entry_count;
  const auto n = static_cast<std::size_t>(p->patch.entry_count);
  for (const InstallMatch& m : p->plan.matches) ShowProgress(ui, request, ProgressOf(m.found, n));
  return true;
}

// Carries out the plan's writes in order; false at the first that fails. A
// failure before the first index write cuts the archive back to its length
// before the install: nothing points past it yet, and the next install would
// otherwise append after the bytes left there.
bool WritePlan(host::File& archive, const InstallPlan& plan, const PatchFile& patch, const WriteSources& sources) {
  bool index_written = false;
  const auto failed = [&] {
    if (!index_written) archive.Truncate(static_cast<std::uint64_t>(plan.archive_length));
    return false;
  };
  for (const InstallWrite& w : plan.writes) {
    const void* data = nullptr;
    switch (w.kind) {
      case InstallWrite::Kind::kFlush:
        if (!archive.Flush()) return failed();
        continue;
      case InstallWrite::Kind::kZeros:
        for (std::uint64_t done = 0; done < w.size; done += sources.zeros.size()) {
          const auto size = static_cast<std::size_t>(std::min<std::uint64_t>(w.size - done, sources.zeros.size()));
          if (!archive.WriteAt(w.at + done, sources.zeros.data(), size)) return failed();
        }
        continue;
      case InstallWrite::Kind::kDataBlock:
        data = patch.data_block.data();
        break;
      case InstallWrite::Kind::kMovedStreams:
        data = sources.moved.data();
        break;
      case InstallWrite::Kind::kIndexSpan:
      case InstallWrite::Kind::kNewEntries:
      case InstallWrite::Kind::kCount:
        index_written = true;
        data = w.bytes.data();
        break;
    }
    if (!archive.WriteAt(w.at, data, static_cast<std::size_t>(w.size))) return failed();
  }
  return true;
}

}  // namespace

InstallAttempt ApplyPatchQuietly(host::Framework& ui, host::Files& files, const InstallRequest& request) {
  InstallAttempt attempt;
  Prepared p;
  bool ready = false;
  // Every buffer is made before the first write, so running out of memory
  // leaves the archive as it was.
  if (!RunsInMemory([&] { ready = Prepare(ui, files, request, &p, &attempt); })) {
    Fail(&attempt, InstallOutcome::kOutOfMemory, kOutOfMemory, kCaptionInfo);
    return attempt;
  }
  if (!ready) return attempt;
  if (!WritePlan(*p.archive, p.plan, p.patch, p.sources) || !p.archive->Close()) {
    Fail(&attempt, InstallOutcome::kWriteFailed, kArchiveWriteFailed, kCaptionError);
    return attempt;
  }
  attempt.result.outcome = InstallOutcome::kInstalled;
  // The patch is in: a bar that cannot be set for want of memory stays as it
  // is. patchmaker ends at 100 whenever a line matched no entry, whether or
  // not a name was added; patchsetup's bar keeps the share of the matches.
  if (request.add_missing_names && p.plan.found < static_cast<std::size_t>(p.patch.entry_count))
    RunsInMemory([&] { ShowProgress(ui, request, 100); });
  return attempt;
}

void ShowInstallFailure(host::Framework& ui, const InstallAttempt& attempt) {
  if (attempt.message != nullptr) ui.ShowMessage(attempt.message, attempt.caption);
}

InstallResult ApplyPatchToArchive(host::Framework& ui, host::Files& files, const InstallRequest& request) {
  const InstallAttempt attempt = ApplyPatchQuietly(ui, files, request);
  ShowInstallFailure(ui, attempt);
  return attempt.result;
}

}  // namespace patchmaker
