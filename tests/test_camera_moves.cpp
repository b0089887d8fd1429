// The model viewer's camera moves as pure functions: orbit keeps the
// distance and stops short of the poles, zoom never reaches the focus, pan
// moves camera and focus together so the picture follows the pointer.
#include <gtest/gtest.h>

#include <array>
#include <cmath>
#include <random>

#include "math/camera.h"
#include "math/camera_moves.h"
#include "math/trig.h"
#include "render/view.h"

namespace {

constexpr Fixed F(double v) { return static_cast<Fixed>(v * 65536.0); }
double W(Fixed v) { return v / 65536.0; }

double Distance(const CameraPose& p) {
  const double x = W(p.cameraX) - W(p.focusX), y = W(p.cameraY) - W(p.focusY), z = W(p.cameraZ) - W(p.focusZ);
  return std::sqrt(x * x + y * y + z * z);
}

// Sine of the angle between the camera's offset from the focus and the up axis.
double PoleSine(const CameraPose& p) {
  const double x = W(p.cameraX) - W(p.focusX), z = W(p.cameraZ) - W(p.focusZ);
  return std::sqrt(x * x + z * z) / Distance(p);
}

class CameraMoves : public ::testing::Test {
 protected:
  void SetUp() override { BuildTrigTables(); }

