#pragma once
// The manager's own operations on the services (start, stop, restart, backup) mark themselves while they run, so
// that the status monitor does not take a stop it caused for a server that stopped by itself.
#include <atomic>

class TOperationMark {
public:
  struct TReading {
    unsigned Changes = 0;  // counts every beginning and every end
    bool UnderWay = false;
  };
  void Begin();
  void End();
  TReading Read() const;

private:
  std::atomic<int> _underWay{0};
  std::atomic<unsigned> _changes{0};
};

// One operation: begun when made, ended when destroyed (a worker that holds it ends it when it frees itself).
class TOperationUnderWay {
public:
  explicit TOperationUnderWay(TOperationMark& mark) : _mark(mark) { _mark.Begin(); }
  ~TOperationUnderWay() { _mark.End(); }
  TOperationUnderWay(const TOperationUnderWay&) = delete;
  TOperationUnderWay& operator=(const TOperationUnderWay&) = delete;

private:
  TOperationMark& _mark;
};

// Tells the monitor, poll by poll, whether what a poll read may be the work of an operation: "quiet" when an
// operation was under way as the poll began or ended its query, or began or ended since the previous poll began
// its query. So after an operation, the first poll that begins after its end is still quiet and the poll after it
// is not.
class TPollQuietness {
public:
  void BeforeQuery(const TOperationMark& mark) { _before = mark.Read(); }
  // True when the poll is quiet.
  bool AfterQuery(const TOperationMark& mark);

private:
  TOperationMark::TReading _before;
  unsigned _lastBeforeChanges = 0;
};
