// The examples remove what they create: a run in a window ended by the
// window's close request, and a run without a folder, leave the temporary
// folder and the working folder as they found them (a drawing example run
// without a desktop writes into the working folder what it names).  What an
// example prints or tells the user in a window is what it showed (the table
// editor's table, the world map's box), and a file it cannot use it names.
#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <linux/capability.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#if QEL_TEST_DESKTOP
#include <xcb/xcb.h>
#include <xcb/xtest.h>

#include <chrono>
#include <thread>

#include "qel/platform/x11/tests/XServer.h"
#endif

namespace fs = std::filesystem;

namespace {

// Empty folders of the test's own: the program's temporary folder (TMPDIR)
// and working folder, gone with the test.
struct TScratch {
  explicit TScratch(const std::string& Name)
      : Path(fs::temp_directory_path() / ("qel_test_example_files_" + Name + "_" + std::to_string(getpid()))) {
    fs::remove_all(Path);
    fs::create_directories(Path / "tmp");
    fs::create_directories(Path / "cwd");
  }
  ~TScratch() {
    std::error_code ec;
    fs::remove_all(Path, ec);
  }
  fs::path Path;
};

// What a folder holds, a name a line.
std::string Contents(const fs::path& Dir) {
  std::string s;
  for (const auto& e : fs::recursive_directory_iterator(Dir)) s += fs::relative(e.path(), Dir).string() + "\n";
  return s;
}

// Takes the rights to pass over file permissions from this process and from
// the programs it runs, so that a read-only folder is read-only to root as
// well, while the files of the clone, wherever it lies, stay in its reach
// (another user may not be allowed into the folder that holds the clone).
bool DropPermissionOverride() {
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
    if (prctl(PR_CAPBSET_READ, cap) == 1 && prctl(PR_CAPBSET_DROP, cap) != 0) return false;
  __user_cap_header_struct head{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct data[2] = {};
  if (syscall(SYS_capget, &head, data) != 0) return false;
  for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH})
    for (uint32_t* set : {&data[0].effective, &data[0].permitted, &data[0].inheritable}) *set &= ~(1u << cap);
  return syscall(SYS_capset, &head, data) == 0;
}

// Whether this process may write into a folder that is not writable (root
// with its usual rights).
bool PassesOverPermissions(const fs::path& ReadOnlyDir) { return access(ReadOnlyDir.c_str(), W_OK) == 0; }

// Starts Program with Args in the scratch folders, its standard output into
// out.txt and its errors into err.txt beside them, on Display (none: ""),
// without the rights to pass over file permissions when Plain (exit status
// 125 when they cannot be given up).
pid_t Start(const std::string& Program, const TScratch& S, const std::string& Display,
            const std::vector<std::string>& Args = {}, bool Plain = false, const std::string& Host = "") {
  const std::string cwd = (S.Path / "cwd").string(), tmp = (S.Path / "tmp").string(),
                    out = (S.Path / "out.txt").string(), err = (S.Path / "err.txt").string();
  std::vector<char*> argv{const_cast<char*>(Program.c_str())};
  for (const std::string& a : Args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = fork();
  if (pid == 0) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    const int o = open(out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644),
              e = open(err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644), null = open("/dev/null", O_RDWR);
    if (o < 0 || e < 0 || null < 0 || chdir(cwd.c_str()) != 0) _exit(126);
    dup2(null, 0);
    dup2(o, 1);
    dup2(e, 2);
    if (Plain && !DropPermissionOverride()) _exit(125);
    setenv("TMPDIR", tmp.c_str(), 1);
    if (Host.empty())
      unsetenv("QEL_HOST");
    else
      setenv("QEL_HOST", Host.c_str(), 1);
    if (Display.empty())
      unsetenv("DISPLAY");
    else
      setenv("DISPLAY", Display.c_str(), 1);
    execv(Program.c_str(), argv.data());
    _exit(127);
  }
  return pid;
}

std::string Read(const fs::path& File) {
  std::ifstream in(File);
  std::stringstream text;
  text << in.rdbuf();
  return text.str();
}

// A run without a display to its end: its exit status, output and errors.
struct TRun {
  int Status = -1;
  std::string Out, Err;
};
TRun RunToEnd(const std::string& Program, const TScratch& S, const std::vector<std::string>& Args = {},
              bool Plain = false, const std::string& Host = "", const std::string& Display = "") {
  TRun r;
  const pid_t pid = Start(Program, S, Display, Args, Plain, Host);
  if (pid <= 0 || waitpid(pid, &r.Status, 0) != pid) return r;
  r.Out = Read(S.Path / "out.txt");
  r.Err = Read(S.Path / "err.txt");
  return r;
}

