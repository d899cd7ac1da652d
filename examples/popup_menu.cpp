// Builds the context menu of a chart-like control - shortcuts, a check mark,
// radio items, a sub-menu, a disabled entry - pops it up by a scripted right
// click and draws it open, as the user would see it:  popup_menu [folder]
#include <cstdio>
#include <string>

#include "qel/platform/Forms.h"
#include "qel/platform/Menus.h"

using namespace qel;

namespace {

TMenuItem* Add(TMenuItem& Parent, const char* Caption, TShortCut Key = scNone) {
  auto* item = new TMenuItem(nullptr);
  item->SetCaption(Caption);
  item->SetShortCut(Key);
  Parent.Add(item);
  return item;
}

}  // namespace

int main(int argc, char** argv) {
  const std::string file = std::string(argc > 1 ? argv[1] : ".") + "/popup_menu.png";
  TForm form(nullptr);
  form.SetBounds(0, 0, 320, 240);
  TPopupMenu menu(&form);
  Add(menu.Items(), "&Copy picture", ShortCut('C', {ssCtrl}));
  Add(menu.Items(), "&Save as...", ShortCut('S', {ssCtrl}));
  Add(menu.Items(), "-");
  TMenuItem* zoom = Add(menu.Items(), "Zoom");
  Add(*zoom, "In", ShortCut(VK_ADD, {}));
  Add(*zoom, "Out", ShortCut(VK_SUBTRACT, {}));
  TMenuItem* grid = Add(menu.Items(), "Show grid", ShortCut('G', {ssCtrl, ssShift}));
  grid->SetAutoCheck(true);
  for (const char* c : {"Linear axis", "Logarithmic axis"}) {
    TMenuItem* i = Add(menu.Items(), c);
    i->SetRadioItem(true);
    i->SetGroupIndex(1);
    i->SetChecked(true);  // the last one stays checked
  }
  Add(menu.Items(), "-");
  Add(menu.Items(), "Undo zoom", ShortCut(VK_BACK, {ssAlt}))->SetEnabled(false);
  form.SetPopupMenu(&menu);
  form.Show();

  // The user right-clicks and picks "Show grid".
  QueuePopupChoice("Show grid");
  Application().PostClick(&form, 60, 40, mbRight);
  Application().ProcessMessages();

  TBitmap picture;
  menu.PaintTo(picture, menu.Items().IndexOf(zoom));
  picture.SaveToFile(file);
  std::printf("menu popped up %d time(s), grid %s; drawn into %s\n", menu.PopupCount(),
              grid->Checked() ? "on" : "off", file.c_str());
  return grid->Checked() ? 0 : 1;
}
