// The message box of the desktop host: a modal form that draws its text and
// its buttons itself (the standard button control is not part of this
// layer), in the flat look of the other controls.
#include <algorithm>
#include <array>
#include <string>
#include <vector>

#include "qel/platform/Forms.h"
#include "qel/platform/detail/Controls.h"
#include "qel/platform/detail/Desktop.h"

namespace qel::detail {

namespace {

constexpr int32_t kMargin = 16, kGap = 8, kButtonH = 26, kMinButtonW = 80, kMaxTextW = 480;

const char* ButtonText(TMsgDlgBtn B) {
  static constexpr std::array<const char*, 12> texts{"Yes",      "No",   "OK",         "Cancel", "Abort", "Retry",
                                                     "Ignore",   "All",  "No to All",  "Yes to All", "Help", "Close"};
  return texts[static_cast<size_t>(B) < texts.size() ? B : mbOK];
}

class TMessageForm final : public TForm {
 public:
  TMessageForm(std::string_view Text, std::string_view Caption, TMsgDlgButtons Buttons) : TForm(nullptr) {
    SetCaption(std::string(Caption));
    SetBorderStyle(bsDialog);
    Font().SetName("DejaVu Sans");
    Font().SetSize(9);
    Font().SetColor(clBtnText);
    for (int b = mbYes; b <= mbClose; ++b)
      if (Buttons.Contains(static_cast<TMsgDlgBtn>(b))) FButtons.push_back(static_cast<TMsgDlgBtn>(b));
    if (FButtons.empty()) FButtons.push_back(mbOK);
    Layout(Text);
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
    for (size_t i = 0; i < FButtons.size(); ++i) {
      const TRect r = FRects[i];
      const bool pressed = static_cast<int32_t>(i) == FPressed && FPressedInside;
      c.Brush().SetStyle(bsSolid);
      c.Brush().SetColor(pressed ? clBtnShadow : clWindow);
      c.FillRect(r);
      c.Brush().SetColor(static_cast<int32_t>(i) == FFocus ? clHighlight : clBtnShadow);
      c.FrameRect(r);
      if (static_cast<int32_t>(i) == FFocus)
        c.FrameRect(TRect(r.Left + 1, r.Top + 1, r.Right - 1, r.Bottom - 1));
      c.Brush().SetStyle(bsClear);
      const char* text = ButtonText(FButtons[i]);
      c.TextOut(r.Left + (r.Width() - c.TextWidth(text)) / 2, r.Top + (r.Height() - c.TextHeight(text)) / 2, text);
    }
  }

  uint32_t WMGetDlgCode() override { return DLGC_WANTALLKEYS; }

