// Signals and the terminal: the viewer runs with a pseudo-terminal as its
// controlling terminal and standard input, as from a shell, and is sent
// each signal at the key prompt, in the loop and while it loads. Afterwards
// the terminal's mode must be what it was, the exit status must tell the
// signal, and no temporary file may be left. A run ended in the loop must
// have finished its fps line, recording, screenshot and GIF; any other end
// leaves the record of an earlier run as it was. Also: a start in the background of the
// terminal, and standard output that is full or whose reader went away.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <functional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "tests/object_file.h"
#include "tests/support/process.h"
#include "tests/support/scratch.h"
#include "tests/support/world_folder.h"

namespace fs = std::filesystem;

namespace {

constexpr int DEADLINE_SECONDS = 60;

// Polls until done() holds; false after the deadline.
bool WaitFor(const std::function<bool()>& done) {
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(DEADLINE_SECONDS);
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return true;
}

// The window host on SDL's display-less driver: a run that waits for the
// terminal's key at the prompt, as a window run does. A headless run has no
// keyboard and never waits.
std::vector<std::string> WindowRun(std::vector<std::string> args) {
  setenv("SDL_VIDEODRIVER", "dummy", 1);
  args.insert(args.begin() + 1, {"--host", "sdl"});
  return args;
}

bool SameMode(const termios& a, const termios& b) {
  return a.c_iflag == b.c_iflag && a.c_oflag == b.c_oflag && a.c_cflag == b.c_cflag &&
         a.c_lflag == b.c_lflag && std::memcmp(a.c_cc, b.c_cc, sizeof a.c_cc) == 0;
}

// A child in a session of its own whose controlling terminal, and standard
// input, is the slave side of a fresh pseudo-terminal; standard output and
// standard error go to files. The test keeps the slave open so that it can
// read the terminal's mode after the child is gone.
struct PtyRun {
  int master = -1, slave = -1;
  pid_t pid = -1;
  termios initial = {};
  ScratchDir capture;

  // background: the viewer runs in a process group of its own, not the
  // terminal's foreground group (as after "&" in a shell); a stop of that
  // group (SIGTTIN, SIGTTOU) then ends it with status 99.
  void Start(const std::vector<std::string>& argv, const fs::path& dir, bool background = false) {
    ASSERT_EQ(openpty(&master, &slave, nullptr, nullptr, nullptr), 0);
    ASSERT_EQ(tcgetattr(slave, &initial), 0);
    ASSERT_TRUE(initial.c_lflag & ICANON);
    const std::string out = capture / "out", err = capture / "err", cwd = dir.string();
    const ExecArguments exec(argv);
    pid = fork();
    ASSERT_GE(pid, 0);
    if (pid != 0) return;
    const rlimit noCore = {0, 0};
    setrlimit(RLIMIT_CORE, &noCore);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    const int e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (setsid() < 0 || ioctl(slave, TIOCSCTTY, 0) != 0 || o < 0 || e < 0 || dup2(slave, 0) < 0 ||
        dup2(o, 1) < 0 || dup2(e, 2) < 0 || chdir(cwd.c_str()) != 0)
      _exit(120);
    close(master);
    if (background) {
      const pid_t viewer = fork();
      if (viewer < 0) _exit(121);
      if (viewer == 0) {
        setpgid(0, 0);
        exec.Exec();
        _exit(122);
      }
      int status;
      if (waitpid(viewer, &status, WUNTRACED) < 0) _exit(123);
      if (WIFSTOPPED(status)) {
        kill(viewer, SIGKILL);
        _exit(99);
      }
      _exit(WIFEXITED(status) ? WEXITSTATUS(status) : 124);
    }
    exec.Exec();
    _exit(122);
  }

