// The key queue and the start-up key wait.
#include "app/platform/keyboard.h"

#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

#include "app/platform/console.h"
#include "app/platform/host.h"
#include "app/platform/signals.h"

namespace {

// A ring of codes, large enough for any burst of typing.
constexpr int KEY_QUEUE_SIZE = 256;
struct KeyQueue {
  int codes[KEY_QUEUE_SIZE];
  int head, count;
};
KeyQueue keys = {};

}  // namespace

void PushKey(int code) {
  if (keys.count == KEY_QUEUE_SIZE) return;  // a full keyboard buffer drops keys
  keys.codes[(keys.head + keys.count) % KEY_QUEUE_SIZE] = code & 0xFF;
  ++keys.count;
}

void PushExtendedKey(int scanCode) {
  if (keys.count > KEY_QUEUE_SIZE - 2) return;
  PushKey(0);
  PushKey(scanCode);
}

bool KeyWaiting() {
  PollHost();
  return keys.count > 0;
}

int ReadKey() {
  while (keys.count == 0) {
    PollHost();
    if (keys.count == 0) {
      if (quitRequested || !activeHost->canDeliverKeys) return 27;
      usleep(1000);
    }
  }
  int code = keys.codes[keys.head];
  keys.head = (keys.head + 1) % KEY_QUEUE_SIZE;
  --keys.count;
  return code;
}

void ClearKeys() { keys.head = keys.count = 0; }

void WaitStartupKey() {
  FlushConsole();
  activeHost->waitKey();
}

void WaitTerminalKey() {
  unsigned char byte;
  if (isatty(STDIN_FILENO)) {
    // Outside the terminal's foreground group a read or a mode change would
    // stop the process (SIGTTIN, SIGTTOU): the key counts as pressed, as
    // with no keyboard at all.
    const pid_t foreground = tcgetpgrp(STDIN_FILENO);
    if (foreground >= 0 && foreground != getpgrp()) return;
    termios saved;
    if (tcgetattr(STDIN_FILENO, &saved) == 0) {
      SaveTerminalMode(STDIN_FILENO, saved);
      SetSignalPhase(SIGNAL_PHASE_PROMPT);
      termios raw = saved;
      raw.c_lflag &= static_cast<tcflag_t>(~(ICANON | ECHO));
      raw.c_cc[VMIN] = 1;
      raw.c_cc[VTIME] = 0;
      tcsetattr(STDIN_FILENO, TCSANOW, &raw);
      ssize_t got = read(STDIN_FILENO, &byte, 1);
      (void)got;
      // An escape sequence (cursor keys) arrives as several bytes: take them all.
      pollfd pfd = {STDIN_FILENO, POLLIN, 0};
      while (poll(&pfd, 1, 20) > 0 && (pfd.revents & POLLIN)) {
        if (read(STDIN_FILENO, &byte, 1) <= 0) break;
      }
      tcsetattr(STDIN_FILENO, TCSANOW, &saved);
      SetSignalPhase(SIGNAL_PHASE_OTHER);
      ForgetTerminalMode();
      return;
    }
  }
  SetSignalPhase(SIGNAL_PHASE_PROMPT);
  ssize_t got = read(STDIN_FILENO, &byte, 1);  // 0 (end of input) or -1 also count
  (void)got;
  SetSignalPhase(SIGNAL_PHASE_OTHER);
}
