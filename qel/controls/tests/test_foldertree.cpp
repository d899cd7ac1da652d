/*
 * Checks the folder tree control against real folders on disk. A fixture builds a temporary tree
 * from a model file and keeps the listings and results recorded there; the tests then drive one
 * TFolderTree through SelectPath, Expand, MakeSubFolder, RemoveSelectedFolder and RefreshTree, and
 * compare its nodes, its Directory and the disk with them. Nodes are filled on demand, so a test
 * has to select or expand a folder before it can look at that folder's children. The later tests
 * change permissions, capabilities or the configured root folder and put them back before the next
 * test runs.
 */
#include <gtest/gtest.h>
#include <linux/capability.h>
#include <sys/stat.h>
#include <fcntl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "qel/controls/Qel_foldertree.h"
#include "qel/platform/Forms.h"
#include "qel/core/Qel_filesys.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/platform/tests/Guards.h"

using namespace qel;
namespace fs = std::filesystem;

namespace {

// Turns each '%' and the two hex digits after it into one byte, so that the model can hold names
// with blanks or newlines although its fields are split at white space: "with%20space" gives "with
// space". A '%' with fewer than two characters behind it is copied as it is; two that do not start
// with a hex digit make std::stoi throw.
std::string Decode(const std::string& s) {
  std::string out;
  for (size_t i = 0; i < s.size(); ++i)
    if (s[i] == '%' && i + 2 < s.size()) {
      out += static_cast<char>(std::stoi(s.substr(i + 1, 2), nullptr, 16));
      // Passes the two digits; the loop's own step passes the '%'.
      i += 2;
    } else {
      out += s[i];
    }
  return out;
}

// What one folder should list. Both vectors run in parallel: HasSubDirs[i] belongs to Names[i], so
// they must grow together.
struct Listing {
  std::vector<std::string> Names;
  std::vector<bool> HasSubDirs;
};

// The tree of foldertree_model.txt built in a fresh temporary folder, with
// what os.scandir listed in it.
class FolderTreeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string templ = (fs::temp_directory_path() / "qel_foldertree_XXXXXX").string();
    // mkdtemp writes the final name into templ itself, which is why Root is taken from it only
    // afterwards.
    ASSERT_NE(mkdtemp(templ.data()), nullptr);
    Root = templ;
    std::ifstream in(std::string(QEL_TEST_DATA_DIR) + "/foldertree_model.txt");
    ASSERT_TRUE(in);
    std::string line, current;
    // The lines are carried out in file order. "d", "f" and "l" create a folder, a file and a
    // link, "list" names the folder whose entries follow, and anything else is an indented entry
    // or a recorded result. Lines with '#' in the first column and empty ones are passed over.
    while (std::getline(in, line)) {
      if (line.empty() || line[0] == '#') continue;
      std::istringstream ls(line);
      std::string tag, a, b;
      ls >> tag >> a >> b;
      if (tag == "d") {
        fs::create_directories(Root + "/" + Decode(a));
      } else if (tag == "f") {
        std::ofstream(Root + "/" + Decode(a)) << "x";
      } else if (tag == "l") {
        fs::create_symlink(Decode(b), Root + "/" + Decode(a));
      } else if (tag == "list") {
        // "." stands for the root of the tree and is kept under the empty key, so Root + "/" + key
        // is a valid path for it too.
        current = a == "." ? "" : Decode(a);
        // The bare lookup creates the entry, so a folder without sub-folders still takes part in
        // the comparison, with an empty listing.
        Expected[current];
      } else if (line.rfind("  ", 0) == 0) {
        // Reading with >> has dropped the indent, so tag holds the encoded name and a its
        // sub-folder mark.
        Expected[current].Names.push_back(Decode(tag));
        Expected[current].HasSubDirs.push_back(a == "1");
      } else {
        // A recorded result is keyed by operation and path: "rmdir made/a 0" would store false
        // under "rmdir made/a".
        Python[tag + " " + a] = b == "1";
      }
    }
    Tree.HandleNeeded();
  }
  void TearDown() override {
    std::error_code ec;
    // UnreadableFolders can leave this folder without read permission, and remove_all could then
    // not list it. In the other tests it does not exist; the error code takes that up instead of
    // an exception.
    fs::permissions(Root + "/locked", fs::perms::owner_all, ec);
    fs::remove_all(Root, ec);
  }
  // Finds a direct child by its exact text. A null Node gives null, so the result of a failed
  // lookup can be passed on and checked once.
  TTreeNode* Child(TTreeNode* Node, const std::string& Text) {
    for (TTreeNode* c = Node ? Node->GetFirstChild() : nullptr; c; c = c->GetNextSibling())
      if (c->Text() == Text) return c;
    return nullptr;
  }
  std::vector<std::string> Texts(TTreeNode* Node) {
    std::vector<std::string> out;
    for (TTreeNode* c = Node->GetFirstChild(); c; c = c->GetNextSibling()) out.push_back(c->Text());
    return out;
  }

  // Declared before Tree, so it is constructed first and destroyed last, and the control lives
  // wholly within it.
  TAppGuard App;
  std::string Root;
  std::map<std::string, Listing> Expected;
  // Read with operator[], so a key that the model does not hold counts as an expected false.
  std::map<std::string, bool> Python;
  TFolderTree Tree{nullptr};
};

}  // namespace

