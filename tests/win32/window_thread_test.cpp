// A worker's calls to the window framework run on the window thread. What such
// a call throws there (running out of memory) must come back to the worker,
// whose own net reports it; it must not leave through the window thread's
// message dispatch, which would end the process.
#include <gtest/gtest.h>

#include <windows.h>

#include <functional>
#include <new>
#include <string>
#include <thread>

#include "host/win32/win32_ui.h"
#include "tests/support/allocation_limit.h"

namespace {

using host::win32::Win32Ui;
using testing_support::AllocationLimit;

struct WorkerRun {
  std::string arrived = "nothing";  // what the worker caught
  int wakes_for_messages = 0;  // how often this thread woke to serve a call
};

// Runs `call` on a new thread while this one, the window thread, serves the
// calls sent to it, as the programs' message loop does.
WorkerRun CallFromWorker(const std::function<void()>& call) {
  WorkerRun run;
  HANDLE done = CreateEventA(nullptr, TRUE, FALSE, nullptr);
  std::thread worker([&] {
    try {
      call();
    } catch (const std::bad_alloc&) {
      run.arrived = "std::bad_alloc";
    } catch (...) {
      run.arrived = "another exception";
    }
    SetEvent(done);
  });
  while (MsgWaitForMultipleObjects(1, &done, FALSE, INFINITE, QS_ALLINPUT) != WAIT_OBJECT_0) {
    ++run.wakes_for_messages;
    MSG message;
    while (PeekMessageA(&message, nullptr, 0, 0, PM_REMOVE)) DispatchMessageA(&message);
  }
  worker.join();
  CloseHandle(done);
  return run;
}

TEST(WindowThread, OutOfMemoryInACallForAWorkerArrivesOnTheWorker) {
  Win32Ui ui;  // this thread is its window thread
  // "Window.Unit" names are looked up on the window thread, which copies the
  // window part: larger than the allocation limit, that copy fails there.
  const std::size_t kLimit = 64 * 1024;
  const std::string name = std::string(16 * kLimit, 'W') + ".ProgressBar";
  struct Case {
    const char* call;
    std::function<void()> run;
  };
  const Case cases[] = {
      {"SetProgress (no result)", [&] { ui.SetProgress(name, 50); }},
      {"ItemText (a result)", [&] { ui.ItemText(name, 0, 0); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    WorkerRun run;
    {
      AllocationLimit limit(kLimit);
      run = CallFromWorker(c.run);
      EXPECT_GT(AllocationLimit::Refused(), 0u);
    }
    EXPECT_GT(run.wakes_for_messages, 0) << "the call was sent to the window thread";
    EXPECT_EQ(run.arrived, "std::bad_alloc") << "rethrown on the worker";
  }
  // The window thread serves on.
  WorkerRun after = CallFromWorker([&] { ui.SetProgress(name, 50); });
  EXPECT_GT(after.wakes_for_messages, 0);
  EXPECT_EQ(after.arrived, "nothing");
}

TEST(WindowThread, AWindowThatFindsNoMemoryIsNotLoaded) {
  Win32Ui ui;
  // More units than the limit leaves room for: the window's record fails
  // before its control is made, and nothing of it may stay listed, or the
  // program would wait for ever for that window to close.
  const host::UnitDef unit = {host::UnitType::Label, "标签1", "x", 0, 0, 10, 10, nullptr, -1, nullptr, 0};
  host::WindowDef def = {"Huge", nullptr, 0, 0, 100, 100, false, &unit, 1, nullptr, 0};
  def.unit_count = 1 << 20;
  {
    AllocationLimit limit(64 * 1024);
    EXPECT_THROW(ui.LoadWindow(def), std::bad_alloc);
  }
  EXPECT_FALSE(ui.IsLoaded("Huge"));
}

}  // namespace
