// A thread's deferred cancellation in the platform: where it acts (a read, a
// write, an open, an application's handler) it passes through as an
// exception does and leaves the objects fit for the next call; where it
// cannot act (a destructor that closes or flushes a file) it waits for the
// thread's next cancellation point.  Each scene that could end the process
// runs in a child.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel/platform/Forms.h"
#include "qel/platform/Graphics.h"
#include "qel/platform/StringList.h"
#include "qel/platform/Streams.h"
#include "qel/platform/TextFile.h"
#include "qel/platform/tests/AppGuard.h"
#include "qel/platform/tests/Cancelled.h"
#include "qel/platform/tests/TempDir.h"

using namespace qel;

namespace {

// A thread that meets its cancellation here, in the application's code.
void CancelHere() {
  pthread_cancel(pthread_self());
  pthread_testcancel();
}

struct TEnd {
  const char* Name;
  std::function<void(const TTempDir&)> Work;  // on the thread; it makes the cancellation pending
  std::string Written;                        // what the file "f" holds after
};

}  // namespace

// A destructor cannot pass a forced unwind on: one that starts there ends
// the process.  The cancellation waits for the thread's next cancellation
// point (the test after the work), every descriptor is closed, and what
// was buffered is written.
TEST(DeferredCancel, DestructorsThatCloseAFileHoldItOff) {
  const std::vector<TEnd> cases = {
      {"a file stream written",
       [](const TTempDir& d) {
         auto f = std::make_unique<TFileStream>(d.Path("f"), fmCreate);
         f->WriteBuffer("abc", 3);
         CancelAtNextPoint();
         f.reset();
       },
       "abc"},
      {"a file stream read",
       [](const TTempDir& d) {
         d.Make("f", "xyz");
         auto f = std::make_unique<TFileStream>(d.Path("f"), fmOpenRead);
         CancelAtNextPoint();
         f.reset();
       },
       "xyz"},
      {"a text file with buffered output",
       [](const TTempDir& d) {
         auto t = std::make_unique<TTextFile>(d.Path("f"));
         t->Rewrite();
         t->WriteLn("one line");
         CancelAtNextPoint();
         t.reset();
       },
       "one line\r\n"},
      {"a text file open for input",
       [](const TTempDir& d) {
         d.Make("f", "in\r\n");
         auto t = std::make_unique<TTextFile>(d.Path("f"));
         t->Reset();
         EXPECT_EQ(t->ReadLn(), "in");
         CancelAtNextPoint();
         t.reset();
       },
       "in\r\n"},
      {"a text file named again while writing",
       [](const TTempDir& d) {
         TTextFile t(d.Path("f"));
         t.Rewrite();
         t.Write("kept");
         CancelAtNextPoint();
         // flushing is a cancellation point and acts; the file stays open
         t.Assign(d.Path("g"));
       },
       "kept"},
  };
  for (const TEnd& c : cases) {
    TTempDir dir;
    const int status = InChild([&] {
      const int fds = OpenDescriptors();
      const TThreadEnd end = RunOnThread([&] { c.Work(dir); }, false);
      if (!end.Cancelled) return 1;
      if (OpenDescriptors() != fds) return 2;
      return dir.Read("f") == c.Written ? 0 : 3;
    });
    EXPECT_EQ(status, 0) << c.Name << " (1 not cancelled, 2 a descriptor left open, 3 the file not as written, "
                         << "134 the process aborted)";
  }
}

// The library's destructors that close and flush files also run while a
// cancellation unwinds the thread: one that acted at a stream's read, and
// an asynchronous one acting in the application's own code (pthread_cancel
// of itself acts at once there).  The thread is then exiting and acts on
// nothing more: the destructors write what they hold and close, and the
// thread ends.  (A destructor that hung here would fail by the timeout of
// platform_destructors_under_cancellation.)
TEST(DeferredCancel, DestructorsRunWhileACancellationUnwinds) {
  for (const bool asynchronous : {false, true}) {
    SCOPED_TRACE(asynchronous ? "asynchronous, in the application's code" : "deferred, at a read");
    TTempDir dir;
    dir.Make("in", "abc");
    const int status = InChild([&] {
      const int fds = OpenDescriptors();
      const TThreadEnd end = RunOnThread(
          [&] {
            TTextFile t(dir.Path("t"));
            t.Rewrite();
            t.WriteLn("buffered");
            TFileStream w(dir.Path("w"), fmCreate);
            w.WriteBuffer("written", 7);
            TFileStream in(dir.Path("in"), fmOpenRead);
            char b[3];
            if (asynchronous) pthread_setcanceltype(PTHREAD_CANCEL_ASYNCHRONOUS, nullptr);
            pthread_cancel(pthread_self());
            in.Read(b, 3);
          },
          false);
      if (!end.Cancelled || end.Returned) return 1;
      if (OpenDescriptors() != fds) return 2;
      return dir.Read("t") == "buffered\r\n" && dir.Read("w") == "written" ? 0 : 3;
    });
    EXPECT_EQ(status, 0) << "1 not cancelled, 2 a descriptor left open, 3 a file not written, 134 aborted";
  }
}