  // Empties what the child wrote to the terminal, so that it never blocks.
  void Drain() {
    char buffer[4096];
    pollfd p = {master, POLLIN, 0};
    while (poll(&p, 1, 0) > 0 && (p.revents & POLLIN) && read(master, buffer, sizeof buffer) > 0) {
    }
  }
  bool InRawMode() {
    termios now;
    return tcgetattr(slave, &now) == 0 && !(now.c_lflag & ICANON);
  }
  void PressKey() { ASSERT_EQ(write(master, "k", 1), 1); }
  // Waits for the end; the raw wait status.
  int Wait() {
    int status = 0;
    const bool ended = WaitFor([&] {
      Drain();
      return waitpid(pid, &status, WNOHANG) == pid;
    });
    if (!ended) {
      kill(pid, SIGKILL);
      waitpid(pid, &status, 0);
      ADD_FAILURE() << "the viewer did not end";
    }
    pid = -1;
    return status;
  }
  termios ModeNow() {
    termios now = {};
    EXPECT_EQ(tcgetattr(slave, &now), 0);
    return now;
  }
  std::string Out() { return ReadText(capture.path / "out"); }
  std::string Err() { return ReadText(capture.path / "err"); }
  ~PtyRun() {
    if (pid > 0) {
      kill(pid, SIGKILL);
      waitpid(pid, nullptr, 0);
    }
    if (master >= 0) close(master);
    if (slave >= 0) close(slave);
  }
};

// True while the process holds the named file open.
bool HoldsOpen(pid_t pid, const std::string& name) {
  std::error_code code;
  for (const auto& fd : fs::directory_iterator("/proc/" + std::to_string(pid) + "/fd", code)) {
    std::error_code ignored;
    if (fs::read_symlink(fd.path(), ignored).filename() == name) return true;
  }
  return false;
}

// Every line of a record parses as "KEY DX DY BUTTONS" or is a comment,
// and the text ends with a line end; returns the key of the last line.
int LastRecordedKey(const std::string& text) {
  EXPECT_FALSE(text.empty());
  EXPECT_EQ(text.back(), '\n') << "the record ends in mid-line";
  std::istringstream in(text);
  std::string line;
  int key = -2;
  while (std::getline(in, line)) {
    if (line.empty() || line[0] == '#') continue;
    long k, dx, dy, buttons;
    char rest;
    EXPECT_EQ(std::sscanf(line.c_str(), "%ld %ld %ld %ld %c", &k, &dx, &dy, &buttons, &rest), 4) << line;
    key = static_cast<int>(k);
  }
  return key;
}

// The entries of dir, as "name" or "name/" for a folder, sorted.
std::vector<std::string> Entries(const fs::path& dir) {
  std::vector<std::string> names = ListDir(dir);
  for (std::string& name : names) {
    if (fs::is_directory(dir / name)) name += "/";
  }
  return names;
}

struct SignalCase {
  const char* moment;  // "prompt", "loop" or "loading"
  int sig;
};

std::string Describe(const SignalCase& c) { return std::string(c.moment) + " " + strsignal(c.sig); }

TEST(Signals, EachSignalAtEachMomentEndsTheRunCleanly) {
  const SignalCase cases[] = {
      {"prompt", SIGINT},  {"prompt", SIGTERM},  {"prompt", SIGHUP},  {"prompt", SIGQUIT},
      {"loop", SIGINT},    {"loop", SIGTERM},    {"loop", SIGHUP},    {"loop", SIGQUIT},
      {"loading", SIGINT}, {"loading", SIGTERM}, {"loading", SIGHUP}, {"loading", SIGQUIT},
  };
  ScratchDir world;
  MakeWorld(world.path);
  // A world that takes a while to load: many objects, one small file each.
  ScratchDir big;
  MakeWorld(big.path);
  {
    std::string text = "camera = 0 0 -500 0 0 0 7\nobjects = 200000\n";
    for (int i = 0; i < 200000; ++i) text += "body.zaf = 0 0 0 0 0 0\n";
    WriteFile(big.path / "world.wdb", text);
  }
  for (const SignalCase& c : cases) {
    SCOPED_TRACE(Describe(c));
    const std::string moment = c.moment;
    ScratchDir out;
    PtyRun run;
    // A record of an earlier run, which only a run that ends its loop
    // replaces.
    const std::string oldRecord = "# earlier run\n-1 0 0 0\n";
    WriteFile(out.path / "record.txt", oldRecord);
    run.Start(WindowRun({VIEWER_PATH, "-C", (moment == "loading" ? big : world).path.string(), "--frames",
                         "100000000", "--record", "record.txt", "--dump", "frames", "--screenshot", "end.png",
                         "--gif", "run.gif"}),
              out.path);
    if (moment == "prompt") {
      ASSERT_TRUE(WaitFor([&] { return run.InRawMode(); })) << run.Err();
    } else if (moment == "loop") {
      ASSERT_TRUE(WaitFor([&] { return run.InRawMode(); })) << run.Err();
      run.PressKey();
      ASSERT_TRUE(WaitFor([&] { return fs::exists(out.path / "frames" / "frame-00002.raw"); })) << run.Err();
    } else {
      ASSERT_TRUE(WaitFor([&] { return HoldsOpen(run.pid, "world.wdb"); })) << run.Err();
    }
    ASSERT_EQ(kill(run.pid, c.sig), 0);
    const int status = run.Wait();
    EXPECT_TRUE(SameMode(run.ModeNow(), run.initial)) << "the terminal mode was not put back";
    const bool endsLoop = moment == "loop" && c.sig != SIGQUIT;
    // No temporary left anywhere; the dump folder is made before loading.
    const std::vector<std::string> expected =
        endsLoop ? std::vector<std::string>{"end.png", "frames/", "record.txt", "run.gif"}
                 : std::vector<std::string>{"frames/", "record.txt"};
    EXPECT_EQ(Entries(out.path), expected);
    for (const std::string& name : ListDir(out.path / "frames")) {
      EXPECT_EQ(name.compare(0, 6, "frame-"), 0) << name;
    }
    if (!endsLoop) {
      EXPECT_EQ(ReadText(out.path / "record.txt"), oldRecord);
    }
    if (moment == "prompt" || endsLoop) {
      ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
      EXPECT_EQ(WEXITSTATUS(status), 128 + c.sig) << run.Err();
    } else {
      ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status << ": " << run.Err();
      EXPECT_EQ(WTERMSIG(status), c.sig);
    }
    if (!endsLoop) continue;
    // Ended as Escape ends it: the fps line in text mode, the outputs whole.
    EXPECT_EQ(run.Err(), "");
    const std::string console = run.Out();
    const size_t last = console.rfind('\n', console.size() - 2);
    EXPECT_EQ(console.compare(last + 1, 4, "fps="), 0) << console;
    const std::string record = ReadText(out.path / "record.txt");
    EXPECT_EQ(LastRecordedKey(record), 27);
    const std::string png = ReadText(out.path / "end.png");
    EXPECT_EQ(png.compare(0, 4, "\x89PNG"), 0) << "no screenshot";
    EXPECT_EQ(ReadText(out.path / "run.gif").compare(0, 6, "GIF89a"), 0) << "no GIF";
    const RunResult replay =
        RunProcess({VIEWER_PATH, "--headless", "-C", world.path.string(), "--script", out / "record.txt"});
    EXPECT_EQ(replay.status, 0) << replay.err;
  }
}

// True while the process is blocked in the system call number nr.
bool InSystemCall(pid_t pid, long nr) {
  long now = -1;
  std::istringstream(ReadText("/proc/" + std::to_string(pid) + "/syscall")) >> now;
  return now == nr;
}

// The shutdown's outputs: an output that waits for ever (a FIFO nobody
// opens, a pipe nobody empties) is given up on a signal and the rest of the
// shutdown runs (fps line, the record in place, status 128+N); SIGQUIT
// still ends at once; a burst of signals while the outputs are written
// loses none of them.
TEST(Signals, TheShutdownNeitherHangsOnAnOutputNorLosesOne) {
  enum class Output { SCREENSHOT_FIFO, GIF_STALLED_PIPE, FILES };
  struct Case {
    const char* what;
    Output output;
    std::vector<int> signals;
  };
  const Case cases[] = {
      {"screenshot into a FIFO nobody opens, SIGTERM", Output::SCREENSHOT_FIFO, {SIGTERM}},
      {"GIF into a pipe nobody empties, SIGHUP", Output::GIF_STALLED_PIPE, {SIGHUP}},
      {"screenshot into a FIFO nobody opens, SIGQUIT", Output::SCREENSHOT_FIFO, {SIGQUIT}},
      {"five SIGINTs at once, the last ones in the shutdown", Output::FILES, std::vector<int>(5, SIGINT)},
  };
  ScratchDir world;
  MakeWorld(world.path);
  std::string turning;
  for (int i = 0; i < 100; ++i) turning += "-1 7 3 0\n";
  WriteFile(world.path / "turn.txt", turning);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ScratchDir out;
    const std::string oldRecord = "# earlier run\n-1 0 0 0\n";
    WriteFile(out.path / "record.txt", oldRecord);
    std::vector<std::string> argv = WindowRun({VIEWER_PATH, "-C", world.path.string(), "--record", "record.txt"});
    int reader = -1;  // the stalled pipe's reader, which never reads
    long blockedIn = SYS_write;
    switch (c.output) {
      case Output::SCREENSHOT_FIFO:
        ASSERT_EQ(mkfifo((out.path / "end.png").c_str(), 0644), 0);
        argv.insert(argv.end(), {"--frames", "3", "--screenshot", "end.png"});
        blockedIn = SYS_openat;
        break;
      case Output::GIF_STALLED_PIPE:
        ASSERT_EQ(mkfifo((out.path / "run.gif").c_str(), 0644), 0);
        reader = open((out.path / "run.gif").c_str(), O_RDONLY | O_NONBLOCK);
        ASSERT_GE(reader, 0);
        fcntl(reader, F_SETPIPE_SZ, 4096);
        argv.insert(argv.end(), {"--script", (world.path / "turn.txt").string(), "--gif", "run.gif"});
        break;
      case Output::FILES:
        argv.insert(argv.end(), {"--frames", "100000000", "--dump", "frames", "--screenshot", "end.png",
                                 "--gif", "run.gif"});
        break;
    }
    PtyRun run;
    run.Start(argv, out.path);
    ASSERT_TRUE(WaitFor([&] { return run.InRawMode(); })) << run.Err();
    run.PressKey();
    if (c.output == Output::FILES) {
      ASSERT_TRUE(WaitFor([&] { return fs::exists(out.path / "frames" / "frame-00002.raw"); })) << run.Err();
    } else {
      ASSERT_TRUE(WaitFor([&] { return InSystemCall(run.pid, blockedIn); }))
          << "never blocked: " << run.Err();
    }
    for (int sig : c.signals) {
      ASSERT_EQ(kill(run.pid, sig), 0);
      std::this_thread::sleep_for(std::chrono::microseconds(500));
    }
    const int status = run.Wait();
    if (reader >= 0) close(reader);
    EXPECT_TRUE(SameMode(run.ModeNow(), run.initial));
    for (const std::string& name : ListDir(out.path)) EXPECT_NE(name[0], '.') << name << " left behind";
    if (c.signals[0] == SIGQUIT) {
      ASSERT_TRUE(WIFSIGNALED(status)) << "status " << status;
      EXPECT_EQ(WTERMSIG(status), SIGQUIT);
      EXPECT_EQ(ReadText(out.path / "record.txt"), oldRecord);
      continue;
    }
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status << ": " << run.Err();
    EXPECT_EQ(WEXITSTATUS(status), 128 + c.signals[0]) << run.Err();
    const std::string console = run.Out();
    EXPECT_NE(console.find("\nfps="), std::string::npos) << "the shutdown did not go on: " << console;
    EXPECT_EQ(LastRecordedKey(ReadText(out.path / "record.txt")), c.output == Output::FILES ? 27 : -1);
    if (c.output == Output::FILES) {
      EXPECT_EQ(run.Err(), "");
      EXPECT_EQ(ReadText(out.path / "end.png").compare(0, 4, "\x89PNG"), 0) << "no screenshot";
      EXPECT_EQ(ReadText(out.path / "run.gif").compare(0, 6, "GIF89a"), 0) << "no GIF";
    } else {
      const std::string given = c.output == Output::SCREENSHOT_FIFO ? "end.png" : "run.gif";
      EXPECT_EQ(run.Err(), "viewer: " + given + ": cannot write: Interrupted system call\n");
    }
  }
}

