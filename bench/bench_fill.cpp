// The frame's textured fill against its floor, on recorded frames of a
// world: the floor loop writes exactly the pixels of the same spans (row,
// first column, length, texel start and steps, recorded from the reference
// fill) with one texel fetch each and nothing else, no edge walk and no
// span set-up; the fill draws the same frames' sorted polygons through the
// band fill the frame uses, one band of all window rows.
//   fill_bench FOLDER [benchmark options]
// FOLDER holds a world (world.wdb, its objects, bitmap.raw) and spin.txt,
// which turns object 0; every 31st of its poses is recorded, up to 64.
// Each iteration draws one recorded frame, in turn. Before timing, both
// loops are checked against the reference fill's frames.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "app/harness.h"
#include "engine/loop_step.h"
#include "engine/setup.h"
#include "render/fast/band_fills.h"
#include "render/fast/passes.h"
#include "render/stages.h"
#include "video/framebuffer.h"

namespace {

constexpr int POSE_INTERVAL = 31;
constexpr int MAX_FRAMES = 64;

// One span as the reference fill draws it: count texels from (u, v) in
// steps (du, dv), all 16.16, at backBuffer + offset.
struct Span {
  int32_t offset, count;
  int32_t u, v, du, dv;
};

// A listed polygon as the band fill takes it.
struct Item {
  BandCorner corners[CLIP_SLOTS];
  int count;
  const uint8_t* texture;
};

struct RecordedFrame {
  int angleX, angleY, angleZ;   // object 0's pose
  std::vector<Item> items;      // far to near
  std::vector<Span> spans;      // in drawing order
  std::vector<uint8_t> pixels;  // the reference fill's frame
  long pixelCount = 0;
};

std::vector<RecordedFrame> frames;

// The spans FillPolygonTextured draws for p, in its order.
void RecordSpans(const Polygon* p, std::vector<Span>* spans, long* pixels) {
  for (int y = clipMinY; y <= clipMaxY; ++y) {
    leftX[y] = clipMaxX;
    rightX[y] = clipMinX;
  }
  int top, bottom;
  ScanOutlineTextured(p, &top, &bottom);
  for (int y = top; y <= bottom; ++y) {
    if (leftX[y] > rightX[y]) continue;
    const int32_t w = rightX[y] - leftX[y];
    if (w == 0) continue;
    const int32_t du = WrapDiv(WrapShl(rightU[y] - leftU[y], 16), w);
    const int32_t dv = WrapDiv(WrapShl(rightV[y] - leftV[y], 16), w);
    int32_t lx = leftX[y], u = WrapShl(leftU[y], 16), v = WrapShl(leftV[y], 16);
    if (lx < clipMinX) {
      u = WrapAdd(u, WrapMul(du, clipMinX - lx));
      v = WrapAdd(v, WrapMul(dv, clipMinX - lx));
      lx = clipMinX;
    }
    const int count = std::min(rightX[y], static_cast<int32_t>(clipMaxX)) - lx;
    if (count <= 0) continue;
    spans->push_back({rowOffset[y] + lx, count, u, v, du, dv});
    *pixels += count;
  }
  InvalidateEdgeTables();
}

// The floor: every span's texels, fetched and stored, nothing else. Every
// recorded span lies in the texture (checked when recorded).
void DrawSpans(const RecordedFrame& f, const uint8_t* textureBytes) {
  for (const Span& s : f.spans) {
    uint8_t* dst = backBuffer + s.offset;
    int32_t u = s.u, v = s.v;
    for (int i = 0; i < s.count; ++i) {
      dst[i] = textureBytes[(v >> 16) * IMAGE_WIDTH + (u >> 16)];
      u = WrapAdd(u, s.du);
      v = WrapAdd(v, s.dv);
    }
  }
}

// The fill: the frame's sorted polygons through the band fills.
void DrawItems(const RecordedFrame& f, BandTables& tables) {
  for (const Item& item : f.items) {
    if (item.count == 3) {
      FillTriangleBand(backBuffer, item.corners, item.texture, tables, clipMinY, clipMaxY);
    } else {
      FillPolygonBand(backBuffer, item.corners, item.count, item.texture, tables, clipMinY, clipMaxY);
    }
  }
  DrawQueuedSpans(tables);
}

bool SpanInTexture(const Span& s) {
  const int64_t u1 = s.u + int64_t{s.du} * (s.count - 1), v1 = s.v + int64_t{s.dv} * (s.count - 1);
  auto inside = [](int64_t u, int64_t v) {
    return u >= 0 && u < (int64_t{IMAGE_WIDTH} << 16) && v >= 0 && v < (int64_t{IMAGE_HEIGHT} << 16);
  };
  return inside(s.u, s.v) && inside(u1, v1);
}

BandTables bandTables;

bool Fail(const std::string& message) {
  std::fprintf(stderr, "fill_bench: %s\n", message.c_str());
  return false;
}

bool Record(const char* folder) {
  char error[4400];
  std::string transcript;
  InputSource source;
  source.folder = folder;
  if (!LoadEngineWorld(source, &transcript, error, sizeof error)) return Fail(error);
  if (objectCount < 1) return Fail(std::string(folder) + ": the world has no objects");
  if (!LoadInputScript(SourcePath(source, "spin.txt").c_str(), error, sizeof error)) return Fail(error);

  LoopState loop = StartLoopState();
  for (int pose = 0; static_cast<int>(frames.size()) < MAX_FRAMES; ++pose) {
    LoopInput input;
    bool last = false;
    ReadLoopInput(&input, &last);
    ApplyLoopInput(&loop, input.key, &input.dx, &input.dy, input.buttons);
    if (pose % POSE_INTERVAL == 0) {
      RecordedFrame f;
      f.angleX = objects[0].angleX;
      f.angleY = objects[0].angleY;
      f.angleZ = objects[0].angleZ;
      TransformScene();
      ClipAndProjectScene();
      CullBackFaces();
      SortPolygons();
      for (int i = 0; i < visibleCount; ++i) {
        const Polygon* p = visiblePolygons[i];
        Item item = {};
        item.count = p->clipCount;
        item.texture = p->texture;
        for (int j = 0; j < p->clipCount; ++j)
          item.corners[j] = {p->clip[j].sx, p->clip[j].sy, p->clip[j].u, p->clip[j].v};
        f.items.push_back(item);
        RecordSpans(p, &f.spans, &f.pixelCount);
      }
      for (const Span& s : f.spans) {
        if (!SpanInTexture(s)) return Fail("a span of the world reads outside the texture");
      }
      ClearBackBuffer();
      DrawVisiblePolygons();
      f.pixels.assign(backBuffer, backBuffer + FRAME_BYTES);
      frames.push_back(std::move(f));
    }
    if (last) break;
  }
  visibleCount = 0;
  if (frames.empty()) return Fail("spin.txt: no frame");
  for (const RecordedFrame& f : frames) {
    ClearBackBuffer();
    DrawSpans(f, texture);
    if (std::memcmp(backBuffer, f.pixels.data(), FRAME_BYTES) != 0)
      return Fail("the floor loop does not draw the reference frame");
    ClearBackBuffer();
    DrawItems(f, bandTables);
    if (std::memcmp(backBuffer, f.pixels.data(), FRAME_BYTES) != 0)
      return Fail("the band fill does not draw the reference frame");
  }
  return true;
}

void Counters(benchmark::State& state) {
  double spans = 0, pixels = 0, items = 0;
  for (const RecordedFrame& f : frames) {
    spans += static_cast<double>(f.spans.size());
    pixels += static_cast<double>(f.pixelCount);
    items += static_cast<double>(f.items.size());
  }
  const double n = static_cast<double>(frames.size());
  state.counters["polygons"] = items / n;
  state.counters["spans"] = spans / n;
  state.counters["pixels"] = pixels / n;
}

void BM_FillFloor(benchmark::State& state) {
  size_t k = 0;
  for (auto _ : state) {
    DrawSpans(frames[k], texture);
    k = (k + 1) % frames.size();
    benchmark::ClobberMemory();
  }
  Counters(state);
}
BENCHMARK(BM_FillFloor);

void BM_Fill(benchmark::State& state) {
  size_t k = 0;
  for (auto _ : state) {
    DrawItems(frames[k], bandTables);
    k = (k + 1) % frames.size();
    benchmark::ClobberMemory();
  }
  Counters(state);
}
BENCHMARK(BM_Fill);

// The whole frame's passes (vertices, listing, sort, drawing) at the same
// poses, on the calling thread: what the fill is a share of.
void BM_FramePasses(benchmark::State& state) {
  size_t k = 0;
  for (auto _ : state) {
    objects[0].angleX = frames[k].angleX;
    objects[0].angleY = frames[k].angleY;
    objects[0].angleZ = frames[k].angleZ;
    ClearBackBuffer();
    BuildFrameMatrices();
    benchmark::DoNotOptimize(RunFramePasses());
    k = (k + 1) % frames.size();
    benchmark::ClobberMemory();
  }
  Counters(state);
}
BENCHMARK(BM_FramePasses);

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2 || argv[1][0] == '-') {
    std::fprintf(stderr, "usage: fill_bench FOLDER [benchmark options]\n");
    return 2;
  }
  if (!Record(argv[1])) return 1;
  argv[1] = argv[0];
  --argc;
  ++argv;
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return 0;
}
