// Builds the context menu of a chart-like control - shortcuts, a check mark,
// radio items, a sub-menu, a disabled entry - pops it up by a scripted right
// click and draws it open, as the user would see it:  popup_menu [folder]
// It runs on the headless host also on a desktop: the click is scripted.
#include <cstdio>
#include <exception>
#include <string>

#include "qel/platform/Forms.h"
#include "qel/platform/Menus.h"
#include "picture_output.h"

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

int main(int argc, char** argv) try {
  const TPictureOutput out(argc, argv);
  SelectHost(hkHeadless);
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
  out.Save(picture, "popup_menu.png");
  std::printf("menu popped up %d time(s), grid %s\n", menu.PopupCount(), grid->Checked() ? "on" : "off");
  if (grid->Checked()) return 0;
  std::fprintf(stderr, "popup_menu: the choice of \"Show grid\" did not check it\n");
  return 1;
} catch (const std::exception& e) {
  std::fprintf(stderr, "popup_menu: %s\n", e.what());
  return 1;
}
