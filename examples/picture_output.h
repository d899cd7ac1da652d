// Where a drawing example puts its pictures: given a folder, or without a
// desktop, into PNG files in that folder (the working folder when none is
// given), printing each file's full path; on a desktop without a folder it
// shows its controls in a window instead and writes nothing.  The host is
// asked on the first Window(), inside the program's own error handling: a
// desktop asked for that cannot be opened (QEL_HOST=x11 without a display)
// raises EHostError there, which the program reports with its name.
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "qel/platform/Forms.h"

class TPictureOutput {
 public:
  TPictureOutput(int argc, char** argv) : FAsked(argc > 1), FFolder(argc > 1 ? argv[1] : ".") {}

  bool Window() const {
    if (!FAsked) {
      FWindow = qel::DesktopHost();
      FAsked = true;
    }
    return FWindow;
  }

  const std::string& Folder() const { return FFolder; }

  // The full path of the file Name in the folder.
  std::string Path(const std::string& Name) const { return FullPath(FFolder + "/" + Name); }

  // Saves Picture as the file Name and prints its full path.
  void Save(const qel::TBitmap& Picture, const std::string& Name) const {
    const std::string file = Path(Name);
    Picture.SaveToFile(file);
    Wrote(file);
  }

  static std::string FullPath(const std::string& File) {
    return std::filesystem::absolute(File).lexically_normal().string();
  }
  // Tells the user that File was written, by its full path.
  static void Wrote(const std::string& File) { std::printf("wrote %s\n", FullPath(File).c_str()); }

  // Shows Controls in a window until it is closed: Width x Height at first,
  // MinWidth x MinHeight at least; Place lays them out for the window's
  // client size, at once and whenever it changes.  The controls are the
  // caller's again afterwards.
  static int Show(const std::string& Caption, int32_t Width, int32_t Height, int32_t MinWidth, int32_t MinHeight,
                  const std::vector<qel::TControl*>& Controls, const std::function<void(int32_t, int32_t)>& Place) {
    qel::TForm form(nullptr);
    form.SetCaption(Caption);
    form.SetBounds(0, 0, Width, Height);
    form.SetMinSize(MinWidth, MinHeight);
    for (qel::TControl* c : Controls) c->SetParent(&form);
    form.OnResize = [&](qel::TObject*) { Place(form.ClientWidth(), form.ClientHeight()); };
    Place(form.ClientWidth(), form.ClientHeight());
    qel::Application().SetMainForm(&form);
    qel::Application().Run();
    form.OnResize = nullptr;
    for (qel::TControl* c : Controls) c->SetParent(nullptr);
    return 0;
  }

 private:
  mutable bool FAsked;
  mutable bool FWindow = false;
  std::string FFolder;
};