bool Exited(int Status, int Code) { return WIFEXITED(Status) && WEXITSTATUS(Status) == Code; }

// The line of Text that starts with Prefix, without it ("" when none).
std::string LineAfter(const std::string& Text, const std::string& Prefix) {
  std::istringstream in(Text);
  for (std::string line; std::getline(in, line);)
    if (line.compare(0, Prefix.size(), Prefix) == 0) return line.substr(Prefix.size());
  return "";
}

// Every example but sdf_copy (which takes two files), and whether it opens a
// window on a desktop; the others only write pictures or text, on any host.
struct TExample {
  const char* Name;
  const char* Program;
  bool Window;
};
const TExample kExamples[] = {
    {"box_plot", QEL_EXAMPLE_BOX_PLOT, true},
    {"calendar_buttons", QEL_EXAMPLE_CALENDAR_BUTTONS, true},
    {"canvas_tour", QEL_EXAMPLE_CANVAS_TOUR, false},
    {"chart_layouts", QEL_EXAMPLE_CHART_LAYOUTS, true},
    {"chart_marks", QEL_EXAMPLE_CHART_MARKS, false},
    {"chart_sharing", QEL_EXAMPLE_CHART_SHARING, false},
    {"chart_tour", QEL_EXAMPLE_CHART_TOUR, true},
    {"chart_zoom", QEL_EXAMPLE_CHART_ZOOM, true},
    {"chem_pick", QEL_EXAMPLE_CHEM_PICK, true},
    {"chem_structures", QEL_EXAMPLE_CHEM_STRUCTURES, false},
    {"colorscale_gauge", QEL_EXAMPLE_COLORSCALE_GAUGE, false},
    {"colours_folders", QEL_EXAMPLE_COLOURS_FOLDERS, true},
    {"contour_plot", QEL_EXAMPLE_CONTOUR_PLOT, true},
    {"controls_gallery", QEL_EXAMPLE_CONTROLS_GALLERY, true},
    {"controls_tour", QEL_EXAMPLE_CONTROLS_TOUR, false},
    {"desktop_demo", QEL_EXAMPLE_DESKTOP_DEMO, true},
    {"geo_atlas", QEL_EXAMPLE_GEO_ATLAS, true},
    {"geo_database", QEL_EXAMPLE_GEO_DATABASE, false},
    {"indicators", QEL_EXAMPLE_INDICATORS, true},
    {"layout_demo", QEL_EXAMPLE_LAYOUT_DEMO, true},
    {"numeric_input", QEL_EXAMPLE_NUMERIC_INPUT, true},
    {"plot3d_surface", QEL_EXAMPLE_PLOT3D_SURFACE, true},
    {"popup_menu", QEL_EXAMPLE_POPUP_MENU, false},
    {"report_list", QEL_EXAMPLE_REPORT_LIST, true},
    {"resource_gallery", QEL_EXAMPLE_RESOURCE_GALLERY, false},
    {"rot3d_spiral", QEL_EXAMPLE_ROT3D_SPIRAL, true},
    {"scale_tour", QEL_EXAMPLE_SCALE_TOUR, false},
    {"smith_chart", QEL_EXAMPLE_SMITH_CHART, true},
    {"table_editor", QEL_EXAMPLE_TABLE_EDITOR, true},
    {"world_map", QEL_EXAMPLE_WORLD_MAP, true},
};

// Whether Err is one line that starts with the program's name.
bool NamedLine(const std::string& Err, const std::string& Name) {
  return Err.compare(0, Name.size() + 2, Name + ": ") == 0 && Err.size() > Name.size() + 3 &&
         Err.find('\n') == Err.size() - 1;
}

// An X display with no server behind it.
std::string UnusedDisplay() {
  int n = 4000;
  while (fs::exists("/tmp/.X11-unix/X" + std::to_string(n)) || fs::exists("/tmp/.X" + std::to_string(n) + "-lock"))
    ++n;
  return ":" + std::to_string(n);
}

}  // namespace

