// Presenting on the desktop host: a whole 1000 x 700 window beside a memcpy
// of the same pixels (the yardstick), the same through the framework (compose
// and present), and an expose of 100 x 100 pixels.  The floor: the X server's
// own copy of the pixels from shared memory into its screen, which every
// present waits for, measured with bare xcb requests.  Runs on a private Xvfb
// it starts itself (the Debian package xvfb); without it the benchmarks skip.
#include <benchmark/benchmark.h>
#include <sys/shm.h>
#include <xcb/shm.h>
#include <xcb/xcb.h>

#include <cstring>
#include <memory>
#include <vector>

#include "qel/platform/Forms.h"
#include "qel/platform/detail/Controls.h"
#include "qel/platform/detail/Desktop.h"
#include "qel/platform/x11/tests/XServer.h"

using namespace qel;

namespace {

constexpr int kW = 1000, kH = 700;

// One Xvfb and one shown form for the whole run.
struct TWindowed {
  TXServer Server;
  std::unique_ptr<TForm> Form;
  std::string Why;
  TWindowed() {
    if (!Server.Start(Why)) return;
    try {
      SelectHost(hkDesktop, Server.Display);
    } catch (const std::exception& e) {
      Why = e.what();
      return;
    }
    Form = std::make_unique<TForm>(nullptr);
    Form->SetBounds(0, 0, kW, kH);
    Form->OnPaint = [](TObject* f) {
      TCanvas& c = static_cast<TForm*>(f)->Canvas();
      for (int i = 0; i < 50; ++i) {
        c.Pen().SetColor(static_cast<TColor>(i * 0x050301));
        c.MoveTo(0, i * 14);
        c.LineTo(kW, kH - i * 14);
      }
    };
    Form->Show();
    for (int i = 0; i < 50; ++i) Application().ProcessMessages();
  }
  ~TWindowed() {
    Form.reset();
    SelectHost(hkHeadless);
  }
};

TWindowed& Windowed() {
  static TWindowed w;
  return w;
}

void BM_MemcpyWindowPixels(benchmark::State& state) {
  std::vector<uint32_t> src(static_cast<size_t>(kW) * kH, 0x123456), dst(src.size());
  for (auto _ : state) {
    std::memcpy(dst.data(), src.data(), src.size() * 4);
    benchmark::DoNotOptimize(dst.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(src.size()) * 4);
}
BENCHMARK(BM_MemcpyWindowPixels);

// The host's presenting of the whole window: the image (shared with the
// server) is taken back once the server has copied it, and presented again.
void BM_PresentWholeWindow(benchmark::State& state) {
  TWindowed& w = Windowed();
  if (!w.Form) {
    state.SkipWithError(w.Why.c_str());
    return;
  }
  const detail::THostWindow win = detail::HostWindowOf(*w.Form);
  detail::THost& host = detail::Host();
  int32_t stride = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(host.Image(win, kW, kH, stride));
    host.Present(win, detail::THostRect{0, 0, kW, kH});
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH * 4);
}
BENCHMARK(BM_PresentWholeWindow);

// Through the framework: the whole form damaged, composed and presented.
void BM_ComposeAndPresentWholeWindow(benchmark::State& state) {
  TWindowed& w = Windowed();
  if (!w.Form) {
    state.SkipWithError(w.Why.c_str());
    return;
  }
  for (auto _ : state) {
    detail::HostDamage(*w.Form, w.Form->ClientRect());
    detail::HostFlush();
  }
  state.SetBytesProcessed(state.iterations() * int64_t{kW} * kH * 4);
}
BENCHMARK(BM_ComposeAndPresentWholeWindow);

// An expose of 100 x 100 pixels: only those are copied.
void BM_Expose100x100(benchmark::State& state) {
  TWindowed& w = Windowed();
  if (!w.Form) {
    state.SkipWithError(w.Why.c_str());
    return;
  }
  const uint64_t before = detail::HostPresentedPixels();
  for (auto _ : state) {
    detail::HostDamage(*w.Form, TRect(300, 200, 400, 300));
    detail::HostFlush();
  }
  state.counters["pixels_per_expose"] =
      static_cast<double>(detail::HostPresentedPixels() - before) / static_cast<double>(state.iterations());
}
BENCHMARK(BM_Expose100x100);

// The floor: a shared-memory put of the whole window and the round trip
// that tells it is done, from a client of its own.
void BM_ServerCopyFloor(benchmark::State& state) {
  TWindowed& w = Windowed();
  if (!w.Form) {
    state.SkipWithError(w.Why.c_str());
    return;
  }
  xcb_connection_t* c = xcb_connect(w.Server.Display.c_str(), nullptr);
  xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
  const xcb_window_t win = xcb_generate_id(c);
  xcb_create_window(c, XCB_COPY_FROM_PARENT, win, screen->root, 0, 0, kW, kH, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                    screen->root_visual, 0, nullptr);
  xcb_map_window(c, win);
  const xcb_gcontext_t gc = xcb_generate_id(c);
  xcb_create_gc(c, gc, win, 0, nullptr);
  const size_t bytes = size_t{kW} * kH * 4;
  const int id = shmget(IPC_PRIVATE, bytes, IPC_CREAT | 0600);
  void* addr = shmat(id, nullptr, 0);
  std::memset(addr, 0x55, bytes);
  const xcb_shm_seg_t seg = xcb_generate_id(c);
  xcb_shm_attach(c, seg, static_cast<uint32_t>(id), 0);
  free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  shmctl(id, IPC_RMID, nullptr);
  for (auto _ : state) {
    xcb_shm_put_image(c, win, gc, kW, kH, 0, 0, kW, kH, 0, 0, screen->root_depth, XCB_IMAGE_FORMAT_Z_PIXMAP, 0, seg,
                      0);
    free(xcb_get_input_focus_reply(c, xcb_get_input_focus(c), nullptr));
  }
  state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(bytes));
  xcb_shm_detach(c, seg);
  shmdt(addr);
  xcb_disconnect(c);
}
BENCHMARK(BM_ServerCopyFloor);

}  // namespace
