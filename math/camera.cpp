/*
 * Builds the world-to-camera matrix from an orthonormal frame around the viewing direction, and
 * keeps it in one global that each completed call overwrites.
 */
#include "math/camera.h"

Matrix cameraMatrix = {
    {{FIXED_ONE, 0, 0, 0}, {0, FIXED_ONE, 0, 0}, {0, 0, FIXED_ONE, 0}, {0, 0, 0, FIXED_ONE}}};

void SetCameraLookAt(Fixed px, Fixed py, Fixed pz, Fixed fx, Fixed fy, Fixed fz) {
  Fixed dx = WrapSub(fx, px), dy = WrapSub(fy, py), dz = WrapSub(fz, pz);
  if (VectorLength(dx, dy, dz) == 0) return;
  Normalize(dx, dy, dz, dx, dy, dz);

  Fixed ux = 0, uy = FIXED_ONE, uz = 0;
  Fixed dot = WrapAdd(WrapAdd(FixedMul(ux, dx), FixedMul(uy, dy)), FixedMul(uz, dz));
  ux = WrapSub(ux, FixedMul(dot, dx));
  uy = WrapSub(uy, FixedMul(dot, dy));
  uz = WrapSub(uz, FixedMul(dot, dz));
  Normalize(ux, uy, uz, ux, uy, uz);

  Fixed rx, ry, rz;
  // Looking along +z, d = (0, 0, 1) and u = (0, 1, 0) give r = (-1, 0, 0).
  CrossProduct(dx, dy, dz, ux, uy, uz, rx, ry, rz);
  Normalize(rx, ry, rz, rx, ry, rz);
  // The second cross product points the up vector down the screen.
  CrossProduct(dx, dy, dz, rx, ry, rz, ux, uy, uz);
  Normalize(ux, uy, uz, ux, uy, uz);

  Matrix rotation = {{{rx, ux, dx, 0}, {ry, uy, dy, 0}, {rz, uz, dz, 0}, {0, 0, 0, FIXED_ONE}}};
  Matrix translation;
  MatrixIdentity(translation);
  translation.m[3][0] = WrapNeg(px);
  translation.m[3][1] = WrapNeg(py);
  translation.m[3][2] = WrapNeg(pz);
  // Translating first puts the camera at the origin, so each rotation column then yields a point's
  // coordinate along one camera axis.
  MatrixMultiply(translation, rotation, cameraMatrix);
}

void ResetCamera() { MatrixIdentity(cameraMatrix); }