TEST_F(FolderTreeTest, StartsAtTheRoot) {
  EXPECT_EQ(Tree.Directory(), "/");
  // The root and one placeholder child named "Child", which stands in until the folder is listed.
  ASSERT_EQ(Tree.Items().Count(), 2);
  TTreeNode* root = Tree.Items().GetFirstNode();
  EXPECT_EQ(root->Text(), "/");
  EXPECT_EQ(root->GetFirstChild()->Text(), "Child");
  EXPECT_FALSE(root->Expanded());
  EXPECT_TRUE(Tree.OldTreeStyle());
  EXPECT_TRUE(Tree.ReadOnly());
}

// Names, order and sub-folder marks as os.scandir sees them: dot-folders,
// files, dangling links and links to files left out, links to folders (also
// looping ones) shown, names with spaces, UTF-8 and newlines kept.
TEST_F(FolderTreeTest, ListingsMatchScandir) {
  ASSERT_EQ(Expected.size(), 10u);
  for (const auto& [folder, want] : Expected) {
    SCOPED_TRACE("folder '" + folder + "'");
    TStringList list;
    // Must be gone after the call even where the result is false because the folder has no
    // sub-folders.
    list.Add("stale");
    std::vector<bool> has;
    EXPECT_EQ(TFolderTree::GetSubDirs(Root + "/" + folder, list, &has), !want.Names.empty());
    std::vector<std::string> names;
    for (int32_t i = 0; i < list.Count(); ++i) names.push_back(list[i]);
    EXPECT_EQ(names, want.Names);
    EXPECT_EQ(has, want.HasSubDirs);
  }
  // Not a folder: false and the list untouched.
  TStringList list;
  list.Add("kept");
  for (const std::string& bad : {Root + "/top.txt", Root + "/missing", std::string()}) {
    EXPECT_FALSE(TFolderTree::GetSubDirs(bad, list)) << bad;
    EXPECT_EQ(list.Count(), 1);
  }
}