// Asked for the desktop (QEL_HOST=x11) where there is none, or where DISPLAY
// names a display with no server, an example with a window says so under its
// name and ends with status 1, writing nothing; the others do their work.
TEST(ExampleFiles, WithoutTheDesktopAskedForTheyEndNamingIt) {
  for (const std::string& display : {std::string(), UnusedDisplay()})
    for (const TExample& e : kExamples) {
      SCOPED_TRACE(std::string(e.Name) + " DISPLAY=" + display);
      TScratch s(e.Name);
      const TRun run = RunToEnd(e.Program, s, {}, false, "x11", display);
      if (!e.Window) {
        EXPECT_TRUE(Exited(run.Status, 0)) << run.Status << run.Err;
        continue;
      }
      EXPECT_TRUE(Exited(run.Status, 1)) << run.Status << run.Err;
      EXPECT_TRUE(NamedLine(run.Err, e.Name)) << run.Err;
      EXPECT_NE(run.Err.find("The desktop cannot be used"), std::string::npos) << run.Err;
      EXPECT_EQ(Contents(s.Path / "cwd"), "");
      EXPECT_EQ(Contents(s.Path / "tmp"), "");
    }
}

// The README names every example, each among those that open a window on a
// desktop or among those that never do, as the examples behave.
TEST(ExampleFiles, ReadmeSaysWhichOpenAWindow) {
  std::string readme = Read(fs::path(QEL_SOURCE_DIR) / "README.md");
  std::replace(readme.begin(), readme.end(), '\n', ' ');
  const size_t at = readme.find("## Examples");
  ASSERT_NE(at, std::string::npos);
  // The names in backquotes from the text From to the text To.
  const auto names = [&](const std::string& From, const std::string& To) {
    std::set<std::string> got;
    const size_t from = readme.find(From, at), to = readme.find(To, from);
    EXPECT_TRUE(from != std::string::npos && to != std::string::npos) << From;
    if (from == std::string::npos || to == std::string::npos) return got;
    const std::string text = readme.substr(from, to - from);
    for (size_t b = text.find('`'); b != std::string::npos; b = text.find('`', b)) {
      const size_t e = text.find('`', b + 1);
      if (e == std::string::npos) break;
      got.insert(text.substr(b + 1, e - b - 1));
      b = e + 1;
    }
    return got;
  };
  const std::set<std::string> windows = names("open a window instead", "These write pictures"),
                              others = names("never open a window", "draw nothing");
  std::set<std::string> wantWindows, wantOthers{"sdf_copy"};
  for (const TExample& e : kExamples) (e.Window ? wantWindows : wantOthers).insert(e.Name);
  EXPECT_EQ(windows, wantWindows);
  EXPECT_EQ(others, wantOthers);
  std::set<std::string> sources;
  for (const auto& f : fs::directory_iterator(fs::path(QEL_SOURCE_DIR) / "examples"))
    if (f.path().extension() == ".cpp") sources.insert(f.path().stem().string());
  std::set<std::string> listed = windows;
  listed.insert(others.begin(), others.end());
  EXPECT_EQ(listed, sources);
}

// A folder that does not exist is named in one line under the program's
// name, with status 1 and nothing left behind.
TEST(ExampleFiles, AMissingFolderIsNamed) {
  for (const TExample& e : kExamples) {
    SCOPED_TRACE(e.Name);
    TScratch s(e.Name);
    const std::string missing = (s.Path / "cwd" / "none" / "deeper").string();
    const TRun run = RunToEnd(e.Program, s, {missing});
    EXPECT_TRUE(Exited(run.Status, 1)) << run.Status << run.Err;
    EXPECT_TRUE(NamedLine(run.Err, e.Name)) << run.Err;
    EXPECT_NE(run.Err.find(missing), std::string::npos) << run.Err;
    EXPECT_EQ(Contents(s.Path / "cwd"), "");
    EXPECT_EQ(Contents(s.Path / "tmp"), "");
  }
}

// geo_database puts its database into a temporary folder when it is given
// none, and removes it at the end.
TEST(ExampleFiles, DatabaseWithoutAFolderIsRemoved) {
  TScratch s("geo_database");
  const pid_t pid = Start(QEL_EXAMPLE_GEO_DATABASE, s, "");
  ASSERT_GT(pid, 0);
  int status = 0;
  ASSERT_EQ(waitpid(pid, &status, 0), pid);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  std::ifstream in(s.Path / "out.txt");
  std::stringstream text;
  text << in.rdbuf();
  // "Database <folder>/world: ..."
  const std::string out = text.str();
  const size_t at = out.find("Database "), end = out.find("/world:");
  ASSERT_TRUE(at != std::string::npos && end != std::string::npos && end > at) << out;
  const std::string folder = out.substr(at + 9, end - at - 9);
  EXPECT_FALSE(fs::exists(folder)) << folder;
  EXPECT_EQ(Contents(s.Path / "tmp"), "");
  EXPECT_EQ(Contents(s.Path / "cwd"), "");
}

