// The folder tree and the thumbnail slides.
//
// Folder tree: expanding a folder of 10^4 sub-folders (one in ten holding a
// folder of its own) beside listing it with std::filesystem (the yardstick),
// and beside the floor of any expansion that tells which sub-folders have
// sub-folders: the listing plus one open, read and close of each sub-folder
// in bare system calls.
//
// Thumbnails: setting a scroll position (which paints), over six positions, in
// a view of 10^4 slides (positions spread over the whole range) beside one of
// 10 slides (positions within the first rows); both views are full and every
// slide requested gets a picture drawn into the buffer.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <fcntl.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "qel/controls/Qel_foldertree.h"
#include "qel/controls/Qel_thumbnails.h"
#include "qel/core/Qel_filesys.h"

namespace {

namespace fs = std::filesystem;
using namespace qel;

constexpr int kFolders = 10000;

struct TBenchTree {
  TBenchTree() {
    std::string tmpl = (fs::temp_directory_path() / "qel_bench_tree_XXXXXX").string();
    if (!mkdtemp(tmpl.data())) std::abort();
    Dir = tmpl;
    for (int i = 0; i < kFolders; ++i) {
      const std::string name = Dir + "/Folder " + std::to_string(i * 7919 % kFolders);
      fs::create_directory(name);
      if (i % 10 == 0) fs::create_directory(name + "/sub");
    }
  }
  ~TBenchTree() {
    std::error_code ec;
    fs::remove_all(Dir, ec);
  }
  std::string Dir;
};

const TBenchTree& Tree() {
  static TBenchTree tree;
  return tree;
}

void BM_ListStdFilesystem(benchmark::State& state) {
  const std::string& dir = Tree().Dir;
  for (auto _ : state) {
    std::vector<std::string> names;
    for (const fs::directory_entry& e : fs::directory_iterator(dir))
      if (e.is_directory()) names.push_back(e.path().filename().string());
    if (names.size() != kFolders) state.SkipWithError("listing");
    benchmark::DoNotOptimize(names);
  }
}
BENCHMARK(BM_ListStdFilesystem)->Unit(benchmark::kMillisecond);

void BM_ListAndProbeFloor(benchmark::State& state) {
  const std::string& dir = Tree().Dir;
  for (auto _ : state) {
    const int fd = open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* d = fdopendir(fd);
    int withSub = 0, count = 0;
    while (const dirent* e = readdir(d)) {
      if (e->d_name[0] == '.' || e->d_type != DT_DIR) continue;
      ++count;
      const int sub = openat(fd, e->d_name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
      DIR* sd = fdopendir(sub);
      while (const dirent* s = readdir(sd))
        if (s->d_name[0] != '.') {
          ++withSub;
          break;
        }
      closedir(sd);
    }
    closedir(d);
    if (count != kFolders || withSub != kFolders / 10) state.SkipWithError("floor");
  }
}
BENCHMARK(BM_ListAndProbeFloor)->Unit(benchmark::kMillisecond);

void BM_FolderTreeExpand(benchmark::State& state) {
  const std::string dir = Tree().Dir;
  TFileSysServices keep = FileSysServices;
  FileSysServices.DriveRoot = [dir](int32_t) { return dir; };
  TFolderTree tree(nullptr);
  for (auto _ : state) {
    state.PauseTiming();
    tree.Reset();
    TTreeNode* root = tree.Items().GetFirstNode();
    state.ResumeTiming();
    root->Expand(false);
    if (root->Count() != kFolders) state.SkipWithError("expansion");
  }
  FileSysServices = keep;
}
BENCHMARK(BM_FolderTreeExpand)->Unit(benchmark::kMillisecond);

void ThumbnailsScroll(benchmark::State& state, int32_t Max, const std::vector<double>& Positions) {
  TThumbnails t(nullptr);
  t.SetBounds(0, 0, 400, 300);  // two per row, three rows
  t.SetMax(Max);
  int64_t requests = 0;
  t.OnImageRequest = [&](TObject*, int32_t id, TImageRequestProcessing& how, int32_t&, TBitmap*& buf) {
    how = irpShowSlide;
    buf->SetSize(160, 120);
    buf->Canvas().Brush().SetColor(static_cast<TColor>(id * 2654435761u) & 0xFFFFFF);
    buf->Canvas().FillRect(TRect(0, 0, 160, 120));
    ++requests;
  };
  t.Paint();
  // Each new position paints the control at once.
  for (auto _ : state)
    for (double x : Positions) t.SetFirstThumbIdx(x);
  state.counters["requests/paint"] =
      static_cast<double>(requests) / static_cast<double>(state.iterations() * Positions.size() + 1);
}

void BM_Thumbnails10(benchmark::State& state) { ThumbnailsScroll(state, 10, {1, 1.5, 2.25, 3, 3.75, 4.5}); }
BENCHMARK(BM_Thumbnails10)->Unit(benchmark::kMicrosecond);

void BM_Thumbnails10000(benchmark::State& state) {
  ThumbnailsScroll(state, 10000, {1, 2001.5, 4002.25, 6003, 8003.75, 9994.5});
}
BENCHMARK(BM_Thumbnails10000)->Unit(benchmark::kMicrosecond);

}  // namespace
