/*
 * Tests the save dialog component without showing a window. The fixture replaces the global
 * SaveDialogDriver with a function that plays queued steps, one per showing, and records the
 * parent window and the proposed name. A test queues steps, calls Execute and checks the resulting
 * name, the events raised and the number of showings. Execute puts a chosen name through the
 * forbidden-folder and overwrite questions, where No leads to another showing and Cancel ends with
 * false. With the standard dialog switched off, the OnFileSelect event takes the driver's place.
 */
#include <gtest/gtest.h>

#include <deque>
#include <filesystem>

#include "qel/core/Qel_filesys.h"
#include "qel/platform/tests/Guards.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;
namespace fs = std::filesystem;

namespace {

using TStep = std::function<bool(TSaveDialog& D, uint32_t& Err)>;

// The platform dialog played by a script: each showing takes the next step.
class SaveDialog : public ::testing::Test {
 protected:
  // The old driver has to be saved before the body replaces it, because the new one captures this
  // fixture and must not outlive it.
  SaveDialog() : Keep(SaveDialogDriver) {
    SaveDialogDriver = [this](TSaveDialog& d, TWindowHandle parent, uint32_t& err) {
      ++Shown;
      Parents.push_back(parent);
      Proposed.push_back(d.FileName());
      // An exhausted script acts like a cancelled dialog, so an unexpected extra showing makes
      // Execute return false instead of looping.
      if (Script.empty()) return false;
      // The step is moved out and removed before it runs, so the queue is already in its next
      // state while the step executes.
      TStep step = std::move(Script.front());
      Script.pop_front();
      return step(d, err);
    };
    Dlg.SetName("dlg");
  }

  static TStep Choose(std::string Name) {
    // Name is captured by value because the step runs later, when the caller's string may be gone.
    return [Name](TSaveDialog& d, uint32_t&) {
      d.SetFileName(Name);
      return true;
    };
  }

  TRestore<TSaveDialogDriver> Keep;
  std::deque<TStep> Script;
  int Shown = 0;
  std::vector<TWindowHandle> Parents;
  std::vector<std::string> Proposed;
  TTempDir Tmp;
  TUnivSaveDialog Dlg{nullptr};
};

// Returns the text of a file system error, or "no error" if f returns normally. Other exception
// types pass through and fail the test.
std::string Message(const std::function<void()>& f) {
  try {
    f();
  } catch (const EQELFileSysError& e) {
    return e.Message();
  }
  return "no error";
}

}  // namespace

TEST_F(SaveDialog, StartsWithTheDocumentedSettings) {
  EXPECT_TRUE(Dlg.UseStandardDialog());
  EXPECT_EQ(Dlg.FilterIndex(), 1);
  EXPECT_EQ(Dlg.ParentWnd(), 0u);
  EXPECT_EQ(Dlg.ForbiddenDir(), "");
  EXPECT_EQ(Dlg.FileName(), "");
  EXPECT_FALSE(Dlg.OnFileSelect || Dlg.OnFileCheck || Dlg.OnOverwrite || Dlg.OnForbiddenDir);
}

TEST_F(SaveDialog, StandardDialogGetsItsSettingsAndExtIsForced) {
  Dlg.SetParameters("filter=\"Data files|*.dat|All files|*.*|odd\" ext=\"txt\" caption=\"Save data\" "
                    "initialdir=\"" + Tmp.Dir() + "\"");
  Dlg.SetFileName("first");
  Dlg.SetParentWnd(42);
  Script.push_back([&](TSaveDialog& d, uint32_t&) {
    // The filter is read as pairs of label and pattern; the trailing "odd" has no pattern and is
    // dropped.
    EXPECT_EQ(d.FileTypes(), (std::vector<TFileTypeItem>{{"Data files", "*.dat"}, {"All files", "*.*"}}));
    EXPECT_EQ(d.Title(), "Save data");
    EXPECT_EQ(d.DefaultFolder(), Tmp.Dir());
    EXPECT_EQ(d.FileTypeIndex(), 1);
    EXPECT_EQ(d.TypedName(), "first");
    // The ext parameter replaces the chosen extension, so report.csv comes back as report.txt. The
    // second showing below chooses a name without an extension and gets .txt appended.
    d.SetFileName(Tmp.Path("report.csv"));
    return true;
  });
  ASSERT_TRUE(Dlg.Execute());
  EXPECT_EQ(Dlg.FileName(), Tmp.Path("report.txt"));
  EXPECT_EQ(Parents, std::vector<TWindowHandle>{42});
  Script.push_back(Choose(Tmp.Path("report")));
  ASSERT_TRUE(Dlg.Execute());
  EXPECT_EQ(Dlg.FileName(), Tmp.Path("report.txt"));
  EXPECT_EQ(Proposed.back(), Tmp.Path("report.txt"));  // the last choice is proposed again
}

