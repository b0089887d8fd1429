// The window's camera gestures of one loop iteration: orbit (a drag), zoom
// (the wheel, a pinch) and pan (a Shift- or middle-drag, two fingers). The
// host adds what the user does between two readings, in display pixels
// (fractions kept) and wheel notches; the harness takes the whole numbers
// once an iteration into the loop's input (harness.h), which zeroes them.
// Not part of the PC: its mouse counts stay as they are.
#pragma once

// The loop's units: the orbit in angle units (1024 a turn) round the up
// axis and up and down, the zoom in steps (> 0 towards the focus), the
// pan in display pixels the picture is dragged, right and down.

// Angle units of orbit per display pixel dragged: the 200 rows of the
// display turn the camera by 800 units, about 280 degrees.
constexpr int ORBIT_UNITS_PER_PIXEL = 4;
constexpr int ZOOM_STEPS_PER_WHEEL_NOTCH = 8;

// A drag of dx, dy display pixels (right and down): the picture turns with
// it (dragging right or down moves the camera left or up round the focus).
void AddOrbitDrag(double dx, double dy);
// A drag that moves the picture across the view.
void AddPanDrag(double dx, double dy);
// Wheel notches (or a pinch's equivalent): > 0 forward, towards the focus.
void AddZoomNotches(double notches);
// The whole units gathered since the last call (each -32768..32767); the
// fractions stay for the next.
void TakeViewMoves(int* orbitYaw, int* orbitPitch, int* zoom, int* panX, int* panY);
// Nothing gathered, no fractions (a new run, tests).
void ResetViewInput();
