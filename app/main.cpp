// Entry point of the viewer.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <exception>
#include <new>

#include "app/options.h"
#include "app/platform/console.h"
#include "app/platform/signals.h"
#include "app/startup.h"
#include "config/switches.h"

#if VIEWER_WEB
#include <emscripten.h>
#else
#include "app/model_open.h"
#endif

namespace {

constexpr char OUT_OF_MEMORY[] = "viewer: out of memory\n";

// An allocation that fails where no caller can catch it (a destructor, a
// noexcept function) ends the run the same way as one that unwinds to main.
void OnTerminate() {
  if (std::exception_ptr failure = std::current_exception()) {
    try {
      std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
      CleanUpForExit();
      ssize_t written = write(STDERR_FILENO, OUT_OF_MEMORY, sizeof OUT_OF_MEMORY - 1);
      (void)written;
      _exit(1);
    } catch (...) {
    }
  }
  std::abort();
}

int Run(int argc, char** argv) {
  ViewerOptions options;
  int status = ParseOptions(argc, argv, &options);
  if (status >= 0) return status;
#if !VIEWER_WEB
  // A model is imported into a world first, and its temporary world removed
  // after the run.
  ModelWorld model;
  if (!options.model.empty()) {
    if (const int failed = ImportModelWorld(options, &model)) return failed;
    options.directory = model.folder;
    options.temporaryWorld = model.temporary;
    options.startNote = model.note;
  }
  status = RunViewer(options);
  RemoveModelWorld(&model);
  return status;
#else
  return RunViewer(options);
#endif
}

// The whole run: its exit status, after standard output is flushed.
int RunToStatus(int argc, char** argv) {
  InstallSignalHandlers();
  std::set_terminate(OnTerminate);
  int status;
  try {
    status = Run(argc, argv);
  } catch (const std::bad_alloc&) {
    CleanUpForExit();
    FlushConsole();
    std::fputs(OUT_OF_MEMORY, stderr);
    return 1;
  }
  // Standard output that could not be written is a failure (a full disk);
  // a reader that went away is not.
  FlushConsole();
  if (const int error = ConsoleWriteError()) {
    std::fprintf(stderr, "viewer: standard output: %s\n", std::strerror(error));
    return PendingSignal() ? status : 1;  // a signal's status tells it ended the run
  }
  return status;
}

}  // namespace

int main(int argc, char** argv) {
  const int status = RunToStatus(argc, argv);
#if VIEWER_WEB
  // Once the run has waited for the page, the runtime no longer sees main
  // return: the page learns the exit status from here.
  EM_ASM(
      {
        if (Module['onViewerExit']) Module['onViewerExit']($0);
      },
      status);
#endif
  return status;
}
