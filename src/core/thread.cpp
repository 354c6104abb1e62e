#include "core/thread.h"

#include <list>
#include <mutex>
#include <thread>

namespace {

struct Handle {
  std::thread Os;
  bool Ended = false;  // the body has returned and its object is freed
};

struct Registry {
  std::mutex Mutex;
  std::list<Handle> Handles;
};

// Never destroyed: a body may still be on its way out while statics are torn
// down, and destroying a joinable handle would end the process.
Registry& Threads() {
  static Registry* registry = new Registry;
  return *registry;
}

// The body's last step: marks its handle ended, so it can be joined at once.
void MarkEnded() {
  Registry& r = Threads();
  const std::thread::id self = std::this_thread::get_id();
  std::lock_guard lock(r.Mutex);
  for (Handle& h : r.Handles) {
    if (h.Os.get_id() == self) h.Ended = true;
  }
}

}  // namespace

void Thread::Start() {
  Registry& r = Threads();
  std::lock_guard lock(r.Mutex);
  // Join the bodies that have ended since the last start; each has only its
  // return left to run, so this waits no longer than that.
  for (auto it = r.Handles.begin(); it != r.Handles.end();) {
    if (it->Ended) {
      it->Os.join();
      it = r.Handles.erase(it);
    } else {
      ++it;
    }
  }
  Handle& h = r.Handles.emplace_back();
  try {
    // The handle is stored under the lock, so the body's MarkEnded, which
    // takes the lock, always finds it.
    h.Os = std::thread([this] {
      Execute();
      delete this;
      MarkEnded();
    });
  } catch (...) {
    r.Handles.pop_back();
    throw;
  }
}

int Thread::Running() {
  Registry& r = Threads();
  std::lock_guard lock(r.Mutex);
  int running = 0;
  for (const Handle& h : r.Handles) running += h.Ended ? 0 : 1;
  return running;
}

void Thread::JoinAll() {
  Registry& r = Threads();
  std::list<Handle> handles;
  {
    std::lock_guard lock(r.Mutex);
    handles.splice(handles.end(), r.Handles);
  }
  // Joined outside the lock: a body still running takes it in MarkEnded,
  // where it no longer finds its handle; being joined here is enough.
  for (Handle& h : handles) h.Os.join();
}