  // Poses all round a few foci, at distances from 300 to 3000.
  std::vector<CameraPose> Poses() {
    std::mt19937 random(7);
    std::uniform_real_distribution<double> unit(-1, 1), distance(300, 3000);
    std::vector<CameraPose> poses;
    for (int i = 0; i < 40; ++i) {
      double x = unit(random), y = unit(random), z = unit(random);
      const double n = std::sqrt(x * x + y * y + z * z), r = distance(random);
      const double fx = 200 * unit(random), fy = 200 * unit(random), fz = 200 * unit(random);
      poses.push_back({F(fx + x / n * r), F(fy + y / n * r), F(fz + z / n * r), F(fx), F(fy), F(fz)});
    }
    return poses;
  }
};

TEST_F(CameraMoves, OrbitTurnsTheViewersWayAtTheSameDistance) {
  const CameraPose front = {F(0), F(0), F(-500), 0, 0, 0};
  const CameraPose left = OrbitCamera(front, 16, 0);
  EXPECT_LT(left.cameraX, 0) << "yaw > 0 moves the camera to its left";
  EXPECT_EQ(left.cameraY, 0);
  const CameraPose up = OrbitCamera(front, 0, 16);
  EXPECT_GT(up.cameraY, 0) << "pitch > 0 raises the camera";
  EXPECT_EQ(up.cameraX, 0);
  const CameraPose quarter = OrbitCamera(front, 256, 0);
  EXPECT_NEAR(W(quarter.cameraX), -500, 0.01);
  EXPECT_NEAR(W(quarter.cameraZ), 0, 0.01);
  for (const CameraPose& start : Poses()) {
    CameraPose p = start;
    for (int k = 0; k < 500; ++k) {
      const CameraPose next = OrbitCamera(p, 37 * k % 200 - 100, 13 * k % 60 - 30);
      ASSERT_NEAR(Distance(next), Distance(p), 4.0 / 65536) << "step " << k;
      ASSERT_EQ(next.focusX, p.focusX);
      ASSERT_EQ(next.focusY, p.focusY);
      ASSERT_EQ(next.focusZ, p.focusZ);
      p = next;
    }
    EXPECT_NEAR(Distance(p), Distance(start), 0.01) << "drift over 500 orbits";
  }
}

// However far it is pushed, the camera stops ORBIT_POLE_MARGIN short of
// straight above or below, on the side it was heading for, and keeps its
// bearing round the up axis (it never flips over the pole).
TEST_F(CameraMoves, OrbitNeverCrossesThePoles) {
  const double s = sinTable[ORBIT_POLE_MARGIN], c = cosTable[ORBIT_POLE_MARGIN];
  const double margin = s / std::sqrt(s * s + c * c);
  for (const CameraPose& start : Poses()) {
    for (int direction : {1, -1}) {
      for (int pitch : {3, 40, 256, 100000}) {
        CameraPose p = start;
        for (int k = 0; k < 400; ++k) p = OrbitCamera(p, 0, direction * pitch);
        EXPECT_NEAR(PoleSine(p), margin, 1e-4) << "pitch " << direction * pitch;
        EXPECT_EQ(p.cameraY > p.focusY, direction > 0);
        const double bearing = (W(p.cameraX) - W(p.focusX)) * (W(start.cameraX) - W(start.focusX)) +
                               (W(p.cameraZ) - W(p.focusZ)) * (W(start.cameraZ) - W(start.focusZ));
        EXPECT_GT(bearing, 0) << "flipped over the pole";
        EXPECT_NEAR(Distance(p), Distance(start), 0.01);
      }
    }
  }
  // Straight above (the camera keys can put it there): it comes down on the
  // -z side, as if it had looked along +z.
  const CameraPose above = {0, F(800), 0, 0, 0, 0};
  const CameraPose down = OrbitCamera(above, 0, -20);
  EXPECT_LT(down.cameraZ, 0);
  EXPECT_EQ(down.cameraX, 0);
  EXPECT_NEAR(Distance(down), 800, 0.001);
}

TEST_F(CameraMoves, ZoomNeverReachesTheFocus) {
  for (const CameraPose& start : Poses()) {
    const double r = Distance(start);
    const CameraPose notch = ZoomCamera(start, ZOOM_STEPS_PER_NOTCH);
    EXPECT_NEAR(Distance(notch) / r, ZOOM_NOTCH_KEEPS, 1e-6);
    EXPECT_NEAR(Distance(ZoomCamera(notch, -ZOOM_STEPS_PER_NOTCH)), r, 4.0 / 65536) << "in and out again";
    CameraPose p = start;
    for (int k = 0; k < 100; ++k) p = ZoomCamera(p, 50);
    EXPECT_NEAR(Distance(p), W(ZOOM_MIN_DISTANCE), 4.0 / 65536);
    // Still on the same side of the focus, on the same line.
    const double dot = (W(p.cameraX) - W(p.focusX)) * (W(start.cameraX) - W(start.focusX)) +
                       (W(p.cameraY) - W(p.focusY)) * (W(start.cameraY) - W(start.focusY)) +
                       (W(p.cameraZ) - W(p.focusZ)) * (W(start.cameraZ) - W(start.focusZ));
    EXPECT_NEAR(dot / (Distance(p) * r), 1.0, 1e-6);
  }
  // A camera already inside the minimum does not move in, but can move out.
  const CameraPose close = {0, 0, F(-100), 0, 0, 0};
  EXPECT_EQ(ZoomCamera(close, 1).cameraZ, close.cameraZ);
  EXPECT_LT(ZoomCamera(close, -1).cameraZ, close.cameraZ);
}

// Panning changes camera and focus by the same amount, exactly, and the
// point that was the focus lands where the pointer went: dx, dy pixels off
// the view's centre.
TEST_F(CameraMoves, PanMovesCameraAndFocusTogetherUnderThePointer) {
  for (const CameraPose& start : Poses()) {
    for (const std::array<int, 2> d : {std::array<int, 2>{12, 0}, {0, -9}, {-30, 25}}) {
      const CameraPose p = PanCamera(start, d[0], d[1], PROJECTION_SCALE_X, PROJECTION_SCALE_Y);
      EXPECT_EQ(p.cameraX - p.focusX, start.cameraX - start.focusX);
      EXPECT_EQ(p.cameraY - p.focusY, start.cameraY - start.focusY);
      EXPECT_EQ(p.cameraZ - p.focusZ, start.cameraZ - start.focusZ);
      SetCameraLookAt(p.cameraX, p.cameraY, p.cameraZ, p.focusX, p.focusY, p.focusZ);
      double v[3];
      for (int j = 0; j < 3; ++j) {
        v[j] = W(start.focusX) * W(cameraMatrix.m[0][j]) + W(start.focusY) * W(cameraMatrix.m[1][j]) +
               W(start.focusZ) * W(cameraMatrix.m[2][j]) + W(cameraMatrix.m[3][j]);
      }
      const double x = -v[0], y = v[1], z = v[2];  // the mirror in x of the vertex transform
      EXPECT_NEAR(SCREEN_CENTER_X + x * W(PROJECTION_SCALE_X) / z, SCREEN_CENTER_X + d[0], 0.05);
      EXPECT_NEAR(SCREEN_CENTER_Y + y * W(PROJECTION_SCALE_Y) / z, SCREEN_CENTER_Y + d[1], 0.05);
    }
  }
  const CameraPose above = {F(10), F(800), F(10), F(10), 0, F(10)};
  EXPECT_EQ(PanCamera(above, 5, 5, PROJECTION_SCALE_X, PROJECTION_SCALE_Y).cameraX, above.cameraX);
}

// Near the edge of the range, a move that would leave it is not made; a
// camera on its focus has no direction and does not move.
TEST_F(CameraMoves, MovesStayInsideTheRange) {
  const CameraPose edge = {F(16000), 0, F(-600), F(16000), 0, 0};
  EXPECT_EQ(OrbitCamera(edge, -256, 0).cameraX, edge.cameraX) << "would reach x 16600";
  EXPECT_NEAR(W(OrbitCamera(edge, 256, 0).cameraX), 15400, 0.01);
  EXPECT_EQ(PanCamera(edge, -200, 0, PROJECTION_SCALE_X, PROJECTION_SCALE_Y).focusX, edge.focusX);
  CameraPose far = {0, 0, F(-600), 0, 0, 0};
  for (int k = 0; k < 200; ++k) far = ZoomCamera(far, -ZOOM_MAX_STEPS);
  EXPECT_NEAR(W(far.cameraZ), -W(CAMERA_MOVE_LIMIT), 0.01) << "out to the limit, no further";
  EXPECT_GE(far.cameraZ, -CAMERA_MOVE_LIMIT);
  const CameraPose on = {F(5), F(5), F(5), F(5), F(5), F(5)};
  for (const CameraPose& p : {OrbitCamera(on, 10, 10), ZoomCamera(on, -8), PanCamera(on, 3, 3, 1, 1)}) {
    EXPECT_EQ(p.cameraX, on.cameraX);
    EXPECT_EQ(p.focusZ, on.focusZ);
  }
}

}  // namespace
