#include "model/OperationMark.h"

void TOperationMark::Begin() {
  ++_underWay;
  ++_changes;
}

void TOperationMark::End() {
  --_underWay;
  ++_changes;
}

TOperationMark::TReading TOperationMark::Read() const {
  TReading reading;
  // The count of changes first: an operation that begins between the two reads is seen as a change.
  reading.Changes = _changes.load();
  reading.UnderWay = _underWay.load() > 0;
  return reading;
}

bool TPollQuietness::AfterQuery(const TOperationMark& mark) {
  const TOperationMark::TReading after = mark.Read();
  const bool quiet = _before.UnderWay || after.UnderWay || after.Changes != _before.Changes ||
                     _before.Changes != _lastBeforeChanges;
  _lastBeforeChanges = _before.Changes;
  return quiet;
}