TEST_F(SaveDialog, TypeChangeAndCancelKeepTheChoice) {
  Dlg.SetParameters("filter=\"Data|*.dat|Text|*.csv|All|*.*\"");
  Dlg.SetFileName(Tmp.Path("a.dat"));
  Script.push_back([&](TSaveDialog& d, uint32_t&) {
    // Type numbers count from 1, so 2 is the "*.csv" entry, and the typed name takes over its
    // extension.
    d.ChangeFileType(2);
    EXPECT_EQ(d.TypedName(), "a.csv");
    d.ChangeFileType(3);  // "*.*" changes nothing
    EXPECT_EQ(d.TypedName(), "a.csv");
    // Clearing the typed name leaves FileName at a.dat, and the next type change starts from that.
    d.SetTypedName("");
    d.ChangeFileType(1);  // nothing typed: the file name's name part
    EXPECT_EQ(d.TypedName(), "a.dat");
    d.ChangeFileType(2);
    d.SetFileName(Tmp.Path(d.TypedName()));
    return false;  // cancelled
  });
  EXPECT_FALSE(Dlg.Execute());
  // Cancelling does not roll back: the type and the name set during the showing stay and are
  // offered next time.
  EXPECT_EQ(Dlg.FilterIndex(), 2);
  EXPECT_EQ(Dlg.FileName(), Tmp.Path("a.csv"));
  Script.push_back([&](TSaveDialog& d, uint32_t&) {
    EXPECT_EQ(d.FileTypeIndex(), 2);
    // Accepts without setting a name, so the a.csv kept from the cancelled showing is the one
    // taken.
    return true;
  });
  EXPECT_TRUE(Dlg.Execute());
}