// geo_database's towns stand in columns whatever their names' lengths (the
// degrees' text counted in characters), and no position doubles a blank.
TEST(ExampleFiles, DatabaseTownsStandInColumns) {
  TScratch s("geo_database");
  const TRun run = RunToEnd(QEL_EXAMPLE_GEO_DATABASE, s);
  EXPECT_TRUE(Exited(run.Status, 0)) << run.Status << run.Err;
  EXPECT_EQ(run.Out.find("\xC2\xB0  "), std::string::npos) << run.Out;
  const auto width = [](const std::string& t) {
    return std::count_if(t.begin(), t.end(), [](char c) { return (c & 0xC0) != 0x80; });
  };
  std::istringstream in(run.Out.substr(run.Out.find("Within 5 degrees of Vienna:\n") + 28));
  std::set<long> latitudeEnds, longitudeEnds;
  int towns = 0;
  bool longName = false;
  for (std::string line; std::getline(in, line) && line.compare(0, 6, "  and ") != 0; ++towns) {
    const size_t n = line.find(" N, "), e = line.rfind(' ');
    ASSERT_NE(n, std::string::npos) << line;
    latitudeEnds.insert(width(line.substr(0, n)));
    longitudeEnds.insert(width(line.substr(0, e)));
    longName = longName || line.find("City of San Marino") != std::string::npos;
  }
  EXPECT_GT(towns, 5);
  EXPECT_TRUE(longName);
  EXPECT_EQ(latitudeEnds.size(), 1u) << run.Out;
  EXPECT_EQ(longitudeEnds.size(), 1u) << run.Out;
}

// table_editor prints its table as the editor shows it: the length typed
// as "6.4", the one mistyped as "9.l" as -nan- (its old value is kept, not
// shown), the width never measured blank.  Plant 4 copied with Ctrl+C is its
// cells as they show, TAB-separated, and pasted with the menu (enabled: the
// clipboard holds text) and with Ctrl+V onto plants 10 and 11 it shows there
// again.  Lengths (1 decimal) and masses (2 digits) copied and pasted back in
// place keep every digit: with more decimals they show as before.  The red
// line explains the current cell only; the status line says what a paste
// left out: the lines a cell being typed in does not take, the values
// beyond the table.
TEST(ExampleFiles, TableEditorPrintsTheTableAsShown) {
  TScratch s("table_editor");
  const TRun run = RunToEnd(QEL_EXAMPLE_TABLE_EDITOR, s);
  EXPECT_TRUE(Exited(run.Status, 0)) << run.Status << run.Err;
  std::istringstream in(run.Out);
  std::map<std::string, std::vector<std::string>> rows;  // row name: its cells
  for (std::string line; std::getline(in, line);) {
    if (line.size() < 10 || line.compare(0, 6, "Plant ") != 0) continue;
    std::vector<std::string> cells;
    for (size_t at = 10; at + 11 <= line.size(); at += 11) {
      const std::string cell = line.substr(at + 1, 10);
      cells.push_back(cell.substr(std::min(cell.find_first_not_of(' '), cell.size())));
    }
    rows[line.substr(0, line.find_last_not_of(' ', 9) + 1)] = cells;
  }
  ASSERT_EQ(rows.size(), 12u);
  // Species, Grade, Length, Width, Mass
  const std::vector<std::string> plant4{"setosa", "mid", "6.4", "2.22", "2.2E-01"};
  EXPECT_EQ(rows["Plant 4"], plant4);
  EXPECT_EQ(rows["Plant 5"][0], "virginica");
  EXPECT_EQ(rows["Plant 6"][3], "");
  EXPECT_EQ(rows["Plant 12"], (std::vector<std::string>{"Nominal:4", "low", "-nan-", "2.66", "1.8E+00"}));
  EXPECT_EQ(LineAfter(run.Out, "pasted back: "), "5.170 0.0325 5.340 0.0700 5.510 0.1325 6.380 0.2200");
  EXPECT_EQ(LineAfter(run.Out, "copied: "), "setosa\tmid\t6.4\t2.22\t2.2E-01");
  EXPECT_EQ(LineAfter(run.Out, "menu: "), "Paste enabled");
  EXPECT_EQ(rows["Plant 10"], plant4);
  EXPECT_EQ(rows["Plant 11"], plant4);
  EXPECT_EQ(LineAfter(run.Out, "at Plant 12, Length: "),
            "\"9.l\" is no number: Plant 12, Length keeps its value and shows -nan-");
  EXPECT_EQ(LineAfter(run.Out, "at Plant 2, Length: "), "[]");
  const std::string status = run.Out.substr(std::min(run.Out.find("status: "), run.Out.size()));
  EXPECT_EQ(LineAfter(status, "status: "),
            "The cell took the first of 3 lines; Escape, then Ctrl+V pastes all into the cells");
  EXPECT_EQ(LineAfter(status.substr(std::min(status.find('\n'), status.size())), "status: "),
            "Pasted 12 of 200 values; left out 188 beyond the table");
}

