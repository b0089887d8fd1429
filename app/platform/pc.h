// The emulated PC every host shares: console (console.h), display memory and
// mode (display.h), the DAC ports and retrace (vga.h), keyboard, mouse and
// clock, and the active host (host.h). Plain code with no host library; a
// host only shows display memory and feeds keys, motion and buttons.
#pragma once

// Back to the power-on state (for tests): display, DAC, cursor, key queue,
// mouse, the real clock, and the headless host with no quit request.
void ResetPc();