TEST_F(SaveDialog, ForbiddenFolder) {
  fs::create_directories(Tmp.Path("Windows/system"));
  fs::create_directories(Tmp.Path("Windows2"));
  fs::create_directories(Tmp.Path("data"));
  fs::create_directory_symlink(Tmp.Path("Windows"), Tmp.Path("alias"));
  Dlg.SetForbiddenDir(Tmp.Path("Windows"));
  // The check compares resolved folders, so ".." and the symbolic link are followed, even where
  // the last part, such as x, does not exist. It matches whole path parts: Windows2 is not inside
  // Windows.
  const std::pair<std::string, bool> paths[] = {
      {Tmp.Path("Windows/system/"), true},   {Tmp.Path("Windows"), true},
      {Tmp.Path("Windows/"), true},          {Tmp.Path("data/../Windows/x/"), true},
      {Tmp.Path("alias/"), true},            {Tmp.Path("Windows2/"), false},
      {Tmp.Path("windows/system/"), false},  // file names are case-sensitive here
      {Tmp.Path("data/"), false},            {"", false},
  };
  for (const auto& [p, f] : paths) EXPECT_EQ(Dlg.IsForbiddenDir(p), f) << p;
  Dlg.SetForbiddenDir(Tmp.Path("Win"));
  EXPECT_FALSE(Dlg.IsForbiddenDir(Tmp.Path("Windows/")));
  Dlg.SetForbiddenDir("");
  // An empty forbidden folder switches the check off.
  EXPECT_FALSE(Dlg.IsForbiddenDir(Tmp.Path("Windows/")));

  // Without the event the name is accepted.
  Dlg.SetForbiddenDir(Tmp.Path("Windows"));
  Script.push_back(Choose(Tmp.Path("Windows/system/x.dat")));
  EXPECT_TRUE(Dlg.Execute());
  // No shows the dialog again, Cancel ends, Yes accepts.
  std::vector<std::string> asked;
  // One reply is used per question, so the queue must hold as many as the choices below raise;
  // front() on an empty queue is undefined.
  std::deque<TModalResult> replies{TUnivSaveDialog::mrNo, TUnivSaveDialog::mrYes, TUnivSaveDialog::mrCancel};
  Dlg.OnForbiddenDir = [&](TObject* s, const std::string& p, TModalResult& r) {
    EXPECT_EQ(s, &Dlg);
    // The reply is preset to Yes, so a handler that leaves it alone accepts the folder.
    EXPECT_EQ(r, TUnivSaveDialog::mrYes);
    asked.push_back(p);
    r = replies.front();
    replies.pop_front();
  };
  Script.push_back(Choose(Tmp.Path("Windows/system/x.dat")));
  Script.push_back(Choose(Tmp.Path("alias/y.dat")));
  EXPECT_TRUE(Dlg.Execute());
  // The event gets the folder as the user chose it, with a trailing slash: alias/ is passed on,
  // not the Windows folder it resolves to.
  EXPECT_EQ(asked, (std::vector<std::string>{Tmp.Path("Windows/system/"), Tmp.Path("alias/")}));
  EXPECT_EQ(Dlg.FileName(), Tmp.Path("alias/y.dat"));
  Script.push_back(Choose(Tmp.Path("Windows/z.dat")));
  EXPECT_FALSE(Dlg.Execute());
}

TEST_F(SaveDialog, OverwriteQuestion) {
  const std::string existing = Tmp.Make("exists.dat", "x");
  Script.push_back(Choose(existing));
  // Without a handler to ask, choosing an existing file is an error rather than a silent
  // overwrite.
  EXPECT_EQ(Message([&] { Dlg.Execute(); }), "Component \"dlg\": Overwrite dialog is not assigned");

  std::deque<TModalResult> replies{TUnivSaveDialog::mrNo, TUnivSaveDialog::mrYes};
  Dlg.OnOverwrite = [&](TObject*, const std::string& name, TModalResult& r) {
    EXPECT_EQ(name, existing);
    // Here the preset is No, the opposite of the forbidden-folder question, so a handler that does
    // nothing does not overwrite.
    EXPECT_EQ(r, TUnivSaveDialog::mrNo);
    r = replies.front();
    replies.pop_front();
  };
  // The failed run above already counted one showing and one proposal.
  Shown = 0;
  Proposed.clear();
  Script.push_back(Choose(existing));
  // The first choice was answered No, which brings this second showing; it keeps the name, the
  // question comes again and Yes accepts it.
  Script.push_back([&](TSaveDialog& d, uint32_t&) {
    EXPECT_EQ(d.FileName(), existing);  // the chosen name is proposed again
    return true;
  });
  EXPECT_TRUE(Dlg.Execute());
  EXPECT_EQ(Shown, 2);
  replies = {TUnivSaveDialog::mrCancel};
  Script.push_back(Choose(existing));
  EXPECT_FALSE(Dlg.Execute());
  // A reply other than Yes, No or Cancel raises an error instead of being taken for one of them.
  replies = {3};
  Script.push_back(Choose(existing));
  EXPECT_EQ(Message([&] { Dlg.Execute(); }), "Component \"dlg\": Invalid reply argument from overwrite dialog");
  // A folder of that name is not an existing file.
  fs::create_directory(Tmp.Path("folder.dat"));
  Script.push_back(Choose(Tmp.Path("folder.dat")));
  EXPECT_TRUE(Dlg.Execute());
}