// A recording into a FIFO that its reader never empties blocks the loop in
// a write: each signal that ends a run still ends it as Escape does, the
// record given up and the rest of the outputs finished.
TEST(Signals, ALoopBlockedOnAnOutputEndsOnASignal) {
  ScratchDir world;
  MakeWorld(world.path);
  for (int sig : {SIGTERM, SIGINT, SIGHUP}) {
    SCOPED_TRACE(strsignal(sig));
    ScratchDir out;
    ASSERT_EQ(mkfifo((out.path / "record.txt").c_str(), 0644), 0);
    const int reader = open((out.path / "record.txt").c_str(), O_RDONLY | O_NONBLOCK);
    ASSERT_GE(reader, 0);
    fcntl(reader, F_SETPIPE_SZ, 4096);
    PtyRun run;
    run.Start({VIEWER_PATH, "--headless", "-C", world.path.string(), "--frames", "100000000", "--record",
               "record.txt", "--screenshot", "end.png"},
              out.path);
    ASSERT_TRUE(WaitFor([&] { return InSystemCall(run.pid, SYS_write); })) << "never blocked: " << run.Err();
    ASSERT_EQ(kill(run.pid, sig), 0);
    const int status = run.Wait();
    close(reader);
    ASSERT_TRUE(WIFEXITED(status)) << "status " << status;
    EXPECT_EQ(WEXITSTATUS(status), 128 + sig) << run.Err();
    EXPECT_NE(run.Out().find("\nfps="), std::string::npos) << run.Out();
    EXPECT_EQ(run.Err(), "viewer: record.txt: cannot write: Interrupted system call\n");
    EXPECT_EQ(ReadText(out.path / "end.png").compare(0, 4, "\x89PNG"), 0) << "no screenshot";
  }
}

