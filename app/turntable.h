// --turntable N: object 0 makes one full turn about its y axis (the world's
// up axis for an object 0 without x or z angles, as makeworld's worlds
// place it) in N frames, and the run ends after them. Frame k shows it at
// its start angle + 1024 k / N (rounded), so frame N would be frame 0 again
// and the turn loops seamlessly. A GIF of the turn plays it in a set time
// (--turn-seconds, 4 s by default) whatever N.
#pragma once

// Turns of more frames are refused as usage errors.
constexpr long MAX_TURNTABLE_FRAMES = 100000;
constexpr int DEFAULT_TURN_CENTISECONDS = 400;  // a turn's playing time in a GIF

// Starts a turn of frames frames (0: none) playing in turnCentiseconds.
void StartTurntable(long frames, int turnCentiseconds);
void StopTurntable();
bool TurntableOn();

// Called by the loop before each frame is rendered: gives object 0 the
// angle of the turn's next frame (the first call takes its angle as the
// start). Does nothing without a turn.
void PoseTurntable();

// Object 0's angle index in frame `frame` (0-based) of a turn of `frames`
// frames from angle `start`: start + 1024 frame / frames rounded to nearest,
// wrapped into 0..1023.
int TurntableAngle(int start, long frame, long frames);

// How long frame `frame` of the running turn shows in its GIF, in
// centiseconds; 0 for a frame the GIF leaves out. When the turn has more
// frames than its time holds at the shortest delay (GIF_MIN_DELAY), the
// GIF keeps evenly spaced ones; the delays always add up to the turn's time.
int TurntableGifDelay(long frame);
// The same for a turn of frames frames in turnCentiseconds.
int TurnFrameDelay(long frame, long frames, int turnCentiseconds);