TEST_F(FolderTreeTest, SelectPathExpandsLazily) {
  int changed = 0;
  Tree.OnDirChanged = [&](TObject*) { ++changed; };
  ASSERT_TRUE(Tree.SelectPath(Root));
  EXPECT_EQ(Tree.Directory(), Root + "/");
  // One notification for the whole path, not one for each level passed.
  EXPECT_EQ(changed, 1);
  TTreeNode* node = Tree.Selected();
  ASSERT_NE(node, nullptr);
  EXPECT_EQ(Tree.NodePath(node), Root + "/");
  EXPECT_EQ(node->Data(), kFolderListed);
  EXPECT_EQ(Texts(node), Expected[""].Names);
  for (TTreeNode* c = node->GetFirstChild(); c; c = c->GetNextSibling()) {
    SCOPED_TRACE(c->Text());
    // A folder with sub-folders that is not yet listed holds just the placeholder, and that alone
    // makes HasChildren true.
    const bool has = c->Count() == 1 && c->GetFirstChild()->Text() == "Child";
    EXPECT_EQ(has, c->HasChildren());
    EXPECT_EQ(c->Data(), nullptr);  // not listed yet
  }
  // Expanding a child lists it; a loop only grows on demand.
  TTreeNode* link = Child(node, "linkdir");
  ASSERT_NE(link, nullptr);
  link->Expand(false);
  EXPECT_EQ(Texts(link), Expected["linkdir"].Names);
  // The loop leads back to a folder that again holds A, so the same folders appear twice as
  // separate nodes. Directory keeps the path by its names and does not resolve the links.
  ASSERT_TRUE(Tree.SelectPath(Root + "/A/x/loop/A/x/loop/with space"));
  EXPECT_EQ(Tree.Directory(), Root + "/A/x/loop/A/x/loop/with space/");
  // Names with a newline and UTF-8, with and without the trailing separator.
  for (const std::string& name : {std::string("new\nline"), std::string("ünïcödé/Zed/"), std::string("with space/inner")}) {
    ASSERT_TRUE(Tree.SelectPath(Root + "/" + name)) << name;
    std::string want = Root + "/" + name;
    if (want.back() != '/') want += '/';
    EXPECT_EQ(Tree.Directory(), want);
  }
  // Backslashes count as separators when the path as given does not exist.
  std::string back = Root + "\\with space\\inner";
  ASSERT_TRUE(Tree.SelectPath(back));
  EXPECT_EQ(Tree.Directory(), Root + "/with space/inner/");
  // Names differing in case only: exact match first, else ignoring case.
  fs::create_directory(Root + "/zebra");
  ASSERT_TRUE(Tree.SelectPath(Root + "/zebra"));
  EXPECT_EQ(Tree.Selected()->Text(), "zebra");
  ASSERT_TRUE(Tree.SelectPath(Root + "/Zebra"));
  EXPECT_EQ(Tree.Selected()->Text(), "Zebra");
}

TEST_F(FolderTreeTest, SelectPathRefusesWithoutChangingTheTree) {
  ASSERT_TRUE(Tree.SelectPath(Root + "/A"));
  // The node count shows whether a refused path left nodes behind from the part of it that does
  // exist.
  const int32_t count = Tree.Items().Count();
  TTreeNode* sel = Tree.Selected();
  int changed = 0;
  Tree.OnDirChanged = [&](TObject*) { ++changed; };
  for (const std::string& bad : {Root + "/top.txt", Root + "/missing", std::string(), Root + "/.dotdir/sub",
                                 Root + "/dangling", Root + "/filelink"}) {
    SCOPED_TRACE(bad);
    EXPECT_FALSE(Tree.SelectPath(bad));
    EXPECT_EQ(Tree.Items().Count(), count);
    EXPECT_EQ(Tree.Selected(), sel);
    EXPECT_EQ(Tree.Directory(), Root + "/A/");
  }
  EXPECT_EQ(changed, 0);
}

TEST_F(FolderTreeTest, ExpandingAFolderThatLostItsSubFoldersDropsTheButton) {
  fs::create_directories(Root + "/later/x");
  ASSERT_TRUE(Tree.SelectPath(Root));
  TTreeNode* later = Child(Tree.Selected(), "later");
  ASSERT_NE(later, nullptr);
  ASSERT_TRUE(later->HasChildren());
  // The placeholder was set while x existed, so only the expansion can find out that it no longer
  // holds true.
  fs::remove(Root + "/later/x");
  std::ofstream(Root + "/later/file") << "x";
  later->Expand(false);
  EXPECT_EQ(later->Count(), 0);
  EXPECT_FALSE(later->HasChildren());
  // Not marked as listed, unlike a folder whose listing found sub-folders.
  EXPECT_EQ(later->Data(), nullptr);
  // A folder that vanished while shown expands to nothing.
  TTreeNode* space = Child(Tree.Selected(), "with space");
  ASSERT_NE(space, nullptr);
  fs::remove_all(Root + "/with space");
  space->Expand(false);
  EXPECT_EQ(space->Count(), 0);
  EXPECT_EQ(Screen().Cursor(), crDefault);
}