// report_list names the samples by their numbers, which a sort leaves as
// they are: after the sort by pH the reference is sample 008 (shown in row
// 7), and the editor opened on row 3 edits sample 004.
TEST(ExampleFiles, ReportListNamesSamplesNotRows) {
  TScratch s("report_list");
  const TRun run = RunToEnd(QEL_EXAMPLE_REPORT_LIST, s, {(s.Path / "cwd").string()});
  EXPECT_TRUE(Exited(run.Status, 0)) << run.Status << run.Err;
  EXPECT_EQ(LineAfter(run.Out, "status: "), "4 rows selected, 7 in use; reference: No. 008");
  EXPECT_EQ(LineAfter(run.Out, "editor: "), "Sample No. 004: Well 3 (deep)");
}

// The examples with a window have a least size at which every control shows
// whole (they check it without a desktop), and their drawings follow the
// window.
TEST(ExampleFiles, WindowsHaveALeastSizeAndDrawingsFollowThem) {
  const struct {
    const char* Name;
    const char* Program;
    bool Follows;
  } examples[] = {{"calendar_buttons", QEL_EXAMPLE_CALENDAR_BUTTONS, false},
                  {"chem_pick", QEL_EXAMPLE_CHEM_PICK, true},
                  {"geo_atlas", QEL_EXAMPLE_GEO_ATLAS, true},
                  {"colours_folders", QEL_EXAMPLE_COLOURS_FOLDERS, false},
                  {"indicators", QEL_EXAMPLE_INDICATORS, false}};
  for (const auto& e : examples) {
    SCOPED_TRACE(e.Name);
    TScratch s(e.Name);
    const TRun run = RunToEnd(e.Program, s, {(s.Path / "cwd").string()});
    EXPECT_TRUE(Exited(run.Status, 0)) << run.Status << run.Err;
    // every form's
    std::istringstream in(run.Out);
    int forms = 0;
    for (std::string line; std::getline(in, line);)
      if (line.compare(0, 11, "least size ") == 0) {
        ++forms;
        EXPECT_NE(line.find(": nothing cut"), std::string::npos) << run.Out;
        EXPECT_EQ(line.find(" 0 x 0:"), std::string::npos) << line;
      }
    EXPECT_GT(forms, 0) << run.Out;
    if (!e.Follows) continue;
    const std::string grown = LineAfter(run.Out, "at twice the size the drawing is ");
    EXPECT_GE(std::atof(grown.c_str()), 1.8) << run.Out;
  }
}