 protected:
  void MouseDown(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override {
    TForm::MouseDown(Button, Shift, X, Y);
    if (Button != mbLeft) return;
    FPressed = ButtonAt(X, Y);
    FPressedInside = FPressed >= 0;
    if (FPressed >= 0) FFocus = FPressed;
    Invalidate();
  }
  void MouseMove(TShiftState Shift, int32_t X, int32_t Y) override {
    TForm::MouseMove(Shift, X, Y);
    const bool inside = FPressed >= 0 && ButtonAt(X, Y) == FPressed;
    if (inside != FPressedInside) {
      FPressedInside = inside;
      Invalidate();
    }
  }
  void MouseUp(TMouseButton Button, TShiftState Shift, int32_t X, int32_t Y) override {
    TForm::MouseUp(Button, Shift, X, Y);
    if (Button != mbLeft || FPressed < 0) return;
    const int32_t hit = ButtonAt(X, Y);
    const int32_t pressed = FPressed;
    FPressed = -1;
    Invalidate();
    if (hit == pressed) SetModalResult(ModalResultOf(FButtons[static_cast<size_t>(hit)]));
  }
  void KeyDown(uint16_t& Key, TShiftState Shift) override {
    TForm::KeyDown(Key, Shift);
    const auto n = static_cast<int32_t>(FButtons.size());
    switch (Key) {
      case VK_RETURN:
      case VK_SPACE:
        SetModalResult(ModalResultOf(FButtons[static_cast<size_t>(FFocus)]));
        break;
      case VK_ESCAPE:
        SetModalResult(EscapeResult());
        break;
      case VK_TAB:
        FFocus = (FFocus + (Shift.Contains(ssShift) ? n - 1 : 1)) % n;
        Invalidate();
        break;
      case VK_LEFT:
      case VK_UP:
        FFocus = (FFocus + n - 1) % n;
        Invalidate();
        break;
      case VK_RIGHT:
      case VK_DOWN:
        FFocus = (FFocus + 1) % n;
        Invalidate();
        break;
      default:
        break;
    }
  }

 private:
  void Layout(std::string_view Text) {
    TCanvas& c = Canvas();
    c.Font().Assign(&Font());
    // Lines break at line feeds and, past kMaxTextW, between words.
    size_t start = 0;
    while (start <= Text.size()) {
      size_t end = Text.find('\n', start);
      if (end == std::string_view::npos) end = Text.size();
      std::string line;
      size_t pos = start;
      while (pos < end) {
        size_t next = Text.find(' ', pos);
        if (next == std::string_view::npos || next > end) next = end;
        const std::string word(Text.substr(pos, next - pos));
        const std::string joined = line.empty() ? word : line + " " + word;
        if (!line.empty() && c.TextWidth(joined) > kMaxTextW) {
          FLines.push_back(line);
          line = word;
        } else {
          line = joined;
        }
        pos = next + 1;
      }
      FLines.push_back(line);
      start = end + 1;
    }
    FLineH = c.TextHeight("Ag");
    int32_t textW = 0;
    for (const std::string& l : FLines) textW = std::max(textW, c.TextWidth(l));
    int32_t buttonW = kMinButtonW;
    for (TMsgDlgBtn b : FButtons) buttonW = std::max(buttonW, c.TextWidth(ButtonText(b)) + 24);
    const auto n = static_cast<int32_t>(FButtons.size());
    const int32_t rowW = n * buttonW + (n - 1) * kGap;
    const int32_t width = std::max({textW, rowW, 200}) + 2 * kMargin;
    const int32_t textH = static_cast<int32_t>(FLines.size()) * FLineH;
    const int32_t height = kMargin + textH + kMargin + kButtonH + kMargin;
    int32_t x = (width - rowW) / 2;
    for (int32_t i = 0; i < n; ++i, x += buttonW + kGap)
      FRects.push_back(TRect(x, height - kMargin - kButtonH, x + buttonW, height - kMargin));
    // Centred on the active form, else on the screen.
    TRect over(0, 0, Screen().Width(), Screen().Height());
    if (const TCustomForm* f = Screen().ActiveForm()) over = f->BoundsRect();
    SetBounds(over.Left + (over.Width() - width) / 2, over.Top + (over.Height() - height) / 2, width, height);
  }

  int32_t ButtonAt(int32_t X, int32_t Y) const {
    for (size_t i = 0; i < FRects.size(); ++i)
      if (FRects[i].Contains(TPoint{X, Y})) return static_cast<int32_t>(i);
    return -1;
  }

  TModalResult EscapeResult() const {
    for (TMsgDlgBtn b : {mbCancel, mbNo, mbClose, mbAbort})
      if (std::find(FButtons.begin(), FButtons.end(), b) != FButtons.end()) return ModalResultOf(b);
    return ModalResultOf(FButtons.back());
  }

  std::vector<std::string> FLines;
  std::vector<TMsgDlgBtn> FButtons;
  std::vector<TRect> FRects;
  int32_t FLineH = 0;
  int32_t FFocus = 0;
  int32_t FPressed = -1;
  bool FPressedInside = false;
};

}  // namespace

TModalResult DesktopMessageBox(std::string_view Text, std::string_view Caption, TMsgDlgType,
                               TMsgDlgButtons Buttons) {
  TMessageForm box(Text, Caption, Buttons);
  return box.ShowModal();
}

}  // namespace qel::detail