// Headless from a terminal: no keyboard, so the prompt is printed and the
// run goes on at once; the terminal is never put into raw mode.
TEST(Signals, HeadlessRunDoesNotWaitForAKey) {
  ScratchDir world;
  MakeWorld(world.path);
  PtyRun run;
  run.Start({VIEWER_PATH, "--headless", "-C", world.path.string(), "--frames", "10"}, world.path);
  const int status = run.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << run.Err();
  EXPECT_NE(run.Out().find("\n\nPress any key to continue.\n"), std::string::npos);
  EXPECT_NE(run.Out().find("fps="), std::string::npos);
  EXPECT_TRUE(SameMode(run.ModeNow(), run.initial));
}

// Started with "&": the window's key prompt does not wait (nor stop the
// process on the terminal), the run goes on as with no keyboard.
TEST(Signals, BackgroundStartDoesNotStopOnTheTerminal) {
  ScratchDir world;
  MakeWorld(world.path);
  PtyRun run;
  run.Start(WindowRun({VIEWER_PATH, "-C", world.path.string(), "--frames", "3"}), world.path, true);
  const int status = run.Wait();
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << "99: stopped by the terminal. " << run.Err();
  EXPECT_NE(run.Out().find("Press any key to continue.\n"), std::string::npos);
  EXPECT_NE(run.Out().find("fps="), std::string::npos);
  EXPECT_TRUE(SameMode(run.ModeNow(), run.initial));
}