// Each drawing example says which files it wrote, by their full paths; run
// without a folder they are the files in the working folder.
TEST(ExampleFiles, DrawingExamplesNameWhatTheyWrote) {
  const std::pair<const char*, const char*> examples[] = {
      {"box_plot", QEL_EXAMPLE_BOX_PLOT},
      {"calendar_buttons", QEL_EXAMPLE_CALENDAR_BUTTONS},
      {"canvas_tour", QEL_EXAMPLE_CANVAS_TOUR},
      {"chart_layouts", QEL_EXAMPLE_CHART_LAYOUTS},
      {"chart_marks", QEL_EXAMPLE_CHART_MARKS},
      {"chart_sharing", QEL_EXAMPLE_CHART_SHARING},
      {"chart_tour", QEL_EXAMPLE_CHART_TOUR},
      {"chart_zoom", QEL_EXAMPLE_CHART_ZOOM},
      {"chem_pick", QEL_EXAMPLE_CHEM_PICK},
      {"chem_structures", QEL_EXAMPLE_CHEM_STRUCTURES},
      {"colorscale_gauge", QEL_EXAMPLE_COLORSCALE_GAUGE},
      {"colours_folders", QEL_EXAMPLE_COLOURS_FOLDERS},
      {"contour_plot", QEL_EXAMPLE_CONTOUR_PLOT},
      {"controls_gallery", QEL_EXAMPLE_CONTROLS_GALLERY},
      {"controls_tour", QEL_EXAMPLE_CONTROLS_TOUR},
      {"desktop_demo", QEL_EXAMPLE_DESKTOP_DEMO},
      {"geo_atlas", QEL_EXAMPLE_GEO_ATLAS},
      {"indicators", QEL_EXAMPLE_INDICATORS},
      {"layout_demo", QEL_EXAMPLE_LAYOUT_DEMO},
      {"plot3d_surface", QEL_EXAMPLE_PLOT3D_SURFACE},
      {"popup_menu", QEL_EXAMPLE_POPUP_MENU},
      {"resource_gallery", QEL_EXAMPLE_RESOURCE_GALLERY},
      {"rot3d_spiral", QEL_EXAMPLE_ROT3D_SPIRAL},
      {"scale_tour", QEL_EXAMPLE_SCALE_TOUR},
      {"smith_chart", QEL_EXAMPLE_SMITH_CHART},
      {"world_map", QEL_EXAMPLE_WORLD_MAP}};
  for (const auto& [name, program] : examples) {
    SCOPED_TRACE(name);
    TScratch s(name);
    const TRun run = RunToEnd(program, s);
    EXPECT_TRUE(Exited(run.Status, 0)) << run.Status << run.Err;
    std::set<std::string> named, there;
    std::istringstream in(run.Out);
    for (std::string line; std::getline(in, line);) {
      if (line.compare(0, 6, "wrote ") != 0) continue;
      const fs::path file = line.substr(6);
      EXPECT_TRUE(file.is_absolute()) << file;
      EXPECT_TRUE(fs::exists(file)) << file;
      named.insert(fs::relative(file, s.Path / "cwd").string());
    }
    for (const auto& e : fs::directory_iterator(s.Path / "cwd")) there.insert(e.path().filename().string());
    EXPECT_FALSE(named.empty());
    EXPECT_EQ(named, there);
  }
}

// sdf_copy names the file it cannot open or create and says why.
TEST(ExampleFiles, SdfCopySaysWhichFileAndWhy) {
  TScratch s("sdf_copy");
  const std::string in = std::string(QEL_SOURCE_DIR) + "/qel/chem/tests/data/nci_rings.sdf";
  const fs::path dir = s.Path / "cwd";
  fs::create_directory(dir / "ro");
  fs::permissions(dir / "ro", fs::perms::owner_read | fs::perms::owner_exec | fs::perms::group_read |
                                  fs::perms::group_exec | fs::perms::others_read | fs::perms::others_exec);
  const std::string missing = (dir / "x" / "y").string(), ro = (dir / "ro").string();
  const struct {
    const char* Case;
    std::string In, Out, Message;
  } cases[] = {
      {"output folder missing", in, missing + "/out.sdf",
       "Cannot create " + missing + "/out.sdf: the folder " + missing + " does not exist\n"},
      {"input missing", (dir / "none.sdf").string(), (dir / "out.sdf").string(),
       "Cannot open " + (dir / "none.sdf").string() + ": there is no such file\n"},
      {"input folder missing", missing + "/in.sdf", (dir / "out.sdf").string(),
       "Cannot open " + missing + "/in.sdf: the folder " + missing + " does not exist\n"},
      {"output folder read-only", in, ro + "/out.sdf",
       "Cannot create " + ro + "/out.sdf: the folder " + ro + " is read-only\n"},
      {"output a folder", in, ro, "Cannot create " + ro + ": it is a folder\n"},
  };
  // Root writes into a read-only folder: the program runs without that
  // right then (as root still: another user may not reach the clone).
  const bool plain = PassesOverPermissions(ro);
  for (const auto& k : cases) {
    SCOPED_TRACE(k.Case);
    const TRun run = RunToEnd(QEL_EXAMPLE_SDF_COPY, s, {k.In, k.Out}, plain);
    if (Exited(run.Status, 125)) GTEST_SKIP() << "this process may write into read-only folders and cannot give that up";
    EXPECT_TRUE(Exited(run.Status, 1)) << run.Status;
    EXPECT_EQ(run.Err, k.Message);
  }
  EXPECT_EQ(Contents(dir), "ro\n");
}

