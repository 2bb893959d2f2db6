// Runs a context-source plug-in the way the host does: load it by path, create and
// activate a source with a publisher that prints each item, wait for a number of
// items, then deactivate, finalise, release and unload.
//
//   sample_driver <plug-in path> [items to wait for, default 3]
//   sample_driver --version | --help
#include <context/ISourceAccess.h>
#include <ruvo/SharedLibrary.h>
#include <vossel/Types.h>

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>

using namespace ContextFramework;
using RuvoSharedLibrary::ISharedLibrary;

namespace {

// Prints every published item and lets main wait for a number of them.
class PrintingPublisher : public ISourcePublisher {
 public:
  void PublishContextUpdate(const DataSetIdent& ident, const Item& item) override {
    std::lock_guard<std::mutex> guard(m_lock);
    ++m_count;
    std::printf("item %d  ident %.*s  value %s\n", m_count, static_cast<int>(DataSetIdent::kSize),
                reinterpret_cast<const char*>(ident.value), item.value.c_str());
    std::fflush(stdout);
    m_arrived.notify_all();
  }
  IAccessor* GetAccessorInterface(CFError**) override { return nullptr; }

  bool WaitFor(int count, std::chrono::seconds timeout) {
    std::unique_lock<std::mutex> lock(m_lock);
    return m_arrived.wait_for(lock, timeout, [&] { return m_count >= count; });
  }

 private:
  std::mutex m_lock;
  std::condition_variable m_arrived;
  int m_count = 0;
};

struct Unloader {
  void operator()(ISharedLibrary* library) const { ISharedLibrary::Unload(library); }
};

int fail(const char* what, CFError* error = nullptr) {
  std::fprintf(stderr, "sample_driver: %s", what);
  if (error) std::fprintf(stderr, " (%d/%d: %s)", error->source, error->errCode, error->message);
  std::fprintf(stderr, "\n");
  FreeError(error);
  return 1;
}

}  // namespace

int main(int argc, char** argv) {
  // The same two informational options as the other tools, on standard output.
  if (argc == 2 && std::strcmp(argv[1], "--version") == 0) {
    std::printf("sample_driver (tarnel) %s\n", TARNEL_VERSION);
    return 0;
  }
  if (argc == 2 && std::strcmp(argv[1], "--help") == 0) {
    std::printf("usage: sample_driver <plug-in path> [items to wait for, 1 to 1000, default 3]\n");
    return 0;
  }
  if (argc < 2 || argc > 3) {
    std::fprintf(stderr, "usage: %s <plug-in path> [items to wait for]\n", argv[0]);
    return 2;
  }
  const int wanted = argc == 3 ? std::atoi(argv[2]) : 3;
  if (wanted < 1 || wanted > 1000) return fail("the number of items must be 1 to 1000");

  std::unique_ptr<ISharedLibrary, Unloader> library(ISharedLibrary::Load(argv[1], false));
  if (!library) return fail("cannot load the plug-in");
  auto create = reinterpret_cast<CreateSourceInstanceFn>(library->GetSymbol("CreateSourceInstance"));
  if (!create) return fail("the plug-in does not export CreateSourceInstance");

  CFError* error = nullptr;
  ISourceAccess* source = create(nullptr, &error);
  if (!source) return fail("CreateSourceInstance returned null", error);

  DataSetIdent ident;
  std::memcpy(ident.value, "KelvaneDemo00001", DataSetIdent::kSize);
  PrintingPublisher publisher;
  if (!source->ActivateContext(SubscriptionTuplet(), ident, &publisher, &error)) {
    source->DropRef();
    return fail("ActivateContext returned false", error);
  }
  std::printf("activated; waiting for %d items\n", wanted);
  std::fflush(stdout);
  // The sample publishes every 5 seconds; allow some slack per item.
  const bool complete = publisher.WaitFor(wanted, std::chrono::seconds(10L * wanted));

  source->DeactivateContext(ident, &error);
  FreeError(error);
  if (auto finalize = reinterpret_cast<FinalizeSourceFn>(library->GetSymbol("FinalizeSource"))) {
    std::printf("deactivated; FinalizeSource returned %d\n", finalize());
  }
  source->DropRef();  // before the library goes: the destructor lives in it
  library.reset();
  std::printf("unloaded\n");
  return complete ? 0 : fail("fewer items arrived than expected");
}