// A cancellation pending as a thread calls a reader or writer acts at its
// first open, read or write: the object and the file are as they were, and
// the same call on another thread then works.
TEST(DeferredCancel, ReadersAndWritersPassItAndStayFit) {
  QEL_SKIP_CANCEL_UNDER_ADDRESS_SANITIZER();
  TTempDir dir;
  const std::string f = dir.Make("f", "one\r\ntwo\r\n");

  auto cancelled = [&](const std::function<void()>& Code) {
    const int fds = OpenDescriptors();
    const TThreadEnd end = RunCancelled(Code);
    EXPECT_TRUE(end.Cancelled);
    EXPECT_FALSE(end.Returned);
    EXPECT_FALSE(end.Raised);
    EXPECT_EQ(OpenDescriptors(), fds);
  };

  cancelled([&] { TFileStream s(f, fmOpenRead); });

  {
    TFileStream s(f, fmOpenRead);
    char buf[4] = {};
    cancelled([&] { s.Read(buf, 3); });
    EXPECT_EQ(s.Position(), 0);
    s.ReadBuffer(buf, 3);
    EXPECT_EQ(std::string(buf, 3), "one");
  }
  {
    TFileStream s(dir.Path("w"), fmCreate);
    cancelled([&] { s.Write("abc", 3); });
    EXPECT_EQ(s.Size(), 0);
    s.WriteBuffer("abc", 3);
    EXPECT_EQ(s.Size(), 3);
  }
  {
    TMemoryStream m;
    m.WriteBuffer("old", 3);
    cancelled([&] { m.LoadFromFile(f); });
    EXPECT_EQ(m.Size(), 3);
    cancelled([&] { m.SaveToFile(f); });
    EXPECT_EQ(dir.Read("f"), "one\r\ntwo\r\n");
    m.LoadFromFile(f);
    EXPECT_EQ(m.Size(), 10);
  }
  {
    TStringList l;
    l.Add("old");
    cancelled([&] { l.LoadFromFile(f); });
    EXPECT_EQ(l.Text(), "old\r\n");
    cancelled([&] { l.SaveToFile(f); });
    EXPECT_EQ(dir.Read("f"), "one\r\ntwo\r\n");
    l.LoadFromFile(f);
    EXPECT_EQ(l.Count(), 2);
  }
  {
    TBitmap b;
    b.SetSize(3, 2);
    cancelled([&] { b.SaveToFile(dir.Path("b.png")); });
    EXPECT_EQ(dir.Read("b.png"), "");
    b.SaveToFile(dir.Path("b.png"));
    TBitmap c;
    c.SetSize(1, 1);
    cancelled([&] { c.LoadFromFile(dir.Path("b.png")); });
    EXPECT_EQ(c.Width(), 1);
    c.LoadFromFile(dir.Path("b.png"));
    EXPECT_EQ(c.Width(), 3);
  }
  {
    TTextFile t(f);
    t.Reset();
    cancelled([&] { t.ReadLn(); });
    EXPECT_EQ(t.ReadLn(), "one");
    TTextFile w(dir.Path("t"));
    w.Rewrite();
    w.WriteLn("line");
    // the buffered line goes at the close, where the cancellation acts: the
    // file stays open with it
    cancelled([&] { w.Close(); });
    EXPECT_TRUE(w.IsOpen());
    EXPECT_EQ(dir.Read("t"), "");
    w.Close();
    EXPECT_EQ(dir.Read("t"), "line\r\n");
  }
}

// The application's handlers run inside the platform's loops: a
// cancellation that acts in one passes out of the loop (the catch that
// reports a handler's exception lets it go), and the application takes the
// next message.  Closing a modal form is a destructor's work: its handlers
// run with the cancellation held off, which acts after the call.
TEST(DeferredCancel, HandlersInTheApplicationsLoopsPassIt) {
  QEL_SKIP_CANCEL_UNDER_ADDRESS_SANITIZER();
  const int status = InChild([] {
    TAppGuard guard;
    TApplication& a = Application();
    int ran = 0;
    a.Post(TMessage::Invoke([] { CancelHere(); }));
    a.Post(TMessage::Invoke([&] { ++ran; }));
    TThreadEnd end = RunOnThread([&] { a.ProcessMessages(); }, false);
    if (!end.Cancelled || end.Returned || ran != 0) return 1;
    a.ProcessMessages();
    if (ran != 1) return 2;

    TForm form(nullptr);
    form.SetBounds(0, 0, 40, 30);
    form.OnPaint = [](TObject*) { CancelHere(); };
    form.Show();
    end = RunOnThread([&] { a.ProcessMessages(); }, false);
    if (!end.Cancelled || end.Returned) return 3;
    int painted = 0;
    form.OnPaint = [&](TObject*) { ++painted; };
    form.Invalidate();
    a.ProcessMessages();
    if (painted != 1) return 4;
    form.Hide();

    TForm dlg(nullptr);
    dlg.OnHide = [](TObject*) { CancelHere(); };
    TModalResult result = mrNone;
    end = RunOnThread([&] { result = dlg.ShowModal(); }, false);
    if (!end.Cancelled || !end.Returned || result != mrCancel || dlg.Modal() || dlg.Visible()) return 5;
    dlg.OnHide = nullptr;
    a.QueueModalScript([](TCustomForm& f) { f.SetModalResult(mrOk); });
    return dlg.ShowModal() == mrOk ? 0 : 6;
  });
  EXPECT_EQ(status, 0) << "134: the process aborted";
}