#if QEL_TEST_DESKTOP
// Every top-level window is asked to close as the window manager's close
// button does when it shows (hint windows aside); the program ends with its
// main form.
TEST(ExampleFiles, WindowsClosedLeaveNothing) {
  TXServer server;
  std::string why;
  if (!server.Start(why)) GTEST_SKIP() << why;
  for (const TExample& e : kExamples) {
    if (!e.Window) continue;
    const char *name = e.Name, *program = e.Program;
    SCOPED_TRACE(name);
    xcb_connection_t* conn = xcb_connect(server.Display.c_str(), nullptr);
    ASSERT_FALSE(xcb_connection_has_error(conn));
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
    const auto atom = [conn](const char* Name) {
      xcb_intern_atom_reply_t* r =
          xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, static_cast<uint16_t>(strlen(Name)), Name), nullptr);
      const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
      free(r);
      return a;
    };
    const xcb_atom_t protocols = atom("WM_PROTOCOLS"), deleteWindow = atom("WM_DELETE_WINDOW");
    const uint32_t mask = XCB_EVENT_MASK_SUBSTRUCTURE_NOTIFY;
    xcb_change_window_attributes(conn, root, XCB_CW_EVENT_MASK, &mask);
    free(xcb_get_input_focus_reply(conn, xcb_get_input_focus(conn), nullptr));  // in force before the program starts

    TScratch s(name);
    const pid_t pid = Start(program, s, server.Display);
    ASSERT_GT(pid, 0);
    int status = 0, windows = 0;
    while (waitpid(pid, &status, WNOHANG) == 0) {
      pollfd p{xcb_get_file_descriptor(conn), POLLIN, 0};
      poll(&p, 1, 20);
      while (xcb_generic_event_t* ev = xcb_poll_for_event(conn)) {
        const auto* map = reinterpret_cast<const xcb_map_notify_event_t*>(ev);
        if ((ev->response_type & 0x7F) == XCB_MAP_NOTIFY && !map->override_redirect) {
          ++windows;
          xcb_client_message_event_t close{};
          close.response_type = XCB_CLIENT_MESSAGE;
          close.format = 32;
          close.window = map->window;
          close.type = protocols;
          close.data.data32[0] = deleteWindow;
          xcb_send_event(conn, 0, map->window, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&close));
          xcb_flush(conn);
        }
        free(ev);
      }
    }
    xcb_disconnect(conn);
    EXPECT_GT(windows, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
    EXPECT_EQ(Contents(s.Path / "tmp"), "");
    EXPECT_EQ(Contents(s.Path / "cwd"), "");
  }
}

