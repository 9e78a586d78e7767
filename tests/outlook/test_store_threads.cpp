// Sessions on several threads sharing one logon write at the same time.

#include <gtest/gtest.h>

#include <QSet>

#include <atomic>
#include <thread>
#include <vector>

#include "StoreFixture.h"

namespace {

TEST(StoreThreads, ConcurrentWritersLoseNothing) {
  TTempStore store;
  IRDOSessionPtr manager = store.NewSession();
  IInterfacePtr logon = manager->MAPIOBJECT();
  constexpr int Threads = 4;
  constexpr int ItemsPerThread = 40;
  // Held false until each thread has opened its session and folder, so the adding loops start
  // together instead of one after another.
  std::atomic<bool> go{false};
  std::vector<QString> errors(Threads);
  std::vector<std::thread> threads;
  for (int t = 0; t < Threads; ++t) {
    // Each thread opens its own session over the manager's logon, so all writes meet in one store;
    // 4 threads × 40 tasks, each saved twice, must leave 160 items with the second body.
    threads.emplace_back([&, t] {
      try {
        IRDOSessionPtr session = TTempStore::Loader().new_RDOSession();
        session->SetMAPIOBJECT(logon.get());
        IRDOFolderPtr tasks = session->GetDefaultFolder(olFolderTasks);
        while (!go) std::this_thread::yield();
        for (int i = 0; i < ItemsPerThread; ++i) {
          IRDOMailPtr item = tasks->Items()->Add(olTaskItem);
          item->SetSubject(QStringLiteral("T%1-%2").arg(t).arg(i));
          item->Save();
          item->SetBody(QStringLiteral("changed"));
          item->Save();
        }
      } catch (const ECalveroError& e) {
        // Each thread writes only its own slot, so no lock is needed; the slots are read only
        // after every join.
        errors[t] = e.Message();
      }
    });
  }
  go = true;
  for (auto& thread : threads) thread.join();
  for (const QString& error : errors) EXPECT_TRUE(error.isEmpty()) << error.toStdString();

  IRDOItemsPtr items = manager->GetDefaultFolder(olFolderTasks)->Items();
  ASSERT_EQ(items->Count(), Threads * ItemsPerThread);
  QSet<QString> subjects;
  QSet<TDateTime> stamps;
  // Items are numbered from 1 up to Count(), not from 0.
  for (int i = 1; i <= items->Count(); ++i) {
    IRDOMailPtr item = items->Item(i);
    subjects.insert(item->Subject());
    stamps.insert(item->LastModificationTime());
    EXPECT_EQ(item->Body(), QStringLiteral("changed"));
  }
  EXPECT_EQ(subjects.size(), Threads * ItemsPerThread);
  // Modification times are unique within the store even under concurrent saves.
  EXPECT_EQ(stamps.size(), Threads * ItemsPerThread);
}

}  // namespace
