/*
 * Shows folders as tree nodes and reads the disk as late as it can. A node starts with a
 * placeholder child, and expanding it swaps the placeholder for the sorted sub-folders found on
 * disk. Selecting by path rebuilds the tree from the root and lists one level per path component;
 * creating, removing and refreshing folders all end in that same routine. The selection then flows
 * back through Change, which turns the node into a path and reports it. Handlers may delete the
 * tree on the way, so methods test a token after calls that can run them.
 */
#include "qel/controls/Qel_foldertree.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <memory>
#include <system_error>

#include "qel/core/Qel_filesys.h"
#include "qel/platform/Forms.h"
#include "qel/platform/detail/NoCancel.h"

namespace qel {

namespace fs = std::filesystem;

namespace {

constexpr const char* kPlaceholder = "Child";

struct SubFolder {
  std::string Name;
  std::string Key;  // ASCII lower case
  bool HasSubDirs = false;
};

// A directory entry that is a folder (through a symbolic link too).
bool IsFolder(int DirFd, const dirent* e) {
  if (e->d_type == DT_DIR) return true;
  // Some file systems report no entry type, so unknown entries are looked up like links. The
  // lookup follows the link, and a dangling one fails and does not count as a folder.
  if (e->d_type != DT_LNK && e->d_type != DT_UNKNOWN) return false;
  struct stat st;
  return fstatat(DirFd, e->d_name, &st, 0) == 0 && S_ISDIR(st.st_mode);
}

// An open folder listing, closed on every way out: a cancellation acting at
// the open of a folder inside, or a lack of memory, leaves no descriptor.
struct TDirCloser {
  void operator()(DIR* d) const { closedir(d); }
};
using TOpenDir = std::unique_ptr<DIR, TDirCloser>;

// The folder open as fd (taken over) for listing; null when it cannot be.
TOpenDir ListingOf(int fd) {
  if (fd < 0) return nullptr;
  DIR* d = fdopendir(fd);
  // A successful fdopendir takes over the descriptor; after a failure it is still ours to close.
  if (!d) {
    const detail::TCancelHeld held;  // a close cut short may or may not have released it
    close(fd);
  }
  return TOpenDir(d);
}

// Whether the folder Name inside DirFd holds a folder that is shown.
bool HasShownSubFolder(int DirFd, const char* Name) {
  // Opening relative to the parent's descriptor needs no full path. An unreadable folder counts as
  // having no sub-folders and so gets no expansion button.
  const TOpenDir d = ListingOf(openat(DirFd, Name, O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!d) return false;
  const int fd = dirfd(d.get());
  while (const dirent* e = readdir(d.get()))
    if (e->d_name[0] != '.' && IsFolder(fd, e)) return true;
  return false;
}

// The shown sub-folders of Path, sorted; false when Path cannot be listed.
bool ListSubFolders(const std::string& Path, std::vector<SubFolder>& Out) {
  Out.clear();
  const TOpenDir listing = ListingOf(open(Path.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!listing) return false;
  DIR* const d = listing.get();
  const int fd = dirfd(d);
  while (const dirent* e = readdir(d)) {
    // The test for a leading dot also drops the "." and ".." entries, which would otherwise make
    // the tree list itself.
    if (e->d_name[0] == '.' || !IsFolder(fd, e)) continue;
    SubFolder f;
    f.Name = e->d_name;
    f.Key = f.Name;
    for (char& ch : f.Key)
      if (ch >= 'A' && ch <= 'Z') ch = static_cast<char>(ch - 'A' + 'a');
    // The check reads a directory stream of its own, so the entry e of the outer stream stays
    // valid.
    f.HasSubDirs = HasShownSubFolder(fd, e->d_name);
    Out.push_back(std::move(f));
  }
  // Stable: the order neighbour exchanges give.
  std::stable_sort(Out.begin(), Out.end(), [](const SubFolder& a, const SubFolder& b) { return a.Key < b.Key; });
  return true;
}

bool IsFolderPath(const std::string& Path) {
  struct stat st;
  return !Path.empty() && stat(Path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

std::string WithSlash(std::string Path) {
  if (Path.empty() || Path.back() != '/') Path += '/';
  return Path;
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}

// Whether Inner lies strictly below Outer (both canonical, as components).
bool LiesBelow(const fs::path& Inner, const fs::path& Outer) {
  auto i = Inner.begin();
  for (const fs::path& o : Outer) {
    if (o.empty()) continue;  // the trailing separator: no component of Inner to match
    if (i == Inner.end() || *i != o) return false;
    ++i;
  }
  for (; i != Inner.end(); ++i)
    if (!i->empty()) return true;
  return false;
}

}  // namespace

TFolderTree::TFolderTree(TComponent* AOwner) : TCustomTreeView(AOwner) {
  SetReadOnly(true);
  FColorBak = TCustomTreeView::Color();
}

std::string TFolderTree::NodePath(const TTreeNode* Node) const {
  std::vector<const std::string*> texts;
  // Climbs to the root and collects the texts from the bottom up, hence the reversed loop below.
  // The root's own text is left out because FRootFolder replaces it: "b" under "a" under the root
  // gives "/a/b/" when that folder is "/". A null node gives "".
  for (; Node && Node->Parent(); Node = Node->Parent()) texts.push_back(&Node->Text());
  if (!Node) return std::string();
  std::string path = FRootFolder;  // what the root node "/" stands for
  for (auto it = texts.rbegin(); it != texts.rend(); ++it) path += WithSlash(**it);
  return path;
}

void TFolderTree::SetColor(TColor Value) {
  FColorBak = Value;
  TCustomTreeView::SetColor(Value);
}

void TFolderTree::SetEnabled(bool Value) {
  // Calls the inherited SetColor, so that the grey of the disabled state does not overwrite the
  // saved colour.
  TCustomTreeView::SetColor(Value ? FColorBak : clBtnFace);
  TCustomTreeView::SetEnabled(Value);
}

void TFolderTree::Loaded() {
  TCustomTreeView::Loaded();
  if (TCustomTreeView::Color() == clBlack) TCustomTreeView::SetColor(clWhite);
  FColorBak = TCustomTreeView::Color();
  FullCollapse();
}

void TFolderTree::CreateWnd() {
  TCustomTreeView::CreateWnd();
  Reset();
}

void TFolderTree::SetDirectory(const std::string& Value) {
  // Setting the same value again raises no event.
  if (Value == FDirectory) return;
  FDirectory = Value;
  if (OnDirChanged) OnDirChanged(this);
}

std::string TFolderTree::RootFolder() const {
  std::string root = FileSysServices.DriveRoot ? FileSysServices.DriveRoot(2) : std::string();
  // An answer that is not an absolute path is replaced by "/". Normalising also removes dot
  // components, so "/srv/../data" becomes "/data/".
  if (root.empty() || root[0] != '/') root = "/";
  return WithSlash(fs::path(root).lexically_normal().string());
}

void TFolderTree::Rebuild() {
  // The root is stored once per rebuild, so NodePath keeps matching the nodes even if DriveRoot
  // later answers differently.
  FRootFolder = RootFolder();
  TTreeNodes& nodes = Items();
  // Clearing drops the selection; Directory keeps its value until a node is
  // selected again.
  FRebuilding = true;
  // While FRebuilding is set, Change passes straight to the inherited method, so clearing the
  // nodes neither empties Directory nor raises OnDirChanged.
  nodes.BeginUpdate();
  nodes.Clear();
  TTreeNode* root = nodes.AddChild(nullptr, "/");
  nodes.AddChild(root, kPlaceholder);
  nodes.EndUpdate();
  FRebuilding = false;
}

void TFolderTree::Reset() {
  Rebuild();
  FullCollapse();
  SetDirectory(FRootFolder);
}

void TFolderTree::ExpandFolder(TTreeNode* Node) {
  // The marker in Data, not the text, tells whether the children are real, so a folder actually
  // named "Child" causes no confusion.
  if (ComponentState().Contains(csDesigning) || !Node || Node->Data() == kFolderListed) return;
  Screen().SetCursor(crHourGlass);
  std::vector<SubFolder> list;
  ListSubFolders(NodePath(Node), list);
  TTreeNodes& nodes = Items();
  nodes.BeginUpdate();
  Node->DeleteChildren();
  // A node for which nothing was found loses its placeholder but gets no marker, so the next call
  // reads the disk again.
  if (!list.empty()) {
    Node->SetData(kFolderListed);
    for (const SubFolder& f : list) {
      TTreeNode* child = nodes.AddChild(Node, f.Name);
      if (f.HasSubDirs) nodes.AddChild(child, kPlaceholder);
    }
  }
  nodes.EndUpdate();
  Screen().SetCursor(crDefault);
}

bool TFolderTree::CanExpand(TTreeNode* Node) {
  // The placeholder has to be replaced before the tree view decides on the expansion.
  ExpandFolder(Node);
  return TCustomTreeView::CanExpand(Node);
}

void TFolderTree::Change(TTreeNode* Node) {
  if (FRebuilding) return TCustomTreeView::Change(Node);
  TAliveToken alive(this);
  // Click may run a handler that deletes the tree or moves the selection; the path is therefore
  // taken from Selected() afterwards, not from Node.
  Click();
  if (!alive) return;
  const std::string before = FDirectory;
  FDirectory = Selected() ? NodePath(Selected()) : std::string();
  TCustomTreeView::Change(Node);
  if (!alive) return;
  if (FDirectory != before && OnDirChanged) OnDirChanged(this);
}

bool TFolderTree::SelectPath(const std::string& Path) {
  if (Path.empty()) return false;
  std::string p = Path;
  if (!IsFolderPath(p)) {
    std::replace(p.begin(), p.end(), '\\', '/');
    if (!IsFolderPath(p)) return false;
  }
  std::error_code ec;
  const fs::path full = fs::absolute(fs::path(p), ec).lexically_normal();
  if (ec) return false;
  // Only folders inside the root folder have nodes.
  const fs::path root = fs::path(RootFolder()).lexically_normal();
  // The root itself is accepted as well, which LiesBelow alone would refuse.
  if (!LiesBelow(full, root) && WithSlash(full.string()) != WithSlash(root.string())) return false;
  std::vector<std::string> parts;
  // With root "/" the path "/home/u" gives the parts "home" and "u"; the root itself gives ".",
  // which is skipped. Hidden parts are refused here, before Rebuild discards the present nodes.
  for (const fs::path& part : full.lexically_relative(root)) {
    const std::string s = part.string();
    if (s.empty() || s == ".") continue;
    if (s[0] == '.') return false;  // hidden folders have no node
    parts.push_back(s);
  }
  Rebuild();
  TTreeNode* node = Items().GetFirstNode();
  ExpandFolder(node);
  bool reached = true;
  for (const std::string& part : parts) {
    TTreeNode* found = nullptr;
    // An exact match wins over one that ignores case, so "Src" and "src" side by side both stay
    // reachable.
    for (TTreeNode* c = node->GetFirstChild(); c && !found; c = c->GetNextSibling())
      if (c->Text() == part) found = c;
    for (TTreeNode* c = node->GetFirstChild(); c && !found; c = c->GetNextSibling())
      if (SameIgnoringCase(c->Text(), part)) found = c;
    if (!found) {
      reached = false;
      break;
    }
    node = found;
    ExpandFolder(node);
  }
  TAliveToken alive(this);
  // Selecting the node calls Change, which updates Directory and may run handlers.
  SetSelected(node);
  if (!alive) return false;
  if (CanFocus()) SetFocus();
  return reached;
}

bool TFolderTree::RefreshTree() {
  // Works on a copy, because a failed SelectPath can still move the selection and with it
  // FDirectory.
  std::string dir = FDirectory;
  bool ok = false;
  TAliveToken alive(this);
  while (!dir.empty()) {
    ok = SelectPath(dir);
    if (ok || !alive) break;
    // The parent: cut after the last-but-one '/'.
    const size_t last = dir.find_last_of('/', dir.size() >= 2 ? dir.size() - 2 : 0);
    dir = last == std::string::npos || dir.size() < 2 ? std::string() : dir.substr(0, last + 1);
  }
  // SelectPath reported a change through the selection; nothing was found.
  if (alive && !ok) SetDirectory(dir);
  return ok;
}

bool TFolderTree::MakeSubFolder(const std::string& FolderName) {
  if (!Selected()) return false;
  // Read as unsigned, the bytes of UTF-8 letters are above 127 and pass; as signed values they
  // could fall below 32.
  for (unsigned char ch : FolderName)
    if (ch < 32 || ch == '"' || ch == '<' || ch == '>' || ch == '|' || ch == ':') return false;
  std::string name = FolderName;
  std::replace(name.begin(), name.end(), '\\', '/');
  const size_t first = name.find_first_not_of('/');
  if (first == std::string::npos) return false;
  // Slashes at both ends are dropped, so "/a/b/" becomes "a/b". An empty part inside, as in
  // "a//b", is refused below.
  name = name.substr(first, name.find_last_not_of('/') - first + 1);
  // Every component names a folder of its own: no way up or sideways.
  size_t start = 0;
  while (true) {
    const size_t end = name.find('/', start);
    const std::string part = name.substr(start, end == std::string::npos ? std::string::npos : end - start);
    if (part.empty() || part == "." || part == "..") return false;
    if (end == std::string::npos) break;
    start = end + 1;
  }
  const std::string base = NodePath(Selected());
  const std::string target = base + name;
  std::error_code ec;
  // A link inside the selected folder may lead elsewhere. If "l" in "/a/" points to "/tmp", the
  // name "l/x" resolves to "/tmp/x", which is not below "/a", and nothing is created.
  const fs::path canonBase = fs::weakly_canonical(fs::path(base), ec);
  if (ec) return false;
  const fs::path canonTarget = fs::weakly_canonical(fs::path(target), ec);
  if (ec || !LiesBelow(canonTarget, canonBase)) return false;
  // A folder that already exists is no error here; it is simply selected.
  fs::create_directories(fs::path(target), ec);
  if (ec || !IsFolderPath(target)) return false;
  return SelectPath(target);
}

bool TFolderTree::RemoveSelectedFolder() {
  TTreeNode* node = Selected();
  if (!node || !node->Parent()) return false;
  // Both paths are taken now, as the nodes may be gone once messages have been processed.
  const std::string path = NodePath(node);
  const std::string parent = NodePath(node->Parent());
  // rmdir removes empty folders only, and never follows a symbolic link.
  std::string bare = path;
  // Without the trailing slash the path names the entry itself, so rmdir fails on a link instead
  // of reaching its target.
  bare.pop_back();
  const bool removed = rmdir(bare.c_str()) == 0;
  TAliveToken alive(this);
  Application().ProcessMessages();
  if (!alive || !removed) return false;
  SelectPath(parent);
  return true;
}

bool TFolderTree::GetSubDirs(const std::string& Path, TStringList& DirList, std::vector<bool>* HasSubDirs) {
  std::vector<SubFolder> list;
  // The listing goes into a local vector first, so a failure leaves the caller's lists as they
  // were.
  if (!IsFolderPath(Path) || !ListSubFolders(WithSlash(Path), list)) return false;
  DirList.Clear();
  for (const SubFolder& f : list) DirList.Add(f.Name);
  if (HasSubDirs) {
    HasSubDirs->clear();
    for (const SubFolder& f : list) HasSubDirs->push_back(f.HasSubDirs);
  }
  return !list.empty();
}

bool TFolderTree::GetSubDirs(TTreeNode* Node, TStringList& DirList) {
  if (!Node) return false;
  std::string path = NodePath(Node);
  // The root path "/" must keep its only character, or it would become an empty path and be
  // refused.
  if (path.size() > 1) path.pop_back();
  return GetSubDirs(path, DirList);
}

}  // namespace qel
