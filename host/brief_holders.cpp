/*
 * Retries a file operation while it fails for a reason listed as brief, pausing 50 ms between
 * tries, for about a second. Open, Identify and Commit each wrap their call in this loop.
 */
#include "host/brief_holders.h"

#include <algorithm>
#include <chrono>
#include <thread>

namespace host {
namespace {

constexpr std::chrono::milliseconds kPatience{1000};
constexpr std::chrono::milliseconds kPause{50};

}  // namespace

OpenError WaitOutBriefHolders(const std::function<OpenError()>& attempt, std::initializer_list<OpenError> brief) {
  // The deadline is set before the first attempt, which always runs. An answer that comes after
  // the deadline is returned even when it is a brief one.
  const auto give_up = std::chrono::steady_clock::now() + kPatience;
  for (;;) {
    const OpenError why = attempt();
    if (std::find(brief.begin(), brief.end(), why) == brief.end() ||
        std::chrono::steady_clock::now() >= give_up)
      return why;
    std::this_thread::sleep_for(kPause);
  }
}

std::unique_ptr<File> OpenWaitingOutBriefHolders(Files& files, const GbkText& path, OpenMode mode, OpenError* why) {
  std::unique_ptr<File> file;
  const OpenError last = WaitOutBriefHolders(
      [&] {
        // Preset so that a null file whose reason was never written counts as a lasting failure,
        // not a brief one.
        OpenError refused = OpenError::kOther;
        file = files.Open(path, mode, &refused);
        return file ? OpenError::kNone : refused;
      },
      {OpenError::kInUse});
  if (why != nullptr) *why = last;
  return file;
}

OpenError IdentifyWaitingOutBriefHolders(Files& files, const GbkText& path, FileIdentity* identity) {
  return WaitOutBriefHolders([&] { return files.Identify(path, identity); }, {OpenError::kInUse});
}

OpenError CommitWaitingOutBriefHolders(Replacement& replacement) {
  // A held target makes the rename fail either as a sharing violation or as access denied, so both
  // are retried.
  return WaitOutBriefHolders([&] { return replacement.Commit(); }, {OpenError::kInUse, OpenError::kAccessDenied});
}

}  // namespace host
