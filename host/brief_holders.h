// Virus scanners, backup, sync and indexing tools open a file for a moment
// without sharing writing, most often right after it was written. Where they
// meet the programs (the archive's open for an install, the rename that puts
// a new patch in place), a refusal is tried again for about a second before it
// is said; a game that really holds the archive is still said, a little later.
#pragma once

#include <functional>
#include <initializer_list>
#include <memory>

#include "host/platform.h"

namespace host {

// Calls `attempt` again while it answers one of `brief`, with short pauses,
// until about a second has passed since the first call; answers its last
// answer.
OpenError WaitOutBriefHolders(const std::function<OpenError()>& attempt, std::initializer_list<OpenError> brief);

// Files::Open, waiting out a holder that refuses it (kInUse).
std::unique_ptr<File> OpenWaitingOutBriefHolders(Files& files, const GbkText& path, OpenMode mode, OpenError* why);

// Files::Identify, waiting out a holder that shares nothing (kInUse).
OpenError IdentifyWaitingOutBriefHolders(Files& files, const GbkText& path, FileIdentity* identity);

// Replacement::Commit, waiting out a holder of the target, which makes the
// rename fail as a sharing violation or as access denied.
OpenError CommitWaitingOutBriefHolders(Replacement& replacement);

}  // namespace host