// While it lives, the process passes over no file permission (root's
// effective rights to do so are set aside and given back at its end), so
// an unreadable folder is unreadable to root as well.
class TPermissionsHold {
 public:
  // Reads the present capability sets and clears two bits in a copy. If either call fails, FHeld
  // stays false, nothing has changed and the destructor does nothing.
  TPermissionsHold() {
    if (syscall(SYS_capget, &FHead, FSaved) != 0) return;
    __user_cap_data_struct data[2] = {FSaved[0], FSaved[1]};
    // Only the effective set is cut. The permitted set keeps both rights, and without that the
    // destructor could not raise them again. Both numbers are below 32, so their bits lie in the
    // first of the two words.
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH}) data[0].effective &= ~(1u << cap);
    FHeld = syscall(SYS_capset, &FHead, data) == 0;
  }
  ~TPermissionsHold() {
    if (FHeld) syscall(SYS_capset, &FHead, FSaved);
  }
  // A copy would give the rights back at its own end, while the first object still counts on their
  // absence.
  TPermissionsHold(const TPermissionsHold&) = delete;
  TPermissionsHold& operator=(const TPermissionsHold&) = delete;

 private:
  // Process id 0 means the calling thread, so the hold covers work done on this thread.
  __user_cap_header_struct FHead{_LINUX_CAPABILITY_VERSION_3, 0};
  __user_cap_data_struct FSaved[2] = {};
  bool FHeld = false;
};

TEST_F(FolderTreeTest, UnreadableFolders) {
  const TPermissionsHold hold;
  fs::create_directories(Root + "/unreadable_probe");
  fs::permissions(Root + "/unreadable_probe", fs::perms::none);
  // AT_EACCESS tests with the effective rights, the ones just set aside; without it the real
  // user's rights would be asked and root could still seem to pass.
  const bool passesOver = faccessat(AT_FDCWD, (Root + "/unreadable_probe").c_str(), R_OK, AT_EACCESS) == 0;
  fs::permissions(Root + "/unreadable_probe", fs::perms::owner_all);
  fs::remove(Root + "/unreadable_probe");
  if (passesOver) GTEST_SKIP() << "this process reads every folder and cannot set that right aside";
  fs::create_directories(Root + "/locked/inner");
  ASSERT_TRUE(Tree.SelectPath(Root));
  TTreeNode* locked = Child(Tree.Selected(), "locked");
  ASSERT_NE(locked, nullptr);
  // Locked only after the parent was listed, so the node exists and still offers to expand.
  fs::permissions(Root + "/locked", fs::perms::none);
  locked->Expand(false);
  EXPECT_EQ(locked->Count(), 0);
  TStringList list;
  EXPECT_FALSE(TFolderTree::GetSubDirs(Root + "/locked", list));
  // A path through it cannot be listed: the deepest folder reached is selected.
  fs::permissions(Root + "/locked", fs::perms::owner_exec);
  EXPECT_FALSE(Tree.SelectPath(Root + "/locked/inner"));
  EXPECT_EQ(Tree.Directory(), Root + "/locked/");
}

