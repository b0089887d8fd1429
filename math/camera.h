// Look-at camera: world space to camera space from a position and a focus.
//
// Camera space (after the mirror in x applied by TransformVertices): x to the
// right, y down the screen, z away from the viewer; up is world +y.
#pragma once

#include "math/matrix.h"

// World to camera; the identity until the first SetCameraLookAt.
extern Matrix cameraMatrix;

// Builds cameraMatrix for a camera at (px, py, pz) looking at (fx, fy, fz).
// A camera on its focus point (no direction) keeps the previous matrix.
void SetCameraLookAt(Fixed px, Fixed py, Fixed pz, Fixed fx, Fixed fy, Fixed fz);

// cameraMatrix back to the identity (tests).
void ResetCamera();
