// Helpers of the data-table tests: tables written as rows on paper, a
// recorder that writes every event of a table into one list, and a thread
// for calls made with a cancellation pending.
#pragma once

#include <pthread.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "qel/analysis/Qel_datatable.h"

namespace qel::test {

using Events = std::vector<std::string>;

// Rows[r][c] is the cell (c + 1, r + 1); every column stInterval.
inline std::unique_ptr<TDataTable> TableFromRows(const std::vector<std::vector<double>>& Rows) {
  auto t = std::make_unique<TDataTable>(nullptr);
  const int32_t nr = static_cast<int32_t>(Rows.size()), nc = nr ? static_cast<int32_t>(Rows[0].size()) : 0;
  t->Resize(nc, nr);
  for (int32_t r = 0; r < nr; ++r)
    for (int32_t c = 0; c < nc; ++c) t->NumericData()->SetVal(c + 1, r + 1, Rows[r][c]);
  return t;
}

// The values of one column, row 1 first (raw, from the matrix).
inline std::vector<double> ColumnValues(const TDataTable& t, int32_t c) {
  std::vector<double> v;
  for (int32_t r = 1; r <= t.NrOfRows(); ++r) v.push_back(t.NumericData()->GetVal(c, r));
  return v;
}

inline std::vector<std::string> RowNames(const TDataTable& t) {
  std::vector<std::string> v;
  for (int32_t r = 1; r <= t.NrOfRows(); ++r) v.push_back(t.RowName(r));
  return v;
}

inline std::vector<std::string> ColNames(const TDataTable& t) {
  std::vector<std::string> v;
  for (int32_t c = 1; c <= t.NrOfColumns(); ++c) v.push_back(t.ColName(c));
  return v;
}

// Records the table's events as "Change", "Setup", "Names", "Attrib",
// "States", "Percent(p)", "Resize(oc,or,nc,nr)" and "Exchange(w,i,j,f,l)";
// an event whose Sender is not the table is recorded as "Sender?".
struct EventRecorder {
  Events list;
  TDataTable* table;
  explicit EventRecorder(TDataTable& t) : table(&t) {
    t.OnChange = [this](TObject* s) { Push(s, "Change"); };
    t.OnChangeSetup = [this](TObject* s) { Push(s, "Setup"); };
    t.OnChangeNames = [this](TObject* s) { Push(s, "Names"); };
    t.OnChangeAttrib = [this](TObject* s) { Push(s, "Attrib"); };
    t.OnChangeCellState = [this](TObject* s) { Push(s, "States"); };
    t.OnPercentDone = [this](TObject* s, int32_t p) { Push(s, "Percent(" + std::to_string(p) + ")"); };
    t.OnResize = [this](TObject* s, int32_t oc, int32_t orr, int32_t nc, int32_t nr) {
      Push(s, "Resize(" + std::to_string(oc) + "," + std::to_string(orr) + "," + std::to_string(nc) + "," +
                  std::to_string(nr) + ")");
    };
    t.OnSortExchange = [this](TObject* s, uint8_t w, int32_t i, int32_t j, int32_t f, int32_t l) {
      Push(s, "Exchange(" + std::to_string(w) + "," + std::to_string(i) + "," + std::to_string(j) + "," +
                  std::to_string(f) + "," + std::to_string(l) + ")");
    };
  }
  void Push(TObject* Sender, std::string e) { list.push_back(Sender == table ? std::move(e) : "Sender?"); }
  // The list so far, emptied.
  Events Take() {
    Events e;
    e.swap(list);
    return e;
  }
};

// Appends n copies of e.
inline void Add(Events& list, const std::string& e, int n = 1) { list.insert(list.end(), n, e); }

// How a call on a thread of its own ended: whether it came back, and whether
// the thread then ended cancelled.
struct TThreadEnd {
  bool Returned = false;
  bool Cancelled = false;
};

// Runs Call on a thread of its own, with a deferred cancellation pending as
// it starts when Pending (the thread ends at its first cancellation point
// after the call), or none (a cancellation the call's events start acts
// where they meet one).  Run it in a child of fork: a cancellation that is
// swallowed ends the process.
inline TThreadEnd OnThread(const std::function<void()>& Call, bool Pending) {
  struct TArgs {
    const std::function<void()>* Call;
    bool Pending;
    TThreadEnd End;
  } args{&Call, Pending, {}};
  pthread_t t;
  if (pthread_create(&t, nullptr, [](void* p) -> void* {
        auto& a = *static_cast<TArgs*>(p);
        if (a.Pending) pthread_cancel(pthread_self());
        (*a.Call)();
        a.End.Returned = true;
        pthread_testcancel();
        return nullptr;
      }, &args) != 0)
    return {};
  void* result = nullptr;
  pthread_join(t, &result);
  args.End.Cancelled = result == PTHREAD_CANCELED;
  return args.End;
}

// An event handler that cancels its own thread and acts on it at once.
inline void CancelHere() {
  pthread_cancel(pthread_self());
  pthread_testcancel();
}

}  // namespace qel::test