TEST_F(FolderTreeTest, MakeSubFolderCreatesBelowTheSelectedFolderOnly) {
  EXPECT_FALSE(Tree.MakeSubFolder("x"));  // nothing selected yet
  std::string outsideTempl = (fs::temp_directory_path() / "qel_outside_XXXXXX").string();
  ASSERT_NE(mkdtemp(outsideTempl.data()), nullptr);
  const std::string outside = outsideTempl;
  fs::create_symlink(outside, Root + "/out");
  ASSERT_TRUE(Tree.SelectPath(Root));
  // Empty parts, dot parts, reserved or control characters, and paths through a link that leads
  // outside. The length given with "a\0b" keeps the zero byte in the name; a plain literal would
  // end at "a".
  const std::vector<std::string> refused = {
      "", "/", "//", "..", "../evil", "a/../../evil", "./a", "a/./b", "a//b", "a:b", "c:evil", "a|b", "a\"b", "a<b",
      "a>b", std::string("a\0b", 3), "a\nb", "a\tb", "\\..\\evil", "out/x", "out", "linkdir/../../evil", ".", "a/.."};
  for (const std::string& name : refused) {
    SCOPED_TRACE("name '" + name + "'");
    EXPECT_FALSE(Tree.MakeSubFolder(name));
    EXPECT_EQ(Tree.Directory(), Root + "/");
  }
  EXPECT_TRUE(fs::is_empty(outside));
  EXPECT_FALSE(fs::exists(fs::path(Root).parent_path() / "evil"));
  // Names such as "a/../../evil" must be refused as a whole, before their first part is made.
  EXPECT_FALSE(fs::exists(Root + "/a"));
  // As os.makedirs: missing intermediate folders are made; the new one is selected.
  EXPECT_EQ(Tree.MakeSubFolder("made/a/b"), Python["makedirs made/a/b"]);
  EXPECT_TRUE(fs::is_directory(Root + "/made/a/b"));
  EXPECT_EQ(Tree.Directory(), Root + "/made/a/b/");
  ASSERT_TRUE(Tree.SelectPath(Root));
  for (const std::string& name : {std::string("\\back\\slash\\"), std::string("with space/new one"),
                                  std::string("ünïcödé/neu"), std::string("/lead/")}) {
    SCOPED_TRACE(name);
    // Each success selects the new folder, so the start has to be chosen again or the next name
    // would be made below it.
    ASSERT_TRUE(Tree.SelectPath(Root));
    EXPECT_TRUE(Tree.MakeSubFolder(name));
  }
  EXPECT_TRUE(fs::is_directory(Root + "/back/slash"));
  EXPECT_TRUE(fs::is_directory(Root + "/with space/new one"));
  EXPECT_TRUE(fs::is_directory(Root + "/ünïcödé/neu"));
  EXPECT_EQ(Tree.Directory(), Root + "/lead/");
  // An existing folder is fine; an existing file is not.
  ASSERT_TRUE(Tree.SelectPath(Root));
  EXPECT_TRUE(Tree.MakeSubFolder("A"));
  ASSERT_TRUE(Tree.SelectPath(Root));
  EXPECT_FALSE(Tree.MakeSubFolder("top.txt"));
  EXPECT_FALSE(Tree.MakeSubFolder("top.txt/sub"));
  // Lies beside Root, not in it, so TearDown does not reach it.
  fs::remove_all(outside);
}

TEST_F(FolderTreeTest, RemoveSelectedFolder) {
  EXPECT_FALSE(Tree.RemoveSelectedFolder());  // nothing selected
  ASSERT_TRUE(Tree.SelectPath("/"));
  EXPECT_FALSE(Tree.RemoveSelectedFolder());  // the root
  fs::create_directories(Root + "/made/a/b");
  // As os.rmdir: a folder that is not empty stays.
  ASSERT_TRUE(Tree.SelectPath(Root + "/made/a"));
  EXPECT_EQ(Tree.RemoveSelectedFolder(), Python["rmdir made/a"]);
  EXPECT_TRUE(fs::exists(Root + "/made/a/b"));
  ASSERT_TRUE(Tree.SelectPath(Root + "/made/a/b"));
  EXPECT_EQ(Tree.RemoveSelectedFolder(), Python["rmdir made/a/b"]);
  EXPECT_FALSE(fs::exists(Root + "/made/a/b"));
  EXPECT_EQ(Tree.Directory(), Root + "/made/a/");
  // A link to a folder is not removed, nor what it points to.
  ASSERT_TRUE(Tree.SelectPath(Root + "/linkdir"));
  // Clears what lies below A, link first since fs::remove takes only empty folders, so that the
  // refusal to remove linkdir rests on its being a link and not on sub-folders behind it.
  fs::remove(Root + "/A/x/loop");
  fs::remove(Root + "/A/x");
  ASSERT_TRUE(Tree.SelectPath(Root + "/linkdir"));
  EXPECT_FALSE(Tree.RemoveSelectedFolder());
  EXPECT_TRUE(fs::is_symlink(Root + "/linkdir"));
  EXPECT_TRUE(fs::is_directory(Root + "/A"));
  // The host's queue runs once while it works.
  bool ran = false;
  Application().Post(TMessage::Invoke([&] { ran = true; }));
  // Empty by now, as its only sub-folder b was removed above.
  ASSERT_TRUE(Tree.SelectPath(Root + "/made/a"));
  EXPECT_TRUE(Tree.RemoveSelectedFolder());
  EXPECT_TRUE(ran);
}