TEST_F(SaveDialog, StandardDialogErrors) {
  Script.push_back([](TSaveDialog&, uint32_t& err) {
    // False with an error code set is a failure; false with the code left at zero is a plain
    // cancel.
    err = 0x2;
    return false;
  });
  EXPECT_EQ(Message([&] { Dlg.Execute(); }), "Component \"dlg\": Error in standard dialog (errnum = $0002).");
  SaveDialogDriver = nullptr;
  // With no driver installed the component reports the code $FFFF itself.
  EXPECT_EQ(Message([&] { Dlg.Execute(); }), "Component \"dlg\": Error in standard dialog (errnum = $FFFF).");
}

TEST_F(SaveDialog, ApplicationsOwnDialog) {
  Dlg.SetUseStandardDialog(false);
  EXPECT_EQ(Message([&] { Dlg.Execute(); }), "Component \"dlg\": File select dialog is not assigned");
  Dlg.SetParameters("ext=\"txt\"");
  Dlg.SetFileName("proposal.csv");
  int calls = 0;
  Dlg.OnFileSelect = [&](TObject*, const std::string& params, TModalResult& action, std::string& name) {
    EXPECT_EQ(params, "ext=\"txt\"");
    EXPECT_EQ(action, TUnivSaveDialog::mrCancel);
    // The name arrives filled with the previous one: the property's value on the first call, then
    // the handler's own last choice.
    EXPECT_EQ(name, calls == 0 ? "proposal.csv" : "mine.csv");
    name = "mine.csv";
    // Calls 1 and 2 answer Ok and call 3 cancels. The first Execute uses call 1; the second uses
    // call 2, gets No from the overwrite question, asks again and ends on call 3.
    action = ++calls < 3 ? TUnivSaveDialog::mrOk : TUnivSaveDialog::mrCancel;
  };
  EXPECT_TRUE(Dlg.Execute());  // no check event: the file does not exist; ext only for the standard dialog
  EXPECT_EQ(Dlg.FileName(), "mine.csv");
  bool asked = false;
  Dlg.OnFileCheck = [&](TObject*, const std::string& name, bool& exists) {
    EXPECT_EQ(name, "mine.csv");
    EXPECT_FALSE(exists);
    // The check event's answer decides: it reports the file as existing, which is what raises the
    // overwrite question.
    exists = true;
    asked = true;
  };
  Dlg.OnOverwrite = [](TObject*, const std::string&, TModalResult& r) { r = TUnivSaveDialog::mrNo; };
  EXPECT_FALSE(Dlg.Execute());  // No, then the user cancels
  EXPECT_TRUE(asked);
  EXPECT_EQ(Shown, 0);
}

TEST_F(SaveDialog, ParameterValues) {
  // Numbers are read as far as they go, so "12abc" gives 12, and a decimal comma is accepted:
  // 2,5e1 is 25. Parameter names ignore case.
  Dlg.SetParameters("count=\"12abc\" Ratio=\"2,5e1\" name=\"x y\" empty=\"\"");
  EXPECT_EQ(Dlg.ExtractParamAsInt("count"), 12);
  EXPECT_EQ(Dlg.ExtractParamAsInt("COUNT"), 12);
  EXPECT_DOUBLE_EQ(Dlg.ExtractParamAsDouble("ratio"), 25.0);
  EXPECT_EQ(Dlg.ExtractParamAsString("name"), "x y");
  EXPECT_EQ(Dlg.ExtractParamAsString("absent"), "");
  // An empty value counts as missing for the numeric readers, which raise an error, whereas the
  // string reader returns an empty string for an absent name.
  EXPECT_EQ(Message([&] { Dlg.ExtractParamAsInt("empty"); }),
            "Component \"dlg\": empty is not specified in property Parameters");
  Dlg.SetParameters("");
  EXPECT_EQ(Message([&] { Dlg.ExtractParamAsInt("count"); }),
            "Component \"dlg\": count is not specified in property Parameters");
  EXPECT_EQ(Message([&] { Dlg.ExtractParamAsDouble("x"); }),
            "Component \"dlg\": x is not specified in property Parameters");
}
