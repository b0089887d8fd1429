// The keyboard: a queue of codes 0..255; an extended key is 0 then its scan
// code.
#pragma once

void PushKey(int code);  // a full queue drops the key
void PushExtendedKey(int scanCode);
bool KeyWaiting();  // polls the host first
// Waits (polling the host) when none is queued; a host that can never
// deliver one (headless) or a closed window reads as Escape (27).
int ReadKey();
// Empties the queue: also the keyboard's power-on state.
void ClearKeys();
// The start-up key: the console flushed, then the active host's waitKey
// (host.h), which returns at once when the host has no keyboard.
void WaitStartupKey();
// The terminal's key, for a host whose keyboard is the terminal's until its
// window shows (the window): raw and without echo; when standard input is
// not a terminal one byte is read, end of input counts. A process in the
// background of its terminal does not wait. A signal while waiting ends the
// process with the terminal mode put back (signals.h). The only code that
// changes the terminal's mode (who owns the terminal: hosts.h).
void WaitTerminalKey();
