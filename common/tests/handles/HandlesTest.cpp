// The owners' contract, for each kind of handle: reset closes and keeps GetLastError, release gives the handle up
// unclosed, a move leaves the source empty and a move assignment closes what the target held; files and find
// handles take INVALID_HANDLE_VALUE for "none"; a selected object goes back out of its device context.
#include <gtest/gtest.h>

#include <utility>

#include "Handles.h"
#include "TestSupport.h"

namespace {

// Set just before reset so that any change to the thread's last error during the close can be
// seen.
constexpr DWORD kEarlierError = 0xDEADBEEF;

// GetHandleInformation fails on a closed kernel handle, so it tells open from closed for events
// and files.
bool KernelHandleAlive(HANDLE h) {
  DWORD flags = 0;
  return GetHandleInformation(h, &flags) != FALSE;
}

// Runs the contract for one kind: `make` gives a fresh raw handle, `alive` tells whether a raw handle is still
// open.
template <typename TOwner, typename TMake, typename TAlive>
void CheckOwnerContract(const char* kind, TMake make, TAlive alive) {
  // One function runs all six kinds, so each failure is labelled with the kind it came from.
  SCOPED_TRACE(kind);
  {
    auto raw = make();
    ASSERT_TRUE(alive(raw));
    TOwner owner(raw);
    SetLastError(kEarlierError);
    owner.reset();
    EXPECT_EQ(GetLastError(), kEarlierError) << "reset changed the error of the call before it";
    EXPECT_FALSE(owner);
    EXPECT_FALSE(alive(raw)) << "reset did not close";
  }
  {
    auto raw = make();
    TOwner owner(raw);
    EXPECT_EQ(owner.release(), raw);
    EXPECT_FALSE(owner);
    EXPECT_TRUE(alive(raw)) << "release closed the handle";
    // The released handle is given back so that the owner closes it at the end of the block
    // instead of leaking it.
    owner.reset(raw);
    EXPECT_EQ(owner.get(), raw);
  }
  {
    auto first = make(), second = make();
    TOwner a(first), b(second);
    // The assignment must close b's own handle, second, and leave a empty.
    b = std::move(a);
    EXPECT_FALSE(a);
    EXPECT_EQ(b.get(), first);
    EXPECT_FALSE(alive(second)) << "move assignment did not close what the target held";
    TOwner c(std::move(b));
    EXPECT_FALSE(b);
    EXPECT_EQ(c.get(), first);
    EXPECT_TRUE(alive(first));
  }
  {
    auto raw = make();
    { TOwner owner(raw); }
    EXPECT_FALSE(alive(raw)) << "the destructor did not close";
  }
}

}  // namespace

TEST(Handles, EveryOwnerKeepsTheContract) {
  TTempDir dir;
  // The file must exist because the file maker opens it with OPEN_EXISTING.
  WriteBytes(dir / L"file.txt", "x");
  CheckOwnerContract<TUniqueHandleNull>(
      "event", [] { return CreateEventW(nullptr, TRUE, FALSE, nullptr); }, KernelHandleAlive);
  CheckOwnerContract<TUniqueFile>(
      "file",
      [&] {
        // FILE_SHARE_READ lets the move block hold two handles to this file at once.
        return CreateFileW((dir / L"file.txt").c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0,
                           nullptr);
      },
      KernelHandleAlive);
  CheckOwnerContract<TUniqueKey>(
      "registry key",
      [] {
        HKEY key = nullptr;
        // Each call opens a new handle to the same existing key, so closing one leaves the others
        // open.
        RegOpenKeyExW(HKEY_CURRENT_USER, L"Software", 0, KEY_READ, &key);
        return key;
      },
      [](HKEY key) {
        // Querying key information fails once the handle has been closed.
        DWORD subkeys = 0;
        return RegQueryInfoKeyW(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                                nullptr, nullptr, nullptr) == ERROR_SUCCESS;
      });
  CheckOwnerContract<TUniqueGdi>(
      "GDI object", [] { return static_cast<HGDIOBJ>(CreateSolidBrush(RGB(1, 2, 3))); },
      [](HGDIOBJ object) { return GetObjectType(object) != 0; });
  CheckOwnerContract<TUniqueDc>(
      "memory DC", [] { return CreateCompatibleDC(nullptr); }, [](HDC dc) { return GetObjectType(dc) == OBJ_MEMDC; });
  CheckOwnerContract<TUniqueMenu>("menu", [] { return CreatePopupMenu(); }, [](HMENU menu) { return IsMenu(menu) != FALSE; });
}

TEST(Handles, FilesAndFindHandlesTakeInvalidHandleValueForNone) {
  TTempDir dir;
  // CreateFileW gives INVALID_HANDLE_VALUE for the missing file; the owner must treat it as empty
  // and report nullptr from get().
  TUniqueFile missing(CreateFileW((dir / L"missing.txt").c_str(), GENERIC_READ, 0, nullptr, OPEN_EXISTING, 0, nullptr));
  EXPECT_FALSE(missing);
  EXPECT_EQ(missing.get(), nullptr);

  WIN32_FIND_DATAW data;
  // FindFirstFileW returns INVALID_HANDLE_VALUE when nothing matches, while "*" in this directory
  // finds at least its "." entry.
  TUniqueFind find(FindFirstFileW((dir / L"nothing-*").c_str(), &data));
  EXPECT_FALSE(find);
  find.reset(FindFirstFileW((dir / L"*").c_str(), &data));
  EXPECT_TRUE(find);
  find.reset(INVALID_HANDLE_VALUE);
  EXPECT_FALSE(find);
  EXPECT_EQ(find.get(), nullptr);
}

TEST(Handles, ASelectedObjectLeavesTheDeviceContextWithItsGuard) {
  TUniqueDc dc(CreateCompatibleDC(nullptr));
  ASSERT_TRUE(dc);
  // Declared after dc, so it is destroyed first, and by then the guard has already taken it out of
  // the DC.
  TUniqueGdi bitmap(CreateCompatibleBitmap(dc.get(), 4, 4));
  ASSERT_TRUE(bitmap);
  // A memory DC starts with its own default bitmap selected; the guard must put that bitmap back.
  HGDIOBJ before = GetCurrentObject(dc.get(), OBJ_BITMAP);
  {
    TSelectedObject selected(dc.get(), bitmap.get());
    EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_BITMAP), bitmap.get());
  }
  EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_BITMAP), before);
  {
    // Selecting nullptr must change nothing now and restore nothing later.
    TSelectedObject nothing(dc.get(), nullptr);
    EXPECT_EQ(GetCurrentObject(dc.get(), OBJ_BITMAP), before);
  }
}