TEST_F(FolderTreeTest, RefreshTreeFallsBackToTheNearestParent) {
  fs::create_directories(Root + "/deep/er/est");
  ASSERT_TRUE(Tree.SelectPath(Root + "/deep/er/est"));
  int changed = 0;
  Tree.OnDirChanged = [&](TObject*) { ++changed; };
  EXPECT_TRUE(Tree.RefreshTree());  // still there
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(Tree.Directory(), Root + "/deep/er/est/");
  // Takes away two levels at once, so the fallback has to go past er, which is gone too, up to
  // deep.
  fs::remove_all(Root + "/deep/er");
  EXPECT_TRUE(Tree.RefreshTree());
  EXPECT_EQ(Tree.Directory(), Root + "/deep/");
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(Tree.Selected()->Text(), "deep");
}

TEST_F(FolderTreeTest, ColoursAndLoading) {
  Tree.SetColor(clBlack);
  Tree.BeginLoad();
  Tree.EndLoad();
  // The black set before loading does not outlast it; a colour set afterwards does, and comes back
  // once the control is enabled again.
  EXPECT_EQ(Tree.Color(), clWhite);
  Tree.SetColor(clCream);
  Tree.SetEnabled(false);
  EXPECT_EQ(Tree.Color(), clBtnFace);
  Tree.SetEnabled(true);
  EXPECT_EQ(Tree.Color(), clCream);
}

// The root node stands for the root folder of drive C; folders outside it
// have no node.
TEST_F(FolderTreeTest, ConfiguredRootFolder) {
  TRestore keep(FileSysServices.DriveRoot);
  // Drives count from 0 for A, so 2 is C; the others get an empty path. The function captures the
  // fixture and must not stay installed beyond this test.
  FileSysServices.DriveRoot = [this](int32_t Drive) { return Drive == 2 ? Root : std::string(); };
  // The tree was built on the former root folder and has to be rebuilt to take up the new one.
  Tree.Reset();
  EXPECT_EQ(Tree.Directory(), Root + "/");
  EXPECT_EQ(Tree.Items().GetFirstNode()->Text(), "/");
  ASSERT_TRUE(Tree.SelectPath(Root + "/with space/inner"));
  EXPECT_EQ(Tree.Directory(), Root + "/with space/inner/");
  // The root node is level 0, "with space" 1 and inner 2; the folders above Root add no levels.
  EXPECT_EQ(Tree.Selected()->Level(), 2);
  EXPECT_EQ(Texts(Tree.Items().GetFirstNode()), Expected[""].Names);
  // Both paths exist on disk but lie above the configured root, so they are refused and the
  // selection stays.
  EXPECT_FALSE(Tree.SelectPath("/"));
  EXPECT_FALSE(Tree.SelectPath(fs::path(Root).parent_path().string()));
  EXPECT_EQ(Tree.Directory(), Root + "/with space/inner/");
  ASSERT_TRUE(Tree.SelectPath(Root));
  EXPECT_EQ(Tree.Selected(), Tree.Items().GetFirstNode());
  EXPECT_FALSE(Tree.RemoveSelectedFolder());
  // One level below the root folder (whose name ends with '/').
  EXPECT_TRUE(Tree.SelectPath(Root + "/with space"));
  EXPECT_EQ(Tree.Directory(), Root + "/with space/");
  EXPECT_EQ(Tree.Selected()->Level(), 1);
}