// A box of no size (a click without a move after B) is reported as empty,
// not as a box from a place to the same place; while a box is marked the
// title says so, also after a box was cancelled (Escape).
TEST(ExampleFiles, WorldMapReportsAnEmptyBox) {
  TXServer server;
  std::string why;
  if (!server.Start(why)) GTEST_SKIP() << why;
  xcb_connection_t* conn = xcb_connect(server.Display.c_str(), nullptr);
  ASSERT_FALSE(xcb_connection_has_error(conn));
  const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(conn)).data->root;
  TScratch s("world_map");
  const pid_t pid = Start(QEL_EXAMPLE_WORLD_MAP, s, server.Display);
  ASSERT_GT(pid, 0);
  const auto title = [conn](xcb_window_t W) {
    xcb_get_property_reply_t* r = xcb_get_property_reply(
        conn, xcb_get_property(conn, 0, W, XCB_ATOM_WM_NAME, XCB_GET_PROPERTY_TYPE_ANY, 0, 256), nullptr);
    std::string t = r ? std::string(static_cast<const char*>(xcb_get_property_value(r)),
                                     static_cast<size_t>(xcb_get_property_value_length(r)))
                      : std::string();
    free(r);
    return t;
  };
  // The program's window, once it shows.
  const auto window = [&] {
    xcb_window_t found = 0;
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(conn, xcb_query_tree(conn, root), nullptr);
    if (!tree) return found;
    const xcb_window_t* kids = xcb_query_tree_children(tree);
    for (int i = 0; i < xcb_query_tree_children_length(tree); ++i) {
      xcb_get_window_attributes_reply_t* a =
          xcb_get_window_attributes_reply(conn, xcb_get_window_attributes(conn, kids[i]), nullptr);
      if (a && a->map_state == XCB_MAP_STATE_VIEWABLE && title(kids[i]) == "World map") found = kids[i];
      free(a);
    }
    free(tree);
    return found;
  };
  // Waits for a condition; false after kHangLimit.
  const auto until = [](const std::function<bool()>& Done) {
    const auto deadline = std::chrono::steady_clock::now() + kHangLimit;
    while (!Done()) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
  };
  xcb_window_t w = 0;
  ASSERT_TRUE(until([&] { return (w = window()) != 0; }));
  const auto fake = [&](uint8_t Type, uint8_t Detail, int16_t X = 0, int16_t Y = 0) {
    xcb_test_fake_input(conn, Type, Detail, XCB_CURRENT_TIME, Type == XCB_MOTION_NOTIFY ? root : XCB_NONE, X, Y, 0);
    xcb_flush(conn);
  };
  // The keys B and Escape: the keycodes whose first symbols are 'b' and Escape.
  const xcb_setup_t* setup = xcb_get_setup(conn);
  const uint8_t first = setup->min_keycode, count = static_cast<uint8_t>(setup->max_keycode - first + 1);
  xcb_get_keyboard_mapping_reply_t* map =
      xcb_get_keyboard_mapping_reply(conn, xcb_get_keyboard_mapping(conn, first, count), nullptr);
  ASSERT_TRUE(map);
  uint8_t b = 0, escape = 0;
  for (int k = 0; k < count; ++k) {
    const xcb_keysym_t sym = xcb_get_keyboard_mapping_keysyms(map)[k * map->keysyms_per_keycode];
    if (sym == 'b' && !b) b = static_cast<uint8_t>(first + k);
    if (sym == 0xff1b && !escape) escape = static_cast<uint8_t>(first + k);
  }
  free(map);
  ASSERT_NE(b, 0);
  ASSERT_NE(escape, 0);
  xcb_translate_coordinates_reply_t* at =
      xcb_translate_coordinates_reply(conn, xcb_translate_coordinates(conn, w, root, 300, 200), nullptr);
  ASSERT_TRUE(at);
  const int16_t x = at->dst_x, y = at->dst_y;
  free(at);
  fake(XCB_MOTION_NOTIFY, 0, x, y);
  std::string last;
  const auto press = [&](uint8_t Key, const char* Title) {
    fake(XCB_KEY_PRESS, Key);
    fake(XCB_KEY_RELEASE, Key);
    EXPECT_TRUE(until([&] { return (last = title(w)) == Title; })) << last;
  };
  press(b, "World map: marking a box");
  press(escape, "World map: the box was cancelled");
  press(b, "World map: marking a box");
  fake(XCB_BUTTON_PRESS, 1);
  fake(XCB_BUTTON_RELEASE, 1);
  EXPECT_TRUE(until([&] { return (last = title(w)) != "World map: marking a box"; })) << last;
  EXPECT_EQ(last, "World map: the box was empty");
  xcb_client_message_event_t close{};
  close.response_type = XCB_CLIENT_MESSAGE;
  close.format = 32;
  close.window = w;
  const auto atom = [conn](const char* Name) {
    xcb_intern_atom_reply_t* r =
        xcb_intern_atom_reply(conn, xcb_intern_atom(conn, 0, static_cast<uint16_t>(strlen(Name)), Name), nullptr);
    const xcb_atom_t a = r ? r->atom : xcb_atom_t{XCB_ATOM_NONE};
    free(r);
    return a;
  };
  close.type = atom("WM_PROTOCOLS");
  close.data.data32[0] = atom("WM_DELETE_WINDOW");
  xcb_send_event(conn, 0, w, XCB_EVENT_MASK_NO_EVENT, reinterpret_cast<const char*>(&close));
  xcb_flush(conn);
  int status = 0;
  EXPECT_TRUE(until([&] { return waitpid(pid, &status, WNOHANG) == pid; }));
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << status;
  xcb_disconnect(conn);
}
#endif
