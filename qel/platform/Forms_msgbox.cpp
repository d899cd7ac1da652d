// The message box of the desktop host: a modal form with the text, wrapped
// and drawn in the shared look, and a push button for each answer (the first
// is the default; Escape clicks Cancel, No, Close or Abort, else the last).
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "qel/platform/Buttons.h"
#include "qel/platform/Forms.h"
#include "qel/platform/StdLook.h"
#include "qel/platform/detail/Desktop.h"
#include "qel/platform/detail/Layout.h"

namespace qel::detail {

namespace {

// Builds a message form, runs it modally and returns the answer. The constructor measures once: it
// wraps the text, widens all buttons to the longest caption and derives the form's size from both.
// It keeps the wrapped lines and their height, which Paint then draws without measuring again.
// Each button carries the modal result for its answer, which ShowModal passes back to the caller
// of DesktopMessageBox.
constexpr int32_t kMargin = 16, kGap = 8, kMaxTextW = 480;

const char* ButtonCaption(TMsgDlgBtn B) {
  // Indexed by the enum's value, so the order here has to follow TMsgDlgBtn.
  static constexpr std::array<const char*, 12> captions{"&Yes",    "&No",    "OK",        "Cancel",
                                                        "&Abort",  "&Retry", "&Ignore",   "&All",
                                                        "N&o to All", "Yes to &All", "&Help", "&Close"};
  return captions[static_cast<size_t>(B) < captions.size() ? B : mbOK];
}

class TMessageForm final : public TForm {
 public:
  // The form has no owner, since DesktopMessageBox keeps it on the stack.
  TMessageForm(std::string_view Text, std::string_view Caption, TMsgDlgButtons Buttons) : TForm(nullptr) {
    SetCaption(std::string(Caption));
    SetBorderStyle(bsDialog);
    SetColor(look::Face);
    Font().SetName("DejaVu Sans");
    Font().SetSize(9);
    Font().SetColor(look::Text);
    std::vector<TMsgDlgBtn> buttons;
    for (int b = mbYes; b <= mbClose; ++b)
      if (Buttons.Contains(static_cast<TMsgDlgBtn>(b))) buttons.push_back(static_cast<TMsgDlgBtn>(b));
    if (buttons.empty()) buttons.push_back(mbOK);
    TMsgDlgBtn escape = buttons.back();
    // The last match wins, so Cancel beats No, No beats Abort and Abort beats Close: Yes, No and
    // Cancel give Cancel.
    for (TMsgDlgBtn b : {mbClose, mbAbort, mbNo, mbCancel})
      if (std::find(buttons.begin(), buttons.end(), b) != buttons.end()) escape = b;

    TCanvas& c = Canvas();
    // The font goes in before measuring, so that the widths match what Paint draws.
    c.Font().Assign(&Font());
    FLines = look::WrapText(c, Text, kMaxTextW, true);
    FLineH = look::LineHeight(c);
    int32_t textW = 0;
    for (const std::string& l : FLines) textW = std::max(textW, c.TextWidth(l));
    int32_t buttonW = look::ButtonWidth;
    for (TMsgDlgBtn b : buttons)
      buttonW = std::max(buttonW, c.TextWidth(look::StripAccelerators(ButtonCaption(b))) + 24);
    const auto n = static_cast<int32_t>(buttons.size());
    const int32_t rowW = n * buttonW + (n - 1) * kGap;
    // Three 80-pixel buttons make a row of 3 * 80 + 2 * 8 = 256; with narrower text the form is
    // 288 wide and the row starts at 16.
    const int32_t width = std::max({textW, rowW, 200}) + 2 * kMargin;
    // The three margins lie above the text, between text and buttons, and below the buttons.
    const int32_t height = 3 * kMargin + static_cast<int32_t>(FLines.size()) * FLineH + look::ButtonHeight;
    int32_t x = (width - rowW) / 2;
    for (TMsgDlgBtn b : buttons) {
      auto* button = new TButton(this);
      button->SetParent(this);
      button->SetCaption(ButtonCaption(b));
      button->SetBounds(x, height - kMargin - look::ButtonHeight, buttonW, look::ButtonHeight);
      button->SetModalResult(ModalResultOf(b));
      button->SetDefault(b == buttons.front());
      button->SetCancel(b == escape);
      x += buttonW + kGap;
    }
    SetBoundsRect(CentredOverActiveForm(width, height));
  }

  void Paint() override {
    TForm::Paint();
    TCanvas& c = Canvas();
    c.Font().Assign(&Font());
    c.Brush().SetStyle(bsClear);
    int32_t y = kMargin;
    for (const std::string& line : FLines) {
      c.TextOut(kMargin, y, line);
      y += FLineH;
    }
  }

 private:
  std::vector<std::string> FLines;
  int32_t FLineH = 0;
};

}  // namespace

TModalResult DesktopMessageBox(std::string_view Text, std::string_view Caption, TMsgDlgType,
                               TMsgDlgButtons Buttons) {
  TMessageForm box(Text, Caption, Buttons);
  return box.ShowModal();
}

}  // namespace qel::detail
