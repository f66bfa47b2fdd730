/*
 * Keeps state shared between the interface and monitor threads. The connector record has an
 * interface-thread original plus a mutex-guarded copy for the monitor. The certificate sits behind
 * a reader/writer lock, and polls write atomic slots. Rereading server.xml flags the tooltip
 * refresh and asks for a new keystore reading.
 */
#include "model/ManagerModel.h"

#include <utility>

#include "ServiceUtils.h"

TManagerModel::TManagerModel(std::wstring folder) : _folder(std::move(folder)) {}

void TManagerModel::ResetServiceStates() {
  for (int row = 0; row < kManagedServiceCount; ++row) {
    ServiceStates[row] = SERVICE_NOT_INSTALLED;
    PrevServiceStates[row] = SERVICE_NOT_POLLED;
  }
}

void TManagerModel::SetJavaPort(const TJavaPortInfo& javaPort) {
  _javaPort = javaPort;
  std::lock_guard<std::mutex> guard(_javaPortCopyLock);
  _javaPortCopy = javaPort;
}

void TManagerModel::ReloadJavaPort() {
  SetJavaPort(ReadJavaPort(_folder + InstallContract::kServerXml));
  _javaPortReread = true;
  RequestCertificateReading();
}

TCertificateExpiry TManagerModel::Certificate() const {
  AcquireSRWLockShared(&_certificateLock);
  TCertificateExpiry certificate = _certificate;
  ReleaseSRWLockShared(&_certificateLock);
  return certificate;
}

bool TManagerModel::RefreshCertificate(ULONGLONG nowTick) {
  constexpr ULONGLONG kHour = 60 * 60 * 1000;
  const bool requested = _certificateRequested.exchange(false);
  // The flag is cleared before reading, so a request made during the read causes another read next
  // poll. The unsigned subtraction survives a tick wrap; the initial request forces the first
  // read.
  if (!requested && nowTick - _certificateReadTick < kHour) return false;
  // Read outside the lock: the interface thread never waits for the file.
  SetCertificate(ReadServerCertificate(_folder));
  _certificateReadTick = nowTick;
  return true;
}

void TManagerModel::SetCertificate(TCertificateExpiry certificate) {
  AcquireSRWLockExclusive(&_certificateLock);
  _certificate = std::move(certificate);
  ReleaseSRWLockExclusive(&_certificateLock);
}

TJavaPortInfo TManagerModel::JavaPortCopy() const {
  std::lock_guard<std::mutex> guard(_javaPortCopyLock);
  return _javaPortCopy;
}

bool TManagerModel::TakeJavaPortReread() { return std::exchange(_javaPortReread, false); }

void PollServices(std::atomic<int> (&states)[kManagedServiceCount], std::atomic<int> (&previous)[kManagedServiceCount],
                  bool firstPoll, const TServiceNames& names) {
  // All previous states are copied before any query, so no previous value comes from this same
  // poll.
  for (int row = 0; row < kManagedServiceCount; ++row) previous[row] = firstPoll ? SERVICE_NOT_POLLED : states[row].load();
  for (int row = 0; row < kManagedServiceCount; ++row) {
    const std::wstring& name = names[row];
    states[row] = TServiceUtils::IsServiceInstalled(name) ? TServiceUtils::ServiceGetStatus(name) : SERVICE_NOT_INSTALLED;
  }
}