// The viewer with standard output on a pipe whose reader is already gone:
// its exit status and what it wrote to standard error.
RunResult RunIntoClosedPipe(const std::vector<std::string>& argv) {
  RunResult result;
  ScratchDir capture;
  const std::string errPath = capture / "err";
  std::vector<char*> args;
  for (const std::string& a : argv) args.push_back(const_cast<char*>(a.c_str()));
  args.push_back(nullptr);
  int ends[2];
  if (pipe(ends) != 0) std::abort();
  close(ends[0]);
  const pid_t child = fork();
  if (child < 0) std::abort();
  if (child == 0) {
    signal(SIGPIPE, SIG_DFL);
    const int in = open("/dev/null", O_RDONLY);
    const int err = open(errPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    if (in < 0 || err < 0 || dup2(in, 0) < 0 || dup2(ends[1], 1) < 0 || dup2(err, 2) < 0) _exit(120);
    execv(args[0], args.data());
    _exit(122);
  }
  close(ends[1]);
  int status = 0;
  waitpid(child, &status, 0);
  result.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
  result.err = ReadText(errPath);
  return result;
}

// Standard output that cannot take the text is a failure with a reason; a
// reader that went away is not.
TEST(StandardOutput, FullDiskFailsAndClosedPipeIsQuiet) {
  ScratchDir world;
  MakeWorld(world.path);
  const std::string dir = world.path.string();
  const std::string full = "viewer: standard output: No space left on device\n";
  struct Case {
    const char* what;
    std::vector<std::string> argv;
    bool closedPipe;  // else /dev/full
    int status;
    std::string err;
  } cases[] = {
      {"a run to a full disk", {VIEWER_PATH, "--headless", "-C", dir}, false, 1, full},
      {"help to a full disk", {VIEWER_PATH, "--help"}, false, 1, full},
      {"a run to a closed pipe", {VIEWER_PATH, "--headless", "-C", dir}, true, 0, ""},
      {"help to a closed pipe", {VIEWER_PATH, "--help"}, true, 0, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    RunResult r;
    if (c.closedPipe) {
      r = RunIntoClosedPipe(c.argv);
    } else {
      std::string command = "exec";
      for (const std::string& a : c.argv) command += " '" + a + "'";
      r = RunProcess({"/bin/sh", "-c", command + " > /dev/full"});
    }
    EXPECT_EQ(r.status, c.status);
    EXPECT_EQ(r.err, c.err);
  }
}

}  // namespace
