// The folder tree: a tree view of the folders of the file system that lists
// a folder's sub-folders only when its node is expanded, keeps them sorted,
// reports the selected folder as a path (Directory), selects a folder by its
// path, and lets the application create and remove folders.
//
// The root node is "/", standing for the root folder of drive C of
// FileSysServices ("/" unless an application sets DriveRoot); below it one
// node per folder, named as the folder.  The path of a node is the root
// folder followed by the node texts below the root, each followed by '/'
// (with the root folder "/": the root gives "/", its child "tmp" "/tmp/").
// Folders outside the root folder have no node: SelectPath refuses them.  A
// node whose folder has sub-folders not yet listed holds one placeholder
// child "Child", so that it shows an expansion button; a listed node carries
// the marker kFolderListed in its Data.  Folders whose names begin with '.' are never
// shown.  Symbolic links to folders show as folders (one level per
// expansion, so a link that loops only makes the tree deeper on demand).
// Names are sorted by their bytes with ASCII letters in lower case; equal
// keys keep the order of the listing (a stable sort gives the order that
// neighbour exchanges give, in n log n).  Expanding a folder opens each of
// its sub-folders once to see whether it holds a shown folder.
//
// SelectPath takes an absolute path or one relative to the current folder;
// '\' counts as '/' when the path as given does not exist.  It matches node
// names exactly first, then with ASCII case ignored.  MakeSubFolder creates
// only inside the selected folder: the name is split at '/' and '\'; empty,
// "." and ".." components, ':' and characters below 32 or among " < > | are
// refused, and the path is checked again after symbolic links are resolved
// (weakly_canonical) to lie below the selected folder.
//
// The frame (BevelKind, BevelInner, BevelOuter, BevelWidth, BorderStyle,
// BorderWidth) and HotTrack are the tree view's (ComCtrls.h).
//
// Units: paths are UTF-8 byte strings.  Failures: nothing raises; missing,
// vanished or unreadable folders, refused names and failed creation or
// removal give false; a folder that cannot be listed expands to nothing.
// Owners: every constructor's AOwner may be nullptr; an owner deletes what it
// owns, an object without one is the caller's to delete.
// Threads: the user-interface thread only.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "qel/platform/ComCtrls.h"
#include "qel/platform/StringList.h"

namespace qel {

// Data of a node whose children have been listed.
inline void* const kFolderListed = reinterpret_cast<void*>(uintptr_t{0xA5F016ED});

class TFolderTree : public TCustomTreeView {
 public:
  // Read-only node texts, OldTreeStyle on; the tree is built when the window
  // comes into being (Reset).
  explicit TFolderTree(TComponent* AOwner);

  // The selected folder with a trailing '/' ("" before the first Reset).
  const std::string& Directory() const { return FDirectory; }
  // Stored only: the tree has one look here.
  bool OldTreeStyle() const { return FUseOldStyle; }
  void SetOldTreeStyle(bool Value) { FUseOldStyle = Value; }
  // The colour restored when the control is enabled again (the disabled tree
  // shows clBtnFace).
  TColor Color() const { return TCustomTreeView::Color(); }
  void SetColor(TColor Value);
  void SetEnabled(bool Value) override;

  // Rebuilds the tree as the root with a placeholder, collapsed; Directory
  // becomes "/".
  void Reset();
  // Expands the tree down to an existing folder and selects it.  False, with
  // nothing changed, for a path that is not a folder or that passes through
  // a folder whose name begins with '.'; false too, with the deepest folder
  // reached selected, when a folder on the way cannot be listed.
  bool SelectPath(const std::string& Path);
  // SelectPath(Directory), else of its nearest ancestor that succeeds.
  bool RefreshTree();
  // Creates the folder (with missing intermediate ones) below the selected
  // folder and selects it; see the block above for the names refused.
  bool MakeSubFolder(const std::string& FolderName);
  // Removes the selected folder when it is empty (never the root, never
  // through a symbolic link) and selects its parent.
  bool RemoveSelectedFolder();
  // The sorted names of the sub-folders of Path; HasSubDirs (when given)
  // tells for each whether it has shown sub-folders.  False, with the list
  // untouched, when Path is not a folder; else true when any name was found.
  static bool GetSubDirs(const std::string& Path, TStringList& DirList, std::vector<bool>* HasSubDirs = nullptr);
  bool GetSubDirs(TTreeNode* Node, TStringList& DirList);
  // The path of a node as described above.
  std::string NodePath(const TTreeNode* Node) const;
  // The folder the root node "/" stands for, with a trailing '/': the root
  // of drive C of FileSysServices (DriveRoot(2), "/" by default), read when
  // the tree is rebuilt.
  std::string RootFolder() const;

  TNotifyEvent OnDirChanged;

 protected:
  void Loaded() override;
  void CreateWnd() override;
  bool CanExpand(TTreeNode* Node) override;
  void Change(TTreeNode* Node) override;

 private:
  void ExpandFolder(TTreeNode* Node);
  void Rebuild();
  void SetDirectory(const std::string& Value);

  std::string FDirectory;
  std::string FRootFolder = "/";
  bool FUseOldStyle = true;
  bool FRebuilding = false;
  TColor FColorBak = clWindow;
};

}  // namespace qel
